/*
 * Tracks, for each of three server connections, its connect status, the channel names, which
 * client sits in which channel and when each client talked. Static library callbacks fill this in,
 * reaching the one object through instance_. Connect must run first: it sets instance_, installs
 * the callbacks, then connects the three handlers in turn, waiting for each to be established.
 * Every callback changes state under mutex_ and notifies changed_, which Wait sleeps on. The
 * queries copy the maps under the lock, read nicknames from the library outside it, and poll every
 * 100 ms until their deadline.
 */
#include "server_observer.h"

#include <chrono>
#include <functional>

// The callbacks are static and find their object through this pointer; it is null until Connect
// and again after destruction, so only one observer can be served at a time.
ServerObserver* ServerObserver::instance_ = nullptr;

namespace {

// Empty when the library call fails; the string the library hands back is freed here once copied.
std::string ChannelName(VoiceHandlerId handler, VoiceChannelId channel) {
    char* name = nullptr;
    std::string text;
    if (voice_getChannelVariableAsString(handler, channel, VOICE_CHANNEL_NAME, &name) == VOICE_OK) {
        text = name;
        voice_freeMemory(name);
    }
    return text;
}

}  // namespace

// Linear search of the three slots; null for a handler in no slot, and the calling callback then
// changes nothing but still notifies.
ServerObserver::Server* ServerObserver::ServerOf(VoiceHandlerId handler) {
    for (Server& server : servers_) {
        if (server.handler == handler)
            return &server;
    }
    return nullptr;
}

// Only the latest status is kept; Connect's wait compares it with VOICE_STATUS_ESTABLISHED.
void ServerObserver::OnStatus(VoiceHandlerId handler, int status, unsigned) {
    std::lock_guard<std::mutex> lock(instance_->mutex_);
    if (Server* server = instance_->ServerOf(handler))
        server->status = status;
    instance_->changed_.notify_all();
}

void ServerObserver::OnChannel(VoiceHandlerId handler, VoiceChannelId channel, VoiceChannelId) {
    // The name is fetched before the lock is taken, so no library call runs while mutex_ is held.
    const std::string name = ChannelName(handler, channel);
    std::lock_guard<std::mutex> lock(instance_->mutex_);
    if (Server* server = instance_->ServerOf(handler))
        server->channels[channel] = name;
    instance_->changed_.notify_all();
}

void ServerObserver::OnNewClient(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId channel) {
    std::lock_guard<std::mutex> lock(instance_->mutex_);
    if (Server* server = instance_->ServerOf(handler))
        server->clients[client] = channel;
    instance_->changed_.notify_all();
}

void ServerObserver::OnMove(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId, VoiceChannelId to) {
    std::lock_guard<std::mutex> lock(instance_->mutex_);
    // Only the destination of the move is used; the channel it came from is ignored.
    if (Server* server = instance_->ServerOf(handler)) {
        if (to == 0)
            server->clients.erase(client);  // left the server
        else
            server->clients[client] = to;
    }
    instance_->changed_.notify_all();
}

void ServerObserver::OnTalk(VoiceHandlerId handler, int status, int, VoiceClientId client) {
    // The time is taken before the lock, so waiting for the lock does not shift the recorded
    // moment.
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(instance_->mutex_);
    if (Server* server = instance_->ServerOf(handler)) {
        std::vector<TalkSpan>& spans = server->talks[client];
        // A span whose stop is still the zero time point is open. A start while one is open, or a
        // stop while none is, is ignored, so a client has at most one open span and it is always
        // the last.
        const bool talking = !spans.empty() && spans.back().stop == Clock::time_point{};
        if (status != 0 && !talking)
            spans.push_back({now, {}});
        else if (status == 0 && talking)
            spans.back().stop = now;
    }
    instance_->changed_.notify_all();
}

bool ServerObserver::Connect(unsigned basePort, const std::string& password) {
    instance_ = this;
    VoiceEvents events{};
    events.onConnectStatusChanged = OnStatus;
    events.onNewChannelEvent = OnChannel;
    events.onNewChannelCreatedEvent = OnChannel;
    events.onNewClient = OnNewClient;
    events.onClientMoveEvent = OnMove;
    events.onTalkStatusChanged = OnTalk;
    if (voice_initClientLib(&events, nullptr, 0, nullptr, "") != VOICE_OK)
        return false;
    // Set only once the library is initialised, so the destructor tears down only a library that
    // was set up.
    started_ = true;
    char* identity = nullptr;
    if (voice_createIdentity(&identity) != VOICE_OK)
        return false;
    bool ok = true;
    // Radio n connects to basePort + n; the loop stops at the first failure, leaving later slots
    // with handler 0.
    for (int radio = 0; radio < 3 && ok; ++radio) {
        VoiceHandlerId handler = 0;
        ok = voice_spawnNewServerConnectionHandler(0, &handler) == VOICE_OK;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Stored under the lock because the callbacks read servers_ from the library's
            // threads.
            servers_[radio].handler = handler;
        }
        ok = ok && voice_startConnection(handler, identity, "127.0.0.1", basePort + radio, "observer", nullptr, "",
                                         password.c_str()) == VOICE_OK;
        // Each connection gets up to 10 s to reach the established status, so Connect can take
        // about 30 s in all.
        ok = ok && Wait(10000, [this, radio] { return servers_[radio].status == VOICE_STATUS_ESTABLISHED; });
    }
    voice_freeMemory(identity);
    return ok;
}

