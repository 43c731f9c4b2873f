#include "fake_voice_lib.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

char* Copy(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

VoiceDevice* Device(const std::pair<std::string, std::string>& entry) {
    auto* device = static_cast<VoiceDevice*>(std::malloc(sizeof(VoiceDevice)));
    device->name = Copy(entry.first);
    device->id = Copy(entry.second);
    return device;
}

VoiceDevice** DeviceList(const std::vector<std::pair<std::string, std::string>>& entries) {
    auto** list = static_cast<VoiceDevice**>(std::calloc(entries.size() + 1, sizeof(VoiceDevice*)));
    for (size_t i = 0; i < entries.size(); ++i)
        list[i] = Device(entries[i]);
    return list;
}

const char* Text(const char* text) {
    return text ? text : "null";
}

template <typename... Args>
std::string Join(const Args&... args) {
    std::ostringstream out;
    const char* separator = "";
    ((out << separator << args, separator = ", "), ...);
    return out.str();
}

FakeVoiceLib& fake = FakeVoiceLib::Get();

}  // namespace

FakeVoiceLib& FakeVoiceLib::Get() {
    static FakeVoiceLib instance;
    return instance;
}

void FakeVoiceLib::Reset() {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
    status_.clear();
    connections_.clear();
    held_.clear();
    channelNames_.clear();
    script = Script{};
    state = State{};
}

std::vector<std::string> FakeVoiceLib::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void FakeVoiceLib::ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

size_t FakeVoiceLib::Count(const std::string& start) {
    size_t count = 0;
    for (const std::string& call : Calls())
        count += call.compare(0, start.size(), start) == 0;
    return count;
}

unsigned FakeVoiceLib::Record(const std::string& function, const std::string& arguments) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(function + "(" + arguments + ")");
    auto scripted = script.results.find(function);
    return scripted == script.results.end() ? unsigned(VOICE_OK) : scripted->second;
}

void FakeVoiceLib::SetStatus(VoiceHandlerId handler, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_[handler] = status;
}

int FakeVoiceLib::Status(VoiceHandlerId handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = status_.find(handler);
    return found == status_.end() ? 0 : found->second;
}

std::string FakeVoiceLib::ChannelName(VoiceChannelId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return channelNames_[id];
}

void FakeVoiceLib::NameChannel(VoiceChannelId id, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    channelNames_[id] = name;
}

unsigned FakeVoiceLib::Connections(VoiceHandlerId handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_[handler];
}

unsigned FakeVoiceLib::StartConnection(VoiceHandlerId handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_[handler] = 1;
    return ++connections_[handler];
}

void FakeVoiceLib::Report(const VoiceEvents& events, VoiceHandlerId handler, unsigned connection, int status,
                          unsigned error) {
    Get().SetStatus(handler, status);
    if (events.onConnectStatusChanged)
        events.onConnectStatusChanged(handler, status, error);
    if (events.onConnectionStatusChanged)
        events.onConnectionStatusChanged(handler, connection, status, error);
}

void FakeVoiceLib::EmitStatus(VoiceHandlerId handler, int status, unsigned error) {
    const unsigned connection = Connections(handler);
    Emit([=](const VoiceEvents& events) { Report(events, handler, connection, status, error); });
}

void FakeVoiceLib::Later(std::function<void(const VoiceEvents&)> event) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.emplace_back([this, event] { event(state.events); });
}

void FakeVoiceLib::Emit(const std::function<void(const VoiceEvents&)>& event) {
    std::thread([this, event] { event(state.events); }).join();
}

void FakeVoiceLib::LaterOrHeld(bool hold, std::function<void(const VoiceEvents&)> event) {
    if (!hold) {
        Later(std::move(event));
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    held_.push_back(std::move(event));
}

void FakeVoiceLib::ReleaseHeld() {
    std::vector<std::function<void(const VoiceEvents&)>> events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events.swap(held_);
    }
    for (auto& event : events)
        Later(event);
}

