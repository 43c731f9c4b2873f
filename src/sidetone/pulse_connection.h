#pragma once
// A short-lived connection to a PulseAudio-compatible sound server
// (PulseAudio, or PipeWire's pulse server) with the few requests the
// sidetone makes. Every wait is bounded: a server that stops answering makes
// a request fail instead of hanging the window. GUI thread.

#include "platform/pulse_devices.h"

#include <cstdint>
#include <memory>
#include <pulse/pulseaudio.h>
#include <string>
#include <vector>

namespace sidetone {

using PulseSink = platform::PulseDevice;

struct PulseSinkInput {
    uint32_t index = 0;
    uint32_t sink = 0;
    std::string name;
    bool mute = false;
    pa_cvolume volume{};
    uint32_t ownerModule = PA_INVALID_INDEX;  // the module that made it, if any
};

struct PulseModule {
    uint32_t index = 0;
    std::string name;
};

class PulseConnection {
public:
    // Null when no server answers (without starting one); `error` is then
    // a negative code.
    static std::shared_ptr<PulseConnection> Connect(int& error);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Each returns 0 or a negative code.
    // Sinks of one description are told apart as in the voice library's
    // list: "Headset", "Headset (2)".
    int ListSinks(std::vector<PulseSink>& sinks);
    // The name of the sink the server plays on when a client names none.
    int DefaultSinkName(std::string& name);
    int ListModules(std::vector<PulseModule>& modules);
    // The sink's inputs in the order they were made.
    int ListSinkInputs(uint32_t sink, std::vector<PulseSinkInput>& inputs);
    int GetSinkInput(uint32_t index, PulseSinkInput& input);
    int SetSinkInputMute(uint32_t index, bool mute);
    int SetSinkInputVolume(uint32_t index, const pa_cvolume& volume);

    // One playback stream of 16-bit mono 48 kHz sound to the sink of that
    // name ("" for the server's default), holding about `bufferBytes`.
    int OpenPlayback(const std::string& sink, uint32_t bufferBytes);
    // Queues the sound at once; the caller keeps the pace.
    int WritePlayback(const char* data, uint32_t bytes);
    void ClosePlayback();

private:
    PulseConnection();
    // Runs the loop until `done` or the time is up.
    bool RunUntil(bool (*done)(PulseConnection&, void*), void* what);
    // Waits for the operation (and releases it); 0 or a negative code.
    int Await(pa_operation* operation);
    int LastError() const;

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* playback_ = nullptr;
};

}  // namespace sidetone