ServerObserver::~ServerObserver() {
    if (started_)
        voice_destroyClientLib();
    instance_ = nullptr;
}

bool ServerObserver::Wait(int timeoutMs, const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with mutex_ held, so it may read servers_ directly; the result is the
    // predicate's value at wake-up or at timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

std::string ServerObserver::NicknameIn(int radio, VoiceClientId client) {
    char* name = nullptr;
    std::string text;
    if (voice_getClientVariableAsString(servers_[radio].handler, client, VOICE_CLIENT_NICKNAME, &name) == VOICE_OK) {
        text = name;
        voice_freeMemory(name);
    }
    return text;
}

bool ServerObserver::WaitForClientIn(int radio, const std::string& nickname, const std::string& channel,
                                     int timeoutMs) {
    // Nicknames are read from the library outside our lock, so poll in steps.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        std::map<VoiceClientId, VoiceChannelId> clients;
        std::map<VoiceChannelId, std::string> channels;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            clients = servers_[radio].clients;
            channels = servers_[radio].channels;
        }
        for (const auto& [client, where] : clients) {
            // Indexing the local copy turns a channel the observer never saw into "", which then
            // matches the root channel's name.
            if (NicknameIn(radio, client) == nickname && channels[where] == channel)
                return true;
        }
        // With a predicate that never holds, this sleeps the full 100 ms; notifications do not cut
        // it short.
        Wait(100, [] { return false; });
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool ServerObserver::WaitForClientGone(int radio, const std::string& nickname, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The body runs at least once, so a timeout of 0 still checks the current state.
    do {
        std::map<VoiceClientId, VoiceChannelId> clients;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            clients = servers_[radio].clients;
        }
        bool present = false;
        for (const auto& entry : clients)
            present = present || NicknameIn(radio, entry.first) == nickname;
        // An empty client map counts as gone.
        if (!present)
            return true;
        Wait(100, [] { return false; });
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool ServerObserver::IdOf(int radio, const std::string& nickname, int timeoutMs, VoiceClientId& id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        std::map<VoiceClientId, VoiceChannelId> clients;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            clients = servers_[radio].clients;
        }
        // The map is ordered by id, so with duplicate nicknames the lowest id is returned;
        // TalkSpans passes 0 ms and relies on the single check.
        for (const auto& entry : clients) {
            if (NicknameIn(radio, entry.first) == nickname) {
                id = entry.first;
                return true;
            }
        }
        Wait(100, [] { return false; });
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool ServerObserver::JoinChannel(int radio, const std::string& channel, int timeoutMs) {
    VoiceChannelId target = 0;
    VoiceClientId me = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // When several channels share the name, the last one found in id order is used; no match
        // leaves target 0 and fails.
        for (const auto& entry : servers_[radio].channels)
            if (entry.second == channel)
                target = entry.first;
    }
    const VoiceHandlerId handler = servers_[radio].handler;
    if (target == 0 || voice_getClientID(handler, &me) != VOICE_OK ||
        voice_requestClientMove(handler, me, target, "", nullptr) != VOICE_OK)
        return false;
    // Succeeds once the observer's own move event has put it in the target channel.
    return Wait(timeoutMs, [this, radio, me, target] { return servers_[radio].clients[me] == target; });
}

bool ServerObserver::WaitForTalking(int radio, const std::string& nickname, bool talking, int timeoutMs) {
    VoiceClientId id = 0;
    // The two waits run one after the other, so this can take up to twice timeoutMs.
    if (!IdOf(radio, nickname, timeoutMs, id))
        return false;
    return Wait(timeoutMs, [this, radio, id, talking] {
        const std::vector<TalkSpan>& spans = servers_[radio].talks[id];
        return (!spans.empty() && spans.back().stop == Clock::time_point{}) == talking;
    });
}

// A copy of the spans; empty when the nickname is not found on a single immediate check, or when
// the client never talked.
std::vector<ServerObserver::TalkSpan> ServerObserver::TalkSpans(int radio, const std::string& nickname) {
    VoiceClientId id = 0;
    if (!IdOf(radio, nickname, 0, id))
        return {};
    std::lock_guard<std::mutex> lock(mutex_);
    return servers_[radio].talks[id];
}