void FakeVoiceLib::Drain() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads.swap(pending_);
    }
    for (std::thread& thread : threads)
        thread.join();
}

// The library's calls.

extern "C" {

unsigned voice_initClientLib(const VoiceEvents* events, const void*, int, const char*, const char*) {
    fake.state.events = *events;
    return fake.Record("voice_initClientLib", "");
}

unsigned voice_destroyClientLib(void) {
    fake.Drain();
    return fake.Record("voice_destroyClientLib", "");
}

unsigned voice_createIdentity(char** result) {
    unsigned code = fake.Record("voice_createIdentity", "");
    if (code == VOICE_OK)
        *result = Copy(fake.script.identity);
    return code;
}

unsigned voice_getErrorMessage(unsigned error, char** result) {
    *result = Copy("error " + std::to_string(error));
    return VOICE_OK;
}

unsigned voice_freeMemory(void* pointer) {
    std::free(pointer);
    return VOICE_OK;
}

unsigned voice_spawnNewServerConnectionHandler(int port, VoiceHandlerId* result) {
    unsigned code = fake.Record("voice_spawnNewServerConnectionHandler", Join(port));
    if (code == VOICE_OK)
        *result = fake.state.nextHandler++;
    return code;
}

unsigned voice_destroyServerConnectionHandler(VoiceHandlerId handler) {
    return fake.Record("voice_destroyServerConnectionHandler", Join(handler));
}

unsigned voice_getDefaultCaptureMode(char** result) {
    unsigned code = fake.Record("voice_getDefaultCaptureMode", "");
    if (code == VOICE_OK)
        *result = Copy("fake-capture");
    return code;
}

unsigned voice_getDefaultPlayBackMode(char** result) {
    unsigned code = fake.Record("voice_getDefaultPlayBackMode", "");
    if (code == VOICE_OK)
        *result = Copy("fake-playback");
    return code;
}

unsigned voice_getCaptureDeviceList(const char* mode, VoiceDevice*** result) {
    unsigned code = fake.Record("voice_getCaptureDeviceList", Text(mode));
    if (code == VOICE_OK)
        *result = DeviceList(fake.script.captureDevices);
    return code;
}

unsigned voice_getPlaybackDeviceList(const char* mode, VoiceDevice*** result) {
    unsigned code = fake.Record("voice_getPlaybackDeviceList", Text(mode));
    if (code == VOICE_OK)
        *result = DeviceList(fake.script.playbackDevices);
    return code;
}

unsigned voice_getDefaultCaptureDevice(const char* mode, VoiceDevice** result) {
    unsigned code = fake.Record("voice_getDefaultCaptureDevice", Text(mode));
    if (code == VOICE_OK)
        *result = Device({fake.script.defaultCapture, "default"});
    return code;
}

unsigned voice_getDefaultPlaybackDevice(const char* mode, VoiceDevice** result) {
    unsigned code = fake.Record("voice_getDefaultPlaybackDevice", Text(mode));
    if (code == VOICE_OK)
        *result = Device({fake.script.defaultPlayback, "default"});
    return code;
}

unsigned voice_openCaptureDevice(VoiceHandlerId handler, const char* mode, const char* device) {
    const unsigned code = fake.Record("voice_openCaptureDevice", Join(handler, Text(mode), Text(device)));
    if (code == VOICE_OK)
        fake.state.captureOf[handler] = Text(device);
    return code;
}

unsigned voice_openPlaybackDevice(VoiceHandlerId handler, const char* mode, const char* device) {
    const unsigned code = fake.Record("voice_openPlaybackDevice", Join(handler, Text(mode), Text(device)));
    if (code == VOICE_OK)
        fake.state.playbackOf[handler] = Text(device);
    return code;
}

unsigned voice_closeCaptureDevice(VoiceHandlerId handler) {
    const unsigned code = fake.Record("voice_closeCaptureDevice", Join(handler));
    if (code == VOICE_OK)
        fake.state.captureOf.erase(handler);
    return code;
}

unsigned voice_closePlaybackDevice(VoiceHandlerId handler) {
    const unsigned code = fake.Record("voice_closePlaybackDevice", Join(handler));
    if (code == VOICE_OK)
        fake.state.playbackOf.erase(handler);
    return code;
}

unsigned voice_activateCaptureDevice(VoiceHandlerId handler) {
    return fake.Record("voice_activateCaptureDevice", Join(handler));
}

unsigned voice_deactivateCaptureDevice(VoiceHandlerId handler) {
    return fake.Record("voice_deactivateCaptureDevice", Join(handler));
}

unsigned voice_startConnection(VoiceHandlerId handler, const char*, const char* host, unsigned port,
                               const char* nickname, const char**, const char*, const char* serverPassword) {
    unsigned code = fake.Record("voice_startConnection", Join(handler, Text(host), port, Text(nickname),
                                                              Text(serverPassword)));
    if (code != VOICE_OK)
        return code;
    // As the library: no new connection before the last one has ended.
    if (fake.Status(handler) != 0)
        return VOICE_ERR_ALREADY_CONNECTED;
    const unsigned connection = fake.StartConnection(handler);
    fake.state.fingerprintSeen[handler] = fake.script.serverFingerprint;
    const std::string expected = fake.state.fingerprintExpected[handler];
    if (!expected.empty() && expected != fake.script.serverFingerprint) {
        // Another certificate: the library leaves before logging in.
        fake.Later([handler, connection](const VoiceEvents& events) {
            FakeVoiceLib::Report(events, handler, connection, 1, 0);
            FakeVoiceLib::Report(events, handler, connection, 0, VOICE_ERR_SERVER_CHANGED);
        });
        return code;
    }
    // One event thread per connection: its statuses arrive in order.
    fake.LaterOrHeld(fake.script.holdConnects, [handler, connection, statuses = fake.script.connectStatuses,
                                                error = fake.script.connectError](const VoiceEvents& events) {
        for (int status : statuses)
            FakeVoiceLib::Report(events, handler, connection, status, status == 0 ? error : 0);
    });
    return code;
}

unsigned voice_stopConnection(VoiceHandlerId handler, const char* quitMessage) {
    unsigned code = fake.Record("voice_stopConnection", Join(handler, Text(quitMessage)));
    if (code == VOICE_OK) {
        const unsigned connection = fake.Connections(handler);
        auto end = [handler, connection](const VoiceEvents& events) {
            FakeVoiceLib::Report(events, handler, connection, 0, 0);
        };
        fake.LaterOrHeld(fake.script.holdStopEnds, end);
    }
    return code;
}

unsigned voice_setConnectionConfigValue(VoiceHandlerId handler, const char* name, const char* value) {
    return fake.Record("voice_setConnectionConfigValue", Join(handler, Text(name), Text(value)));
}

unsigned voice_expectServerFingerprint(VoiceHandlerId handler, const char* fingerprint) {
    unsigned code = fake.Record("voice_expectServerFingerprint", Join(handler, Text(fingerprint)));
    if (code == VOICE_OK)
        fake.state.fingerprintExpected[handler] = fingerprint ? fingerprint : "";
    return code;
}

unsigned voice_getServerFingerprint(VoiceHandlerId handler, char** result) {
    unsigned code = fake.Record("voice_getServerFingerprint", Join(handler));
    if (code == VOICE_OK)
        *result = Copy(fake.state.fingerprintSeen[handler]);
    return code;
}

unsigned voice_getConnectionStatus(VoiceHandlerId handler, int* result) {
    unsigned code = fake.Record("voice_getConnectionStatus", Join(handler));
    if (code == VOICE_OK)
        *result = fake.Status(handler);
    return code;
}

unsigned voice_getConnectionNumber(VoiceHandlerId handler, unsigned* result) {
    unsigned code = fake.Record("voice_getConnectionNumber", Join(handler));
    if (code == VOICE_OK)
        *result = fake.Connections(handler);
    return code;
}

unsigned voice_getClientID(VoiceHandlerId handler, VoiceClientId* result) {
    unsigned code = fake.Record("voice_getClientID", Join(handler));
    if (code == VOICE_OK)
        *result = fake.script.clientId;
    return code;
}

unsigned voice_getChannelVariableAsString(VoiceHandlerId handler, VoiceChannelId channel, size_t property,
                                          char** result) {
    unsigned code = fake.Record("voice_getChannelVariableAsString", Join(handler, channel, property));
    if (code == VOICE_OK)
        *result = Copy(fake.ChannelName(channel));
    return code;
}

unsigned voice_setChannelVariableAsString(VoiceHandlerId handler, VoiceChannelId channel, size_t property,
                                          const char* value) {
    unsigned code = fake.Record("voice_setChannelVariableAsString", Join(handler, channel, property, Text(value)));
    if (code == VOICE_OK && property == VOICE_CHANNEL_NAME)
        fake.NameChannel(0, value);
    return code;
}

unsigned voice_setChannelVariableAsInt(VoiceHandlerId handler, VoiceChannelId channel, size_t property,
                                       int value) {
    return fake.Record("voice_setChannelVariableAsInt", Join(handler, channel, property, value));
}

unsigned voice_flushChannelCreation(VoiceHandlerId handler, VoiceChannelId parent, const char* returnCode) {
    unsigned code = fake.Record("voice_flushChannelCreation", Join(handler, parent, Text(returnCode)));
    if (code == VOICE_OK && fake.script.announceCreatedChannels) {
        const VoiceChannelId id = fake.state.nextChannelId++;
        fake.NameChannel(id, fake.ChannelName(0));
        if (fake.script.moveCreator)
            fake.state.channelOf[handler] = id;  // the server moves the channel's maker into it
        fake.LaterOrHeld(fake.script.holdAnnouncements, [handler, id](const VoiceEvents& events) {
            events.onNewChannelCreatedEvent(handler, id, 0);
        });
    }
    return code;
}

unsigned voice_requestClientMove(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId channel,
                                 const char* password, const char* returnCode) {
    unsigned code =
        fake.Record("voice_requestClientMove", Join(handler, client, channel, Text(password), Text(returnCode)));
    if (code == VOICE_OK)
        fake.state.channelOf[handler] = channel;
    return code;
}

unsigned voice_getChannelOfClient(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId* result) {
    unsigned code = fake.Record("voice_getChannelOfClient", Join(handler, client));
    if (code == VOICE_OK)
        *result = fake.state.channelOf[handler];
    return code;
}

unsigned voice_getClientVariableAsString(VoiceHandlerId handler, VoiceClientId client, size_t property,
                                         char** result) {
    unsigned code = fake.Record("voice_getClientVariableAsString", Join(handler, client, property));
    if (code == VOICE_OK)
        *result = Copy("client-" + std::to_string(client));
    return code;
}

unsigned voice_setClientSelfVariableAsInt(VoiceHandlerId handler, size_t property, int value) {
    return fake.Record("voice_setClientSelfVariableAsInt", Join(handler, property, value));
}

unsigned voice_flushClientSelfUpdates(VoiceHandlerId handler, const char* returnCode) {
    return fake.Record("voice_flushClientSelfUpdates", Join(handler, Text(returnCode)));
}

unsigned voice_setPreProcessorConfigValue(VoiceHandlerId handler, const char* name, const char* value) {
    return fake.Record("voice_setPreProcessorConfigValue", Join(handler, Text(name), Text(value)));
}

unsigned voice_setPlaybackConfigValue(VoiceHandlerId handler, const char* name, const char* value) {
    return fake.Record("voice_setPlaybackConfigValue", Join(handler, Text(name), Text(value)));
}

unsigned voice_playSoundFile(const char* path, int flags) {
    return fake.Record("voice_playSoundFile", Join(Text(path), flags));
}

unsigned voice_stopSoundFile(const char* path) {
    return fake.Record("voice_stopSoundFile", Text(path));
}

unsigned voice_stopSoundFiles(void) {
    return fake.Record("voice_stopSoundFiles", "");
}

}  // extern "C"
