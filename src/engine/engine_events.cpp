// The voice library's events: they run on library threads and reach the
// engine through one process-wide pointer.
#include "engine/engine_events.h"

#include "log/log_file.h"
#include "engine/library_text.h"
#include "engine/voice_engine.h"

#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <wx/log.h>

namespace {

// Every handler first makes its library thread log straight to the file.
std::atomic<CVoiceEngine*> gEngine{nullptr};

void onConnectStatusChanged(VoiceHandlerId handler, unsigned connection, int status, unsigned error) {
    LogDirectlyFromThisThread();
    wxLogMessage("Connect status changed: status = %d error = 0x%08x on conID[%" PRIu64 "]", status, error,
                 handler);
    if (status == VOICE_STATUS_DISCONNECTED && error == VOICE_ERR_CANNOT_CONNECT)
        wxLogMessage("Looks like there is no server running, try again maybe!");
    // Reading gEngine once means the null check and the call below use the same pointer, even if
    // DetachEngineEvents runs on another thread in between.
    CVoiceEngine* engine = gEngine.load();
    if (!engine)
        return;
    engine->SetConnectionStatus(status, handler, connection, error);
}

// Asks the library for the new channel's name and records it under this handler and channel, so
// the engine can look the name up later.
void onNewChannelEvent(VoiceHandlerId handler, VoiceChannelId channel, VoiceChannelId parent) {
    LogDirectlyFromThisThread();
    wxLogMessage("onNewChannelEvent: conID[%" PRId64 "] chID[%" PRId64 "] parentID[%" PRId64 "]",
                 static_cast<int64_t>(handler), static_cast<int64_t>(channel), static_cast<int64_t>(parent));
    // The library writes the name through name.out(), and name.get() reads it back.
    LibraryText name;
    unsigned result = voice_getChannelVariableAsString(handler, channel, VOICE_CHANNEL_NAME, name.out());
    if (result != VOICE_OK) {
        std::string error;
        // ErrorText returning false means there is no text, so nothing is logged; either way the
        // engine is not told about a channel whose name could not be read.
        if (ErrorText(result, error))
            wxLogMessage("Error getting channel name in onNewChannelEvent: %s", error.c_str());
        return;
    }
    wxLogMessage("onNewChannelEvent: New channel: name (%s), ch ID[%" PRIu64 "]", name.get(), channel);
    if (CVoiceEngine* engine = gEngine.load())
        engine->SetChannelName(handler, channel, name.get());
}

// Behaves like onNewChannelEvent but stays silent when the name cannot be read, and logs only
// after the name is stored; the parent channel is ignored.
void onNewChannelCreatedEvent(VoiceHandlerId handler, VoiceChannelId channel, VoiceChannelId) {
    LogDirectlyFromThisThread();
    LibraryText name;
    if (voice_getChannelVariableAsString(handler, channel, VOICE_CHANNEL_NAME, name.out()) != VOICE_OK)
        return;
    if (CVoiceEngine* engine = gEngine.load())
        engine->SetChannelName(handler, channel, name.get());
    wxLogMessage("onNewChannelCreatedEvent: name %s chID[%" PRIu64 "] on conID[%" PRIu64 "]", name.get(),
                 channel, handler);
}

// Unlike most handlers, this returns before logging when no engine is attached; a null invokerName
// prints as an empty string.
void onChannelDeleted(VoiceHandlerId handler, VoiceChannelId channel, VoiceClientId invoker,
                      const char* invokerName) {
    LogDirectlyFromThisThread();
    CVoiceEngine* engine = gEngine.load();
    if (!engine)
        return;
    wxLogMessage("Channel ID %" PRIu64 " deleted by %s (%" PRIu64 ")", channel, invokerName ? invokerName : "",
                 static_cast<uint64_t>(invoker));
    engine->ClearChannelName(handler, channel);
}

void onClientMoveEvent(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId oldChannel,
                       VoiceChannelId newChannel) {
    LogDirectlyFromThisThread();
    wxLogMessage("onClientMoveEvent: on conID[%" PRIu64 "] successful chan move from chID[%" PRIu64
                 "] to chID[%" PRIu64 "]",
                 handler, oldChannel, newChannel);
    // Only the new channel reaches the engine; the old channel appears only in the log above.
    if (CVoiceEngine* engine = gEngine.load())
        engine->ClientMoved(handler, client, newChannel);
}

// Only logs the nickname; the engine hears nothing of new clients.
void onNewClient(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId) {
    LogDirectlyFromThisThread();
    LibraryText nickname;
    if (voice_getClientVariableAsString(handler, client, VOICE_CLIENT_NICKNAME, nickname.out()) == VOICE_OK)
        wxLogMessage("New client: %s", nickname.get());
}

void onClientMoveTimeoutEvent(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId, VoiceChannelId,
                              int, const char* timeoutMessage) {
    LogDirectlyFromThisThread();
    LibraryText nickname;
    if (voice_getClientVariableAsString(handler, client, VOICE_CLIENT_NICKNAME, nickname.out()) == VOICE_OK)
        wxLogMessage("onClientMoveTimeoutEvent: %s for %s, ID(%" PRIu64 ")", timeoutMessage ? timeoutMessage : "",
                     nickname.get(), static_cast<uint64_t>(client));
}

void onServerErrorEvent(VoiceHandlerId handler, const char* errorMessage, unsigned error, const char* returnCode,
                        const char* extraMessage) {
    LogDirectlyFromThisThread();
    // Error 0 is not logged at all; for any other code, null strings are printed as empty ones,
    // and extraMessage is added only when it is non-empty.
    if (error == 0)
        return;
    const char* origin = returnCode ? returnCode : "";
    const char* text = errorMessage ? errorMessage : "";
    if (extraMessage && *extraMessage)
        wxLogMessage("onServerErrorEvent: Origin: %s -- %s (0x%08x) %s for conID[%" PRIu64 "]", origin, text,
                     error, extraMessage, handler);
    else
        wxLogMessage("onServerErrorEvent : Origin: %s -- %s (0x%08x) for conID[%" PRIu64 "]", origin, text,
                     error, handler);
}

void onTalkStatusChanged(VoiceHandlerId handler, int status, int isReceivedWhisper, VoiceClientId client) {
    LogDirectlyFromThisThread();
    // Start and stop are logged inside ProcessTalkStatus, not here.
    if (CVoiceEngine* engine = gEngine.load())
        engine->ProcessTalkStatus(handler, status, isReceivedWhisper, client);
}

void onPlaybackVoiceData(VoiceHandlerId handler, VoiceClientId client, short* samples, int sampleCount, int) {
    LogDirectlyFromThisThread();
    // The library's sample buffer is passed on as the same pointer; the trailing int argument is
    // ignored.
    if (CVoiceEngine* engine = gEngine.load())
        engine->ProcessPlaybackVoice(handler, client, samples, sampleCount);
}

// Capture thread: only voice that is going to be sent (flags bit value 2)
// reaches the sidetone.
void onCapturedVoiceData(VoiceHandlerId, short* samples, int sampleCount, int channels, int* flags) {
    LogDirectlyFromThisThread();
    // A null flags pointer or a clear bit ends the call: flags 3 reaches the sidetone, flags 1
    // does not.
    if (!flags || !(*flags & 2))
        return;
    if (CVoiceEngine* engine = gEngine.load())
        engine->ProcessCapturedVoice(samples, sampleCount, channels);
}

void onLibraryLogMessage(const char* message, int level, VoiceHandlerId handler) {
    LogDirectlyFromThisThread();
    if (level == VOICE_LOG_CRITICAL)
        std::exit(1);  // the library cannot go on
    // The sound devices' troubles (handler 0), such as a headset unplugged,
    // go to the log file, and so do the connections' reports (the voice
    // path each radio takes, its changes and counters). Never elsewhere:
    // before the log is set up a line would become a message box.
    if (!LogFileTarget::Instance().IsOpen())
        return;
    // Sound-device messages (handler 0) are kept at VOICE_LOG_WARNING or lower, connection
    // messages at VOICE_LOG_INFO or lower; all others are dropped.
    if (handler == 0 && level <= VOICE_LOG_WARNING) {
        wxLogMessage("onLibraryLogMessage: %s", message);
    } else if (handler != 0 && level <= VOICE_LOG_INFO) {
        CVoiceEngine* engine = gEngine.load();
        // With no engine attached the radio prints as -1, the same number RadioOfHandler's callers
        // treat as not a radio.
        wxLogMessage("Radio[%d] connection: %s", engine ? engine->RadioOfHandler(handler) : -1, message);
    }
}

// The sound server went away or came back: the engine follows it on the GUI
// thread.
void onSoundStatusChanged(int working) {
    // Any nonzero value counts as working; the engine only stores it and asks the window to run
    // FollowConnections later.
    if (CVoiceEngine* engine = gEngine.load())
        engine->SoundStatusChanged(working != 0);
}

VoiceEvents MakeRecord() {
    // Value-initialising the record leaves every event not assigned below empty.
    VoiceEvents events{};
    // The status with its connection's number: stale ones are told apart.
    events.onConnectionStatusChanged = onConnectStatusChanged;
    events.onNewChannelEvent = onNewChannelEvent;
    events.onNewChannelCreatedEvent = onNewChannelCreatedEvent;
    events.onChannelDeleted = onChannelDeleted;
    events.onClientMoveEvent = onClientMoveEvent;
    events.onNewClient = onNewClient;
    events.onClientMoveTimeoutEvent = onClientMoveTimeoutEvent;
    events.onServerErrorEvent = onServerErrorEvent;
    events.onTalkStatusChanged = onTalkStatusChanged;
    events.onPlaybackVoiceData = onPlaybackVoiceData;
    events.onCapturedVoiceData = onCapturedVoiceData;
    events.onLibraryLogMessage = onLibraryLogMessage;
    events.onSoundStatusChanged = onSoundStatusChanged;
    return events;
}

}  // namespace

const VoiceEvents& EngineEventRecord() {
    // Built once, on the first call, with thread-safe static initialisation; every caller gets the
    // same record for the life of the program.
    static const VoiceEvents record = MakeRecord();
    return record;
}

void AttachEngineEvents(CVoiceEngine* engine) {
    // Replaces whatever engine was attached, without checking.
    gEngine.store(engine);
}

void DetachEngineEvents(CVoiceEngine* engine) {
    CVoiceEngine* expected = engine;
    // Clears the pointer only if it still holds this engine: if A is detached after B was
    // attached, B stays attached.
    gEngine.compare_exchange_strong(expected, nullptr);
}
