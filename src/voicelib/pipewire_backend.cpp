/*
 * Presents the nodes of a PipeWireServer as devices. It picks the session's default by node name
 * and opens PipeWireStream objects on the server. Each method that reads server state holds the
 * server's lock while it does.
 */
#include "pipewire_backend.h"

#include "device_names.h"
#include "pipewire_stream.h"
#include "voice_lib.h"

namespace voicelib {

namespace {

// devices and defaultDevice both build their list here, so the default is looked up in the same
// list that the caller is shown.
std::vector<DeviceInfo> listed(const std::vector<PipeWireNode>& nodes) {
    std::vector<DeviceInfo> devices;
    for (const PipeWireNode& node : nodes) devices.push_back({node.description, node.name});
    return withDistinctNames(std::move(devices));
}

}  // namespace

std::unique_ptr<PipeWireBackend> PipeWireBackend::start(const Reporter& log) {
    std::unique_ptr<PipeWireServer> server = PipeWireServer::start(log);
    if (!server) return nullptr;
    {
        // The lock is declared after server, so on an early return it is released before the
        // server is destroyed and its thread stopped.
        PipeWireServer::Lock lock(*server);
        if (server->nodes(Direction::Playback).empty() && server->nodes(Direction::Capture).empty()) return nullptr;
    }
    return std::unique_ptr<PipeWireBackend>(new PipeWireBackend(std::move(server)));
}

std::vector<DeviceInfo> PipeWireBackend::devices(Direction direction) {
    PipeWireServer::Lock lock(*server_);
    return listed(server_->nodes(direction));
}

unsigned PipeWireBackend::defaultDevice(Direction direction, DeviceInfo& device) {
    PipeWireServer::Lock lock(*server_);
    const std::string name = server_->defaultName(direction);
    for (const DeviceInfo& candidate : listed(server_->nodes(direction))) {
        // An empty default name never matches. The call then reports no device, as it does when
        // the named node is not a listed device of this direction.
        if (!name.empty() && candidate.id == name) {
            device = candidate;
            return VOICE_OK;
        }
    }
    return VOICE_ERR_NO_DEVICE;
}

unsigned PipeWireBackend::open(Direction direction, const std::string& id, BlockPump& pump,
                               std::unique_ptr<DeviceStream>& stream, std::string& why) {
    // The stream is built outside the lock and opened under it. On failure it is destroyed after
    // the lock is released, and stream is left unchanged.
    auto opened = std::make_unique<PipeWireStream>(*server_, direction, pump, id);
    unsigned code;
    {
        PipeWireServer::Lock lock(*server_);
        code = opened->open(why);
    }
    if (code == VOICE_OK) stream = std::move(opened);
    return code;
}

bool PipeWireBackend::serverAway() const {
    PipeWireServer::Lock lock(*server_);
    return !server_->up();
}

}  // namespace voicelib
