#pragma once
// A scripted stand-in for the voice library, linked in place of the real one
// for the engine's unit tests. It records each call as a line of text, returns
// the results a test sets, and delivers events from a thread of its own, as
// the real library does.

#include "voicelib/voice_lib.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeVoiceLib {
public:
    static FakeVoiceLib& Get();

    // Back to the defaults: everything succeeds, a connection reports the
    // statuses 1 to 4, a created channel is announced with the next id.
    void Reset();

    // Calls made since the last Reset or ClearCalls, e.g.
    // "voice_requestClientMove(1, 7, 42, , JoinChannel[1](cd: 42, r: 0))".
    std::vector<std::string> Calls();
    void ClearCalls();
    // Calls that begin with `start`: a function name, or a call up to some argument.
    size_t Count(const std::string& start);

    // Delivers an event on the library's event thread and waits for it.
    void Emit(const std::function<void(const VoiceEvents&)>& event);
    // Stores a status of the handler's latest connection and raises it, as
    // the library's connection thread does (now, on such a thread).
    void EmitStatus(VoiceHandlerId handler, int status, unsigned error = 0);
    // Waits until the events started by calls have all been delivered.
    void Drain();
    // Lets the held events come.
    void ReleaseHeld();

    // What the library answers; tests change it.
    struct Script {
        std::map<std::string, unsigned> results;  // by function name; absent = VOICE_OK
        std::vector<int> connectStatuses = {1, 2, 3, 4};
        unsigned connectError = 0;  // given with a status 0 in connectStatuses
        std::string serverFingerprint = "AA:BB";  // what the server's certificate shows
        bool announceCreatedChannels = true;
        bool moveCreator = true;  // false: the server refused our channel, another of that name appears
        // A started connection's statuses, a stopped connection's status 0,
        // and the announcement of a channel we made, wait for ReleaseHeld.
        bool holdConnects = false, holdStopEnds = false, holdAnnouncements = false;
        VoiceClientId clientId = 7;
        std::string identity = "-----BEGIN EC PRIVATE KEY-----fake";
        std::vector<std::pair<std::string, std::string>> captureDevices = {{"Mic", "hw:0"}, {"Headset", "hw:1"}};
        std::vector<std::pair<std::string, std::string>> playbackDevices = {{"Speakers", "hw:0"},
                                                                            {"Headset", "hw:1"}};
        std::string defaultCapture = "Mic", defaultPlayback = "Speakers";
    } script;

    // What the library keeps.
    struct State {
        VoiceEvents events{};
        VoiceHandlerId nextHandler = 1;
        VoiceChannelId nextChannelId = 100;
        std::map<VoiceHandlerId, VoiceChannelId> channelOf;  // where each handler's own client is
        std::map<VoiceHandlerId, std::string> fingerprintExpected, fingerprintSeen;
        // The device each handler has open ("null" for the default), while open.
        std::map<VoiceHandlerId, std::string> captureOf, playbackOf;
    } state;

    // The connection status of a handler, set on event threads and read by
    // the engine: kept behind the fake's lock.
    void SetStatus(VoiceHandlerId handler, int status);
    int Status(VoiceHandlerId handler);
    // The channels' names (0: the channel being built), written on the GUI
    // thread and read on event threads.
    std::string ChannelName(VoiceChannelId id);
    void NameChannel(VoiceChannelId id, const std::string& name);

    // How many connections were started on the handler: the latest one's number.
    unsigned Connections(VoiceHandlerId handler);
    unsigned StartConnection(VoiceHandlerId handler);
    // Stores the status, then raises both status events with the number of
    // connection `connection`: event threads.
    static void Report(const VoiceEvents& events, VoiceHandlerId handler, unsigned connection, int status,
                       unsigned error);

    // Used by the fake functions.
    unsigned Record(const std::string& function, const std::string& arguments);
    void Later(std::function<void(const VoiceEvents&)> event);
    // Later, or held until ReleaseHeld when `hold`.
    void LaterOrHeld(bool hold, std::function<void(const VoiceEvents&)> event);

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::thread> pending_;
    std::vector<std::function<void(const VoiceEvents&)>> held_;
    std::map<VoiceHandlerId, int> status_;
    std::map<VoiceHandlerId, unsigned> connections_;
    std::map<VoiceChannelId, std::string> channelNames_;
};
