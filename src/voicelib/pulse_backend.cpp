#include "pulse_backend.h"

#include "pulse_server_connection.h"
#include "pulse_stream.h"
#include "voice_lib.h"

namespace voicelib {

namespace {

using Listed = PulseServerConnection::Listed;

bool isPlayback(Direction direction) { return direction == Direction::Playback; }

struct Defaults {
    PulseServerConnection* server;
    std::string sink, source;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
    auto* defaults = static_cast<Defaults*>(data);
    if (info) {
        defaults->sink = info->default_sink_name ? info->default_sink_name : "";
        defaults->source = info->default_source_name ? info->default_source_name : "";
    }
    defaults->server->wake();
}

}  // namespace

std::unique_ptr<PulseBackend> PulseBackend::start(const Reporter& log) {
    // The microphones have a connection of their own: PipeWire's pulse
    // server holds a connection's recorded sound back while it has anything
    // else to send on it, and the playback streams' requests would then
    // hand the microphones' sound over late and in bursts.
    std::unique_ptr<PulseServerConnection> server = PulseServerConnection::start(log, true);
    std::unique_ptr<PulseServerConnection> recorder = PulseServerConnection::start(log, false);
    if (!server || !recorder) return nullptr;
    // Refused at once: no server is there, and the mode is not offered.
    if (server->absentAfterFirstAttempt(true)) return nullptr;
    // A server that answered one connection answers the other at once.
    bool answered = false;
    {
        PulseServerConnection::Lock lock(*server);
        answered = server->up();
    }
    recorder->absentAfterFirstAttempt(answered);
    return std::unique_ptr<PulseBackend>(new PulseBackend(std::move(server), std::move(recorder)));
}

PulseBackend::PulseBackend(std::unique_ptr<PulseServerConnection> server,
                           std::unique_ptr<PulseServerConnection> recorder)
    : server_(std::move(server)), recorder_(std::move(recorder)) {}

PulseBackend::~PulseBackend() = default;

bool PulseBackend::serverAway() const {
    PulseServerConnection::Lock lock(*server_);
    return !server_->up();
}

std::vector<DeviceInfo> PulseBackend::devices(Direction direction) {
    std::vector<Listed> listed;
    {
        PulseServerConnection::Lock lock(*server_);
        listed = server_->list(direction);
    }
    return PulseServerConnection::named(listed);
}

unsigned PulseBackend::defaultDevice(Direction direction, DeviceInfo& device) {
    Defaults defaults{server_.get(), "", ""};
    std::vector<Listed> listed;
    {
        PulseServerConnection::Lock lock(*server_);
        const bool asked =
            server_->up() && server_->await(pa_context_get_server_info(server_->context(), onServerInfo, &defaults));
        if (asked) listed = server_->list(direction);
    }
    const std::string& name = isPlayback(direction) ? defaults.sink : defaults.source;
    // A sink's monitor too: a server without microphones records from it.
    for (const Listed& candidate : listed) {
        if (candidate.info.id == name) device = candidate.info;
    }
    for (const DeviceInfo& candidate : PulseServerConnection::named(listed)) {
        if (candidate.id == name) device = candidate;
    }
    return device.id == name && !name.empty() ? VOICE_OK : VOICE_ERR_NO_DEVICE;
}

unsigned PulseBackend::open(Direction direction, const std::string& id, BlockPump& pump,
                            std::unique_ptr<DeviceStream>& stream, std::string& why) {
    PulseServerConnection& on = isPlayback(direction) ? *server_ : *recorder_;
    auto opened = std::make_unique<PulseStream>(on, direction, pump, id);
    unsigned code;
    {
        PulseServerConnection::Lock lock(on);
        code = opened->open(why);
    }
    if (code != VOICE_OK) return code;
    stream = std::move(opened);
    return VOICE_OK;
}

}  // namespace voicelib
