/*
 * Turns the server's control messages into model updates and caller events, and builds the login
 * and ping messages the connection sends. handle() dispatches by message type to one handler per
 * kind. Each handler parses and validates its payload, marks the login as accepted, updates model_
 * and checks its memory limit, then raises events on the connection's thread. Each handler returns
 * VOICE_OK or a result code. synced_ separates the server's initial state dump, which ends with
 * ServerSync, from later changes, and this decides which event a new channel or client raises.
 */
#include "session.h"

#include <openssl/crypto.h>

#include <climits>

#include "frame.h"
#include "mumble_control.pb.h"
#include "result_text.h"
#include "tls_link.h"
#include "voice_link.h"

namespace voicelib {

namespace pb = zelm::mumble;

namespace {

// We speak the 1.3 protocol, which mumble-server 1.3 and later accept.
constexpr uint32_t kProtocolVersion = 1u << 16 | 3u << 8 | 0u;
// Mumble permission bits that concern channel creation.
constexpr uint32_t kMakeChannelPermissions = 0x40 | 0x400;

// Serializes the message and frames it under its type.
template <class Message>
void appendMessage(std::string& out, MessageType type, const Message& message) {
    appendFrame(out, type, message.SerializeAsString());
}

// Both password rejections share one code; any other reject type, including ones this switch does
// not list, becomes VOICE_ERR_REJECTED.
unsigned rejectCode(pb::Reject::RejectType type) {
    switch (type) {
    case pb::Reject::WrongServerPW:
    case pb::Reject::WrongUserPW: return VOICE_ERR_WRONG_PASSWORD;
    case pb::Reject::UsernameInUse: return VOICE_ERR_NAME_IN_USE;
    case pb::Reject::InvalidUsername: return VOICE_ERR_INVALID_NAME;
    case pb::Reject::ServerFull: return VOICE_ERR_SERVER_FULL;
    case pb::Reject::WrongVersion: return VOICE_ERR_WRONG_VERSION;
    default: return VOICE_ERR_REJECTED;
    }
}

// concernsRequest says whether a pending request's return code should be taken, and request says
// which kind.
struct Denial {
    unsigned code;
    bool concernsRequest;
    Request request;
};

// A Permission denial is charged to channel creation when its permission has any creation-related
// bit set, otherwise to a client move. Unlisted types concern no request, so their request field
// is unused.
Denial denial(const pb::PermissionDenied& message) {
    switch (message.type()) {
    case pb::PermissionDenied::Permission:
        return {VOICE_ERR_PERMISSION_DENIED, true,
                message.permission() & kMakeChannelPermissions ? Request::CreateChannel : Request::MoveClient};
    case pb::PermissionDenied::ChannelName: return {VOICE_ERR_CHANNEL_NAME_REFUSED, true, Request::CreateChannel};
    case pb::PermissionDenied::TemporaryChannel: return {VOICE_ERR_TEMPORARY_CHANNEL, true, Request::CreateChannel};
    case pb::PermissionDenied::MissingCertificate:
        return {VOICE_ERR_MISSING_CERTIFICATE, true, Request::CreateChannel};
    case pb::PermissionDenied::NestingLimit: return {VOICE_ERR_NESTING_LIMIT, true, Request::CreateChannel};
    case pb::PermissionDenied::ChannelFull: return {VOICE_ERR_CHANNEL_FULL, true, Request::MoveClient};
    default: return {VOICE_ERR_SERVER_DENIED, false, Request::MoveClient};
    }
}

}  // namespace

// Version comes before Authenticate in one buffer, so the server gets them together and in that
// order.
std::string Session::loginMessages(const std::string& nickname, const std::string& password) {
    pb::Version version;
    version.set_version(kProtocolVersion);
    version.set_release("Zelm Client");
    version.set_os("Linux");
    pb::Authenticate authenticate;
    authenticate.set_username(nickname);
    authenticate.set_password(password);
    authenticate.set_opus(true);
    std::string out;
    appendMessage(out, MessageType::Version, version);
    std::string payload = authenticate.SerializeAsString();
    appendFrame(out, MessageType::Authenticate, payload);
    // Leave no stray copy of the password behind.
    OPENSSL_cleanse(payload.data(), payload.size());
    // Cleanses the message's own copy of the password; it holds exactly password.size() bytes.
    OPENSSL_cleanse(authenticate.mutable_password()->data(), password.size());
    return out;
}

// The timestamp comes back in the server's answer, and onPing turns it into a round-trip time.
std::string Session::pingMessage(uint64_t timestamp, const PingStatistics& statistics) {
    pb::Ping ping;
    ping.set_timestamp(timestamp);
    ping.set_good(statistics.received.good);
    ping.set_late(statistics.received.late);
    ping.set_lost(statistics.received.lost);
    ping.set_resync(statistics.received.resync);
    ping.set_udp_packets(statistics.udpPackets);
    ping.set_tcp_packets(statistics.tcpPackets);
    ping.set_udp_ping_avg(statistics.udpPingAverage);
    ping.set_udp_ping_var(statistics.udpPingVariance);
    ping.set_tcp_ping_avg(statistics.tcpPingAverage);
    ping.set_tcp_ping_var(statistics.tcpPingVariance);
    std::string out;
    appendMessage(out, MessageType::Ping, ping);
    return out;
}

template <class Message>
unsigned Session::parse(Message& message, const uint8_t* payload, std::size_t size) {
    // Parsed partially and checked here: the full parse reports missing
    // required fields on stderr.
    if (size > INT_MAX || !message.ParsePartialFromArray(payload, static_cast<int>(size)) ||
        !message.IsInitialized()) {
        reporter_.log(VOICE_LOG_ERROR, "malformed %s message from the server", message.GetTypeName().c_str());
        return VOICE_ERR_PROTOCOL;
    }
    return VOICE_OK;
}

// The limit is logged in MiB: 128 << 20 shifted right by 20 gives 128.
unsigned Session::overLimit() {
    reporter_.log(VOICE_LOG_ERROR, "the server's channels and clients exceed %zu MiB",
                  ServerModel::kMaxStateBytes >> 20);
    return VOICE_ERR_PROTOCOL;
}

// The server answers a login it refuses with Reject only, and one it accepts
// with its state: the first such message means we are in.
void Session::accepted() {
    // This compares against the numeric order of the status codes, so repeated state messages
    // raise the event only once and never move an established connection back.
    if (reporter_.status() < VOICE_STATUS_ESTABLISHING) reporter_.setStatus(VOICE_STATUS_ESTABLISHING, VOICE_OK);
}

unsigned Session::handle(uint16_t type, const uint8_t* payload, std::size_t size) {
    switch (static_cast<MessageType>(type)) {
    case MessageType::Version: {
        pb::Version message;
        // Parsed only to validate it; a malformed Version is a protocol error.
        return parse(message, payload, size);
    }
    case MessageType::Reject: return onReject(payload, size);
    case MessageType::ServerSync: return onServerSync(payload, size);
    case MessageType::ChannelState: return onChannelState(payload, size);
    case MessageType::ChannelRemove: return onChannelRemove(payload, size);
    case MessageType::UserState: return onUserState(payload, size);
    case MessageType::UserRemove: return onUserRemove(payload, size);
    case MessageType::PermissionDenied: return onPermissionDenied(payload, size);
    case MessageType::CryptSetup: {
        pb::CryptSetup message;
        if (parse(message, payload, size) != VOICE_OK) return VOICE_ERR_PROTOCOL;
        accepted();
        // The raw payload goes to the UDP side, which reads the key material itself.
        if (voice_) voice_->udp().cryptSetup(payload, size);
        return VOICE_OK;
    }
    case MessageType::CodecVersion: {
        pb::CodecVersion message;
        if (parse(message, payload, size) != VOICE_OK) return VOICE_ERR_PROTOCOL;
        accepted();
        return VOICE_OK;
    }
    case MessageType::Ping: return onPing(payload, size);
    case MessageType::UDPTunnel:
        // A bad voice packet costs a moment of sound, never the connection.
        if (voice_) voice_->received(payload, size);
        return VOICE_OK;
    // Unknown or unused types are ignored, so a server that sends more kinds of messages keeps
    // working.
    default:
        // Messages this client has no use for.
        return VOICE_OK;
    }
}

unsigned Session::onPing(const uint8_t* payload, std::size_t size) {
    // A ping is only a measurement: a bad one costs nothing but itself.
    pb::Ping message;
    // Without voice_, or with a malformed ping, the answer is dropped silently and the connection
    // goes on.
    if (!voice_ || size > INT_MAX || !message.ParsePartialFromArray(payload, static_cast<int>(size)) ||
        !message.has_timestamp()) {
        return VOICE_OK;
    }
    const uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    // Our timestamps are milliseconds since the clock's epoch, so one in the future cannot be
    // ours. Example: sent at 1000 and received at 1042 gives a 42 ms round trip.
    if (message.timestamp() > now) return VOICE_OK;  // not one of ours
    CryptCounters serverCount;
    serverCount.good = message.good();
    serverCount.late = message.late();
    serverCount.lost = message.lost();
    serverCount.resync = message.resync();
    voice_->udp().tcpPingAnswered(static_cast<double>(now - message.timestamp()), serverCount);
    return VOICE_OK;
}

unsigned Session::onReject(const uint8_t* payload, std::size_t size) {
    pb::Reject message;
    if (parse(message, payload, size) != VOICE_OK) return VOICE_ERR_PROTOCOL;
    // The refusal's code is returned as this message's result, after the server's reason has been
    // logged.
    const unsigned code = rejectCode(message.type());
    reporter_.log(VOICE_LOG_WARNING, "login refused: %s (%s)", resultText(code), message.reason().c_str());
    return code;
}

unsigned Session::onServerSync(const uint8_t* payload, std::size_t size) {
    pb::ServerSync message;
    if (parse(message, payload, size) != VOICE_OK) return VOICE_ERR_PROTOCOL;
    // Without its own session number, the client could not recognise its own removal, so this
    // counts as a protocol error.
    if (!message.has_session()) return VOICE_ERR_PROTOCOL;
    accepted();
    model_.setOwnSession(message.session());
    if (voice_ && message.has_max_bandwidth()) voice_->setMaxBandwidth(message.max_bandwidth());
    // Set before the status event, so a channel or client that arrives after the event handler
    // runs counts as a live change.
    synced_ = true;
    reporter_.setStatus(VOICE_STATUS_ESTABLISHED, VOICE_OK);
    return VOICE_OK;
}

unsigned Session::onChannelState(const uint8_t* payload, std::size_t size) {
    pb::ChannelState message;
    if (parse(message, payload, size) != VOICE_OK || !message.has_channel_id()) return VOICE_ERR_PROTOCOL;
    accepted();
    const uint32_t id = message.channel_id();
    const uint32_t parent = message.parent();
    const bool isNew = model_.updateChannel(id, message.has_parent() ? &parent : nullptr,
                                            message.has_name() ? &message.name() : nullptr,
                                            message.has_description() ? &message.description() : nullptr);
    // Checked after the update, so the entry just added counts toward the limit.
    if (!model_.withinLimit()) return overLimit();
    // An update to a known channel changes the model but raises no event.
    if (!isNew) return VOICE_OK;
    // A new channel without a parent is reported under parent 0.
    const VoiceChannelId parentId = message.has_parent() ? toChannelId(parent) : 0;
    const VoiceEvents& events = reporter_.events();
    // Before the sync, a new channel belongs to the server's initial list; after it, the channel
    // was created live, which can also answer a pending CreateChannel request.
    if (!synced_) {
        if (events.onNewChannelEvent) events.onNewChannelEvent(reporter_.handler(), toChannelId(id), parentId);
        return VOICE_OK;
    }
    // Without a name field this passes "", which matches only a pending request for a channel
    // named "".
    model_.channelAppeared(message.name());
    if (events.onNewChannelCreatedEvent) {
        events.onNewChannelCreatedEvent(reporter_.handler(), toChannelId(id), parentId);
    }
    return VOICE_OK;
}

unsigned Session::onChannelRemove(const uint8_t* payload, std::size_t size) {
    pb::ChannelRemove message;
    if (parse(message, payload, size) != VOICE_OK) return VOICE_ERR_PROTOCOL;
    const VoiceEvents& events = reporter_.events();
    // An unknown id changes nothing and raises no event.
    if (model_.removeChannel(message.channel_id()) && events.onChannelDeleted) {
        events.onChannelDeleted(reporter_.handler(), toChannelId(message.channel_id()), 0, "server");
    }
    return VOICE_OK;
}

unsigned Session::onUserState(const uint8_t* payload, std::size_t size) {
    pb::UserState message;
    if (parse(message, payload, size) != VOICE_OK) return VOICE_ERR_PROTOCOL;
    // Client ids are 16-bit; Mumble reuses the lowest free session numbers,
    // so a larger one means a broken server.
    if (!message.has_session() || message.session() > 0xffff) return VOICE_ERR_PROTOCOL;
    accepted();
    const auto client = static_cast<VoiceClientId>(message.session());
    const uint32_t channel = message.channel_id();
    uint32_t oldChannel = 0;
    const bool isNew = model_.updateClient(client, message.has_name() ? &message.name() : nullptr,
                                           message.has_channel_id() ? &channel : nullptr, oldChannel);
    if (!model_.withinLimit()) return overLimit();
    const VoiceEvents& events = reporter_.events();
    // Clients from the initial dump raise nothing; a later new client is reported in its channel,
    // which is 0 when the message gives none.
    if (isNew) {
        if (synced_ && events.onNewClient) events.onNewClient(reporter_.handler(), client, toChannelId(channel));
        return VOICE_OK;
    }
    // A move is reported only when the message names a channel that differs from the old one.
    // Example: a client in 5 told to stay in 5 raises nothing.
    if (!message.has_channel_id() || channel == oldChannel) return VOICE_OK;
    model_.clientEntered(client, channel);
    if (events.onClientMoveEvent) {
        events.onClientMoveEvent(reporter_.handler(), client, toChannelId(oldChannel), toChannelId(channel));
    }
    return VOICE_OK;
}

unsigned Session::onUserRemove(const uint8_t* payload, std::size_t size) {
    pb::UserRemove message;
    if (parse(message, payload, size) != VOICE_OK) return VOICE_ERR_PROTOCOL;
    uint32_t own = 0;
    // Our own removal ends with VOICE_ERR_REMOVED and leaves the model untouched.
    if (model_.ownSession(own) && own == message.session()) {
        reporter_.log(VOICE_LOG_WARNING, "removed from the server: %s", message.reason().c_str());
        return VOICE_ERR_REMOVED;
    }
    uint32_t oldChannel = 0;
    const VoiceEvents& events = reporter_.events();
    // Another client's removal is reported as a move from its old channel to 0.
    if (model_.removeClient(message.session(), oldChannel) && events.onClientMoveEvent) {
        events.onClientMoveEvent(reporter_.handler(), static_cast<VoiceClientId>(message.session()),
                                 toChannelId(oldChannel), 0);
    }
    return VOICE_OK;
}

unsigned Session::onPermissionDenied(const uint8_t* payload, std::size_t size) {
    pb::PermissionDenied message;
    if (parse(message, payload, size) != VOICE_OK) return VOICE_ERR_PROTOCOL;
    const Denial what = denial(message);
    // Taking the code clears the pending slot, so a second denial of the same kind gets an empty
    // return code.
    const std::string returnCode = what.concernsRequest ? model_.takeReturnCode(what.request) : std::string();
    // The server's reason is preferred, with the refused name as the fallback.
    const std::string& extra = message.has_reason() ? message.reason() : message.name();
    const VoiceEvents& events = reporter_.events();
    if (events.onServerErrorEvent) {
        events.onServerErrorEvent(reporter_.handler(), resultText(what.code), what.code, returnCode.c_str(),
                                  extra.c_str());
    }
    // Once parsed, a denial is only reported: the handler returns VOICE_OK, so the connection goes
    // on.
    return VOICE_OK;
}

}  // namespace voicelib
