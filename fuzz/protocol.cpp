// The server's byte stream after TLS: framing and every message the client
// reads, as the connection thread handles them. The first byte sets the size
// of the pieces the stream arrives in, so messages also come split.
#include <sys/eventfd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame.h"
#include "handler_audio.h"
#include "reporter.h"
#include "server_model.h"
#include "session.h"
#include "voice_link.h"

using namespace voicelib;

namespace {

// What the engine asks of the model when told of channels and clients.
ServerModel* model = nullptr;

void onChannel(VoiceHandlerId, VoiceChannelId channel, VoiceChannelId) {
    std::string name;
    if (!model->channelText(static_cast<uint32_t>(channel - 1), 0, name)) std::abort();
}
void onClient(VoiceHandlerId, VoiceClientId client, VoiceChannelId) {
    std::string name;
    model->clientName(client, name);
}
void onMove(VoiceHandlerId, VoiceClientId client, VoiceChannelId, VoiceChannelId) { onClient(0, client, 0); }
void onLog(const char* message, int, VoiceHandlerId) {
    if (std::strlen(message) >= 512) std::abort();
}

VoiceEvents fuzzEvents() {
    VoiceEvents events{};
    events.onNewChannelEvent = onChannel;
    events.onNewChannelCreatedEvent = onChannel;
    events.onNewClient = onClient;
    events.onClientMoveEvent = onMove;
    events.onLibraryLogMessage = onLog;
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const VoiceEvents events = fuzzEvents();
    // A handler keeps its audio from one connection to the next, as here
    // from one input to the next (its decoders are costly to make).
    static const Reporter handlerReporter(1, events);
    static HandlerAudio audio(handlerReporter, eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    Reporter reporter(1, events);
    ServerModel serverModel;
    model = &serverModel;
    VoiceLink voice(reporter, serverModel, audio);
    Session session(reporter, serverModel, &voice);
    FrameReader reader;
    auto handle = [&session](uint16_t type, const uint8_t* payload, std::size_t length) {
        return session.handle(type, payload, length);
    };
    const std::size_t piece = data[0] == 0 ? size : data[0];
    for (std::size_t pos = 1; pos < size; pos += piece) {
        const std::size_t n = piece < size - pos ? piece : size - pos;
        if (reader.feed(data + pos, n, handle) != VOICE_OK) break;
    }
    voice.endAll();
    return 0;
}
