#pragma once
// The Mumble control protocol for one connection: what we send to log in,
// and how each message from the server changes the model and which events
// it raises. Knows nothing of sockets, so tests can script a server.

#include <cstddef>
#include <cstdint>
#include <string>

#include "reporter.h"
#include "server_model.h"

namespace voicelib {

// Our channel ids are the server's plus one, so that 0 stays "no channel".
inline VoiceChannelId toChannelId(uint32_t serverId) { return static_cast<VoiceChannelId>(serverId) + 1; }

class Session {
public:
    // voice, when given, takes the voice packets and the bandwidth limit.
    Session(Reporter& reporter, ServerModel& model, class VoiceLink* voice = nullptr)
        : reporter_(reporter), model_(model), voice_(voice) {}

    // The Version and Authenticate messages, framed.
    static std::string loginMessages(const std::string& nickname, const std::string& password);
    // A TCP ping: timestamp in milliseconds, with the voice channel's
    // counters and round trips.
    static std::string pingMessage(uint64_t timestamp, const struct PingStatistics& statistics);

    // Handles one message from the server. Returns 0 to go on, or the code
    // that ends the connection (a refusal, or VOICE_ERR_PROTOCOL for a
    // malformed message).
    unsigned handle(uint16_t type, const uint8_t* payload, std::size_t size);

private:
    template <class Message>
    unsigned parse(Message& message, const uint8_t* payload, std::size_t size);
    void accepted();
    // The server sent more state than the model holds.
    unsigned overLimit();
    unsigned onReject(const uint8_t* payload, std::size_t size);
    unsigned onServerSync(const uint8_t* payload, std::size_t size);
    unsigned onChannelState(const uint8_t* payload, std::size_t size);
    unsigned onChannelRemove(const uint8_t* payload, std::size_t size);
    unsigned onUserState(const uint8_t* payload, std::size_t size);
    unsigned onUserRemove(const uint8_t* payload, std::size_t size);
    unsigned onPermissionDenied(const uint8_t* payload, std::size_t size);
    unsigned onPing(const uint8_t* payload, std::size_t size);

    Reporter& reporter_;
    ServerModel& model_;
    VoiceLink* voice_;
    bool synced_ = false;
};

}  // namespace voicelib
