#pragma once
// Voice on the connection thread: received voice packets go to the
// handler's receive path, our own queued packets go out in UDPTunnel
// messages, and both feed the talk tracker, whose changes are raised as
// onTalkStatusChanged on this thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "handler_audio.h"
#include "reporter.h"
#include "server_model.h"
#include "talk_tracker.h"
#include "udp_voice.h"

namespace voicelib {

class VoiceLink {
public:
    VoiceLink(const Reporter& reporter, const ServerModel& model, HandlerAudio& audio);

    // A UDPTunnel message from the server. Malformed packets are dropped
    // and logged.
    void received(const uint8_t* data, std::size_t size);
    // Reads the voice channel's waiting datagrams.
    void receiveUdp(TalkTracker::Clock::time_point now);
    UdpVoice& udp() { return udp_; }
    // The voice channel's counters and the frames concealed, to the log.
    void logTotals() const { udp_.logTotals(audio_.receiver().concealedFrames()); }
    // The server's limit for each client's voice, in bits per second.
    void setMaxBandwidth(uint32_t bitsPerSecond);
    // Sends our queued voice packets over UDP, or frames them onto pending.
    void sendQueued(std::string& pending);
    // Ends talks that went silent and raises the stops of those played
    // out; nextExpiry says when to call again.
    void expire(TalkTracker::Clock::time_point now);
    bool nextExpiry(TalkTracker::Clock::time_point& when) const { return tracker_.nextExpiry(when); }
    // The connection is over: every talk ends, once played out.
    void endAll();

private:
    void raise(const TalkTracker::Change& change);
    void take(const uint8_t* data, std::size_t size);

    const Reporter& reporter_;
    const ServerModel& model_;
    HandlerAudio& audio_;
    TalkTracker tracker_;
    UdpVoice udp_;
};

}  // namespace voicelib
