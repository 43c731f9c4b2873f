#pragma once
// What one connection knows: the server's channels and clients, the channel
// being built, the own-client settings and the requests awaiting an answer.
// Written by the connection's thread, read by callers on any thread; every
// member function takes the lock for its own duration only, so event
// handlers may call the query functions.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace voicelib {

// Channel ids in the model are the server's own (the root is 0).
struct ChannelInfo {
    uint32_t parent = 0;
    std::string name;
    std::string description;
};

// Texts are those of properties 0, 1, 2, flags those of 9, 10.
struct ChannelDraft {
    std::string name;
    std::string topic;
    std::string description;
    int permanent = 0;
    int semiPermanent = 0;
};

// Requests whose refusal onServerErrorEvent names by their return code.
enum class Request { CreateChannel, MoveClient };

class ServerModel {
public:
    static constexpr std::size_t kMaxStateBytes = 128u << 20;

    // ---- connection thread ----
    // Forgets the server's state and the pending requests.
    void clearServerState();
    // Adds or updates a channel; true when it is new.
    bool updateChannel(uint32_t id, const uint32_t* parent, const std::string* name,
                       const std::string* description);
    bool removeChannel(uint32_t id);
    // Adds or updates a client; true when it is new. oldChannel is its
    // channel before the update.
    bool updateClient(uint32_t session, const std::string* name, const uint32_t* channel, uint32_t& oldChannel);
    bool removeClient(uint32_t session, uint32_t& oldChannel);
    // False once the channels and clients take more memory than any real
    // server's state needs (kMaxStateBytes): a server that keeps sending
    // them must not exhaust the client.
    bool withinLimit() const;
    void setOwnSession(uint32_t session);
    // The return code of the pending request of that kind ("" if none), which
    // is then no longer pending.
    std::string takeReturnCode(Request request);
    // A channel of that name appeared, or a client entered a channel: the
    // matching pending request is answered.
    void channelAppeared(const std::string& name);
    void clientEntered(uint32_t session, uint32_t channel);

    // ---- callers ----
    bool ownSession(uint32_t& session) const;
    bool hasChannel(uint32_t id) const;
    bool hasClient(uint32_t session) const;
    bool channelText(uint32_t id, std::size_t property, std::string& out) const;
    bool clientChannel(uint32_t session, uint32_t& out) const;
    bool clientName(uint32_t session, std::string& out) const;
    // The channel being built: false for a property it does not have.
    bool setDraftText(std::size_t property, const std::string& value);
    bool setDraftFlag(std::size_t property, int value);
    bool draftText(std::size_t property, std::string& out) const;
    // The draft is handed out and a fresh one started.
    ChannelDraft takeDraft();
    void expect(Request request, const std::string& returnCode, const std::string& channelName,
                uint32_t session, uint32_t channel);
    // Own-client settings: set marks a change, flush applies it.
    void setInputDeactivated(bool value);
    // false when nothing changed; inputDeactivated gets the value in force
    bool flushSelf(bool& inputDeactivated);

private:
    struct Client {
        std::string name;
        uint32_t channel = 0;
    };
    struct Pending {
        bool active = false;
        std::string returnCode;
        std::string channelName;  // CreateChannel
        uint32_t session = 0;     // MoveClient
        uint32_t channel = 0;
    };
    // Memory of one entry, its texts aside: node, key, value.
    static constexpr std::size_t kEntryBytes = 128;
    static std::size_t cost(const ChannelInfo& channel);
    static std::size_t cost(const Client& client);

    mutable std::mutex mutex_;
    std::size_t stateBytes_ = 0;  // channels_ and clients_ by cost()
    std::map<uint32_t, ChannelInfo> channels_;
    std::map<uint32_t, Client> clients_;
    bool hasOwnSession_ = false;
    uint32_t ownSession_ = 0;
    ChannelDraft draft_;
    Pending pending_[2];
    bool inputDeactivated_ = true;
    bool wantedInputDeactivated_ = true;
};

}  // namespace voicelib
