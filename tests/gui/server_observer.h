#pragma once
// A listener on the voice server, made with our voice library: it connects to
// the three radio servers (UHF, VHF, GUARD ports) before the clients under
// test do, and keeps track of who is in which channel.

#include "voice_lib.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class ServerObserver {
public:
    using Clock = std::chrono::steady_clock;
    // One stretch of a client's voice as the listener heard it; `stop` is
    // unset while it lasts.
    struct TalkSpan {
        Clock::time_point start, stop;
    };

    // Connects to ports base, base+1 and base+2 as "observer". False when any
    // connection does not come up.
    bool Connect(unsigned basePort, const std::string& password);
    ~ServerObserver();

    // Waits until `nickname` is in the channel named `channel` on the server
    // of `radio` (0 UHF, 1 VHF, 2 GUARD); "" is the root channel.
    bool WaitForClientIn(int radio, const std::string& nickname, const std::string& channel, int timeoutMs);
    // Waits until nobody named `nickname` is on that server.
    bool WaitForClientGone(int radio, const std::string& nickname, int timeoutMs);

    // Moves the listener on the server of `radio` into the channel named
    // `channel`, there to hear who talks on that frequency.
    bool JoinChannel(int radio, const std::string& channel, int timeoutMs);

    // Waits until `nickname`, in the listener's channel on the server of
    // `radio`, is talking (or silent); the stretches of its voice so far.
    bool WaitForTalking(int radio, const std::string& nickname, bool talking, int timeoutMs);
    std::vector<TalkSpan> TalkSpans(int radio, const std::string& nickname);

private:
    struct Server {
        VoiceHandlerId handler = 0;
        int status = 0;
        std::map<VoiceChannelId, std::string> channels;
        std::map<VoiceClientId, VoiceChannelId> clients;
        std::map<VoiceClientId, std::vector<TalkSpan>> talks;
    };
    static void OnStatus(VoiceHandlerId handler, int status, unsigned error);
    static void OnChannel(VoiceHandlerId handler, VoiceChannelId channel, VoiceChannelId parent);
    static void OnNewClient(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId channel);
    static void OnMove(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId from, VoiceChannelId to);
    static void OnTalk(VoiceHandlerId handler, int status, int isReceivedWhisper, VoiceClientId client);
    Server* ServerOf(VoiceHandlerId handler);
    bool Wait(int timeoutMs, const std::function<bool()>& done);
    std::string NicknameIn(int radio, VoiceClientId client);
    // The id `nickname` has on the server of `radio`, waiting up to
    // `timeoutMs` for it to be there; false when it is not.
    bool IdOf(int radio, const std::string& nickname, int timeoutMs, VoiceClientId& id);

    static ServerObserver* instance_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Server servers_[3];
    bool started_ = false;
};
