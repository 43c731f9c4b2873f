/*
 * Holds one connection's copy of the server's channels and clients, the channel draft, the pending
 * requests and the own-client settings, each behind one mutex. The connection thread adds, updates
 * and removes entries, and stateBytes_ keeps a running estimate of their memory through cost(),
 * which withinLimit() compares against kMaxStateBytes. Pending holds one slot per Request kind:
 * expect() fills a slot, and takeReturnCode(), channelAppeared() or clientEntered() clears it.
 * Callers read entries through copies taken under the lock, so no reference into the maps ever
 * leaves a member function.
 */
#include "server_model.h"

#include "voice_lib.h"

namespace voicelib {

using Lock = std::lock_guard<std::mutex>;

// Example: a channel named "Lobby" with an empty description costs 128 + 5 + 0 = 133 bytes.
std::size_t ServerModel::cost(const ChannelInfo& channel) {
    return kEntryBytes + channel.name.size() + channel.description.size();
}

std::size_t ServerModel::cost(const Client& client) { return kEntryBytes + client.name.size(); }

// Only the server's state and the pending requests are reset; the draft and the input setting
// survive, so they carry over to the next connection on this handler.
void ServerModel::clearServerState() {
    Lock lock(mutex_);
    channels_.clear();
    clients_.clear();
    stateBytes_ = 0;
    hasOwnSession_ = false;
    ownSession_ = 0;
    for (Pending& pending : pending_) pending = Pending();
}

bool ServerModel::updateChannel(uint32_t id, const uint32_t* parent, const std::string* name,
                                const std::string* description) {
    Lock lock(mutex_);
    // try_emplace default-constructs a new entry, so a new channel whose message has no parent
    // gets parent 0, the root.
    const auto [it, isNew] = channels_.try_emplace(id);
    // The old cost is subtracted before the fields change and the new cost is added afterwards, so
    // stateBytes_ stays exact. For example, renaming "A" to "Lobby" moves the total from 129 to
    // 133.
    if (!isNew) stateBytes_ -= cost(it->second);
    if (parent) it->second.parent = *parent;
    if (name) it->second.name = *name;
    if (description) it->second.description = *description;
    stateBytes_ += cost(it->second);
    return isNew;
}

bool ServerModel::removeChannel(uint32_t id) {
    Lock lock(mutex_);
    const auto it = channels_.find(id);
    if (it == channels_.end()) return false;
    stateBytes_ -= cost(it->second);
    channels_.erase(it);
    return true;
}

bool ServerModel::updateClient(uint32_t session, const std::string* name, const uint32_t* channel,
                               uint32_t& oldChannel) {
    Lock lock(mutex_);
    const auto [it, isNew] = clients_.try_emplace(session);
    if (!isNew) stateBytes_ -= cost(it->second);
    // This is read before the update, so a brand-new client reports channel 0.
    oldChannel = it->second.channel;
    if (name) it->second.name = *name;
    if (channel) it->second.channel = *channel;
    stateBytes_ += cost(it->second);
    return isNew;
}

bool ServerModel::removeClient(uint32_t session, uint32_t& oldChannel) {
    Lock lock(mutex_);
    const auto it = clients_.find(session);
    if (it == clients_.end()) return false;
    oldChannel = it->second.channel;
    stateBytes_ -= cost(it->second);
    clients_.erase(it);
    return true;
}

bool ServerModel::withinLimit() const {
    Lock lock(mutex_);
    // The limit itself is still allowed; only exceeding it counts as over.
    return stateBytes_ <= kMaxStateBytes;
}

void ServerModel::setOwnSession(uint32_t session) {
    Lock lock(mutex_);
    hasOwnSession_ = true;
    ownSession_ = session;
}

std::string ServerModel::takeReturnCode(Request request) {
    Lock lock(mutex_);
    Pending& pending = pending_[static_cast<int>(request)];
    // If the slot is inactive, the result is empty. Either way the slot is reset, so a second take
    // of the same kind returns "".
    std::string code = pending.active ? pending.returnCode : std::string();
    pending = Pending();
    return code;
}

void ServerModel::channelAppeared(const std::string& name) {
    Lock lock(mutex_);
    Pending& pending = pending_[static_cast<int>(Request::CreateChannel)];
    // Matches by name alone. Any channel of the awaited name answers the request, whoever created
    // it.
    if (pending.active && pending.channelName == name) pending = Pending();
}

void ServerModel::clientEntered(uint32_t session, uint32_t channel) {
    Lock lock(mutex_);
    Pending& pending = pending_[static_cast<int>(Request::MoveClient)];
    // Only the exact client-and-channel pair clears the slot; other moves leave the request
    // pending.
    if (pending.active && pending.session == session && pending.channel == channel) pending = Pending();
}

bool ServerModel::ownSession(uint32_t& session) const {
    Lock lock(mutex_);
    if (!hasOwnSession_) return false;
    session = ownSession_;
    return true;
}

bool ServerModel::hasChannel(uint32_t id) const {
    Lock lock(mutex_);
    return channels_.count(id) > 0;
}

bool ServerModel::hasClient(uint32_t session) const {
    Lock lock(mutex_);
    return clients_.count(session) > 0;
}

bool ServerModel::channelText(uint32_t id, std::size_t property, std::string& out) const {
    Lock lock(mutex_);
    const auto it = channels_.find(id);
    if (it == channels_.end()) return false;
    switch (property) {
    case VOICE_CHANNEL_NAME: out = it->second.name; break;
    case VOICE_CHANNEL_DESCRIPTION: out = it->second.description; break;
    default: out.clear(); break;  // the topic: Mumble channels have none
    }
    return true;
}

bool ServerModel::clientChannel(uint32_t session, uint32_t& out) const {
    Lock lock(mutex_);
    const auto it = clients_.find(session);
    if (it == clients_.end()) return false;
    out = it->second.channel;
    return true;
}

bool ServerModel::clientName(uint32_t session, std::string& out) const {
    Lock lock(mutex_);
    const auto it = clients_.find(session);
    if (it == clients_.end()) return false;
    out = it->second.name;
    return true;
}

namespace {

// The typed null in the default case gives every return the same pointer type. A const Draft
// yields const std::string*, so draftText and setDraftText can share this one switch.
template <class Draft>
auto* draftTextField(Draft& draft, std::size_t property) {
    switch (property) {
    case VOICE_CHANNEL_NAME: return &draft.name;
    case VOICE_CHANNEL_TOPIC: return &draft.topic;
    case VOICE_CHANNEL_DESCRIPTION: return &draft.description;
    // Any property other than the three texts, including the flags, gets null, which the callers
    // turn into false.
    default: return static_cast<decltype(&draft.name)>(nullptr);
    }
}

}  // namespace

bool ServerModel::setDraftText(std::size_t property, const std::string& value) {
    Lock lock(mutex_);
    std::string* field = draftTextField(draft_, property);
    if (!field) return false;
    *field = value;
    return true;
}

bool ServerModel::setDraftFlag(std::size_t property, int value) {
    Lock lock(mutex_);
    if (property == VOICE_CHANNEL_PERMANENT) {
        draft_.permanent = value;
    } else if (property == VOICE_CHANNEL_SEMI_PERMANENT) {
        draft_.semiPermanent = value;
    } else {
        return false;
    }
    return true;
}

bool ServerModel::draftText(std::size_t property, std::string& out) const {
    Lock lock(mutex_);
    const std::string* field = draftTextField(draft_, property);
    if (!field) return false;
    out = *field;
    return true;
}

ChannelDraft ServerModel::takeDraft() {
    Lock lock(mutex_);
    // A moved-from string has an unspecified value, so the draft is reassigned explicitly to a
    // fresh one.
    ChannelDraft taken = std::move(draft_);
    draft_ = ChannelDraft();
    return taken;
}

void ServerModel::expect(Request request, const std::string& returnCode, const std::string& channelName,
                         uint32_t session, uint32_t channel) {
    Lock lock(mutex_);
    // A second expect of the same kind overwrites the first, so only the latest request's return
    // code can be reported.
    pending_[static_cast<int>(request)] = Pending{true, returnCode, channelName, session, channel};
}

void ServerModel::setInputDeactivated(bool value) {
    Lock lock(mutex_);
    wantedInputDeactivated_ = value;
}

// Example: both values start true, so a flush right away returns false. After
// setInputDeactivated(false), the next flush reports false and returns true, and the flush after
// that returns false again.
bool ServerModel::flushSelf(bool& inputDeactivated) {
    Lock lock(mutex_);
    inputDeactivated = wantedInputDeactivated_;
    if (wantedInputDeactivated_ == inputDeactivated_) return false;
    inputDeactivated_ = wantedInputDeactivated_;
    return true;
}

}  // namespace voicelib
