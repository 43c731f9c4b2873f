/*
 * Opens the wave sidetone's playback stream on a PulseAudio-compatible server and wraps the
 * connection as a SoundServerStream whose Write succeeds when WritePlayback returns 0.
 */
#include "sidetone/pulse_wave_stream.h"

#include "sidetone/playback_device_names.h"
#include "sidetone/pulse_connection.h"

#include <vector>

namespace sidetone {

namespace {

// One of the player's blocks: the first block starts the sound at once.
constexpr uint32_t kBufferBytes = 8192;

class PulseWaveStream : public SoundServerStream {
public:
    explicit PulseWaveStream(std::shared_ptr<PulseConnection> connection) : connection_(std::move(connection)) {}
    bool Write(const char* data, uint32_t bytes) override { return connection_->WritePlayback(data, bytes) == 0; }

private:
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace

std::unique_ptr<SoundServerStream> OpenPulseWaveStream(const std::string& device) {
    int error = 0;
    std::shared_ptr<PulseConnection> connection = PulseConnection::Connect(error);
    if (!connection)
        return nullptr;
    std::vector<PulseSink> sinks;
    std::string defaultSink;
    const PulseSink* sink = nullptr;
    // An empty device name, or a failed sink or default-sink query, leaves sink null, which opens
    // the stream on the server's default sink.
    if (!device.empty() && connection->ListSinks(sinks) == 0 && connection->DefaultSinkName(defaultSink) == 0)
        sink = SinkOf(device, sinks, defaultSink);
    if (connection->OpenPlayback(sink ? sink->name : "", kBufferBytes) != 0)
        return nullptr;
    // The stream owns the connection from here; any failure above returns null and drops the
    // connection.
    return std::make_unique<PulseWaveStream>(std::move(connection));
}

}  // namespace sidetone
