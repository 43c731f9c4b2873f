#pragma once
// One port of the radio check: a connection to one of the three radio
// servers that sits on the check frequency, records what others transmit
// there and plays each transmission back once, half a second after it
// ends, on the same frequency.
//
// Library events arrive on the connection's thread (status, channels,
// moves, talk status) and on the sound devices' threads (voice blocks); the
// port's own thread makes every request (connecting, joining or creating
// the channel, playing back), since event handlers may not.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "line_throttle.h"
#include "station_log.h"
#include "takes.h"
#include "voice_lib.h"

struct PortSettings {
    std::string label;     // "UHF", "VHF", "GRD"
    std::string host;
    unsigned port = 0;
    std::string password;
    std::string identity;
    std::string captureFolder;  // this port's own: its capture.wav is the take being played
    std::string listenFolder;   // shared by the ports: its playback.wav is /dev/null
};

class EchoPort {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr const char* kFrequency = "300000";
    static constexpr std::chrono::milliseconds kReplyDelay{500};

    EchoPort(PortSettings settings, StationLog& log);
    ~EchoPort() { Stop(); }
    EchoPort(const EchoPort&) = delete;
    EchoPort& operator=(const EchoPort&) = delete;

    // Makes the connection handler and its listening device and starts the
    // port's thread. False (logged) when the handler or device fails.
    bool Start();
    // Ends the thread and the connection.
    void Stop();
    VoiceHandlerId Handler() const { return handler_.load(); }

    // ---- connection thread ----
    void OnStatus(int status, unsigned error);
    void OnChannel(VoiceChannelId channel);
    void OnChannelDeleted(VoiceChannelId channel);
    void OnTalk(int status, int isReceivedWhisper, VoiceClientId client);
    // ---- playback device's thread ----
    void OnVoice(VoiceClientId client, const int16_t* samples, int count) { takes_.Append(client, samples, count); }
    // ---- capture device's thread ----
    void OnCaptured() { capturedBlocks_.fetch_add(1); }

private:
    void Run();
    // One round of the port's work; returns when it should look again.
    Clock::time_point Step();
    void Connect();
    bool OnFrequency() const;
    void GoToFrequency();
    void PlayBack(int slot, const Takes::Take& take);
    // Sends the take; false when it was cut short (the reason in `why`).
    bool Transmit(const Takes::Take& take, std::string& why);
    bool StillOnAir() const;
    // Sleeps until `until`, or less when the port stops or is poked.
    void Wait(Clock::time_point until);
    void Poke();
    std::string Nickname(VoiceClientId client) const;
    std::string ErrorText(unsigned error) const;

    const PortSettings settings_;
    const std::string nickname_;
    StationLog& log_;
    Takes takes_;

    std::atomic<VoiceHandlerId> handler_{0};
    std::atomic<int> status_{VOICE_STATUS_DISCONNECTED};
    std::atomic<VoiceChannelId> frequencyChannel_{0};
    std::atomic<int> capturedBlocks_{0};

    // Guards the fields below, shared by the port's thread and the
    // connection thread.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool poked_ = false;
    bool connecting_ = false;
    bool givenUp_ = false;  // refused for a reason waiting cannot mend
    int failedAttempts_ = 0;
    Clock::time_point retryAt_;
    unsigned lastError_ = 0;

    // The connection thread only: talkers refused for want of room are
    // logged once a minute at most.
    static constexpr std::chrono::seconds kRefusalLineInterval{60};
    LineThrottle refusalLines_;

    // The port's thread only.
    bool wasOnFrequency_ = false;
    Clock::time_point nextChannelRequest_;
    std::thread thread_;
};
