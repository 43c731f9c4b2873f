// The protocol logic against a scripted server: messages in, model and
// events out.
#include "session.h"

#include <gtest/gtest.h>

#include "event_log.h"
#include "frame.h"
#include "mumble_control.pb.h"

using namespace voicelib;
namespace pb = zelm::mumble;

namespace {

// The handler the reporter stamps on each event; lines() reads only this handler's events from the
// shared log.
constexpr VoiceHandlerId kHandler = 7;

class SessionTest : public ::testing::Test {
protected:
    // The event log is one shared instance, so each test starts from an empty log; otherwise
    // lines() would also see earlier tests' events.
    void SetUp() override { EventLog::instance().clear(); }

    // Serializes a message and hands its bytes to the session as one message of the given type;
    // returns the session's result code, 0 when it accepts the message.
    template <class Message>
    unsigned deliver(MessageType type, const Message& message) {
        const std::string bytes = message.SerializeAsString();
        return session.handle(static_cast<uint16_t>(type), reinterpret_cast<const uint8_t*>(bytes.data()),
                              bytes.size());
    }
    // Feeds bytes as they stand, for payloads that no valid message would serialize to.
    unsigned deliverRaw(MessageType type, const std::string& bytes) {
        return session.handle(static_cast<uint16_t>(type), reinterpret_cast<const uint8_t*>(bytes.data()),
                              bytes.size());
    }
    // A negative parent leaves the parent field unset, which the tests use for the root and for an
    // update that keeps a channel where it is.
    unsigned channel(uint32_t id, const char* name, int parent = -1) {
        pb::ChannelState message;
        message.set_channel_id(id);
        message.set_name(name);
        if (parent >= 0) message.set_parent(static_cast<uint32_t>(parent));
        return deliver(MessageType::ChannelState, message);
    }
    // A null name leaves the name unset, so the message only moves a user who is already known.
    unsigned user(uint32_t session, const char* name, uint32_t channel) {
        pb::UserState message;
        message.set_session(session);
        if (name) message.set_name(name);
        message.set_channel_id(channel);
        return deliver(MessageType::UserState, message);
    }
    // Tells the session its own session id; the tests expect this to move the status to
    // established.
    unsigned sync(uint32_t own) {
        pb::ServerSync message;
        message.set_session(own);
        return deliver(MessageType::ServerSync, message);
    }
    // The events, as "Kind a b c" lines, without log lines.
    static std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const RecordedEvent& e : EventLog::instance().of(kHandler)) {
            // Log lines are dropped so the expected lists hold only state events; the text is
            // appended only when it is not empty.
            if (e.kind == "LibraryLogMessage") continue;
            out.push_back(e.kind + " " + std::to_string(e.a) + " " + std::to_string(e.b) + " " +
                          std::to_string(e.c) + (e.text.empty() ? "" : " " + e.text));
        }
        return out;
    }

    // Members are built in declaration order, so the reporter and the model exist before the
    // session that is constructed with them.
    Reporter reporter{kHandler, EventLog::record()};
    ServerModel model;
    Session session{reporter, model};
};

}  // namespace

TEST_F(SessionTest, LoginSendsVersionThenAuthenticate) {
    // The login is a byte stream of framed messages. The reader splits it, and the callback
    // records each type but parses only the authenticate message.
    const std::string bytes = Session::loginMessages("Viper-UHF", "Zelm-Radio-Net-1word");
    FrameReader reader;
    std::vector<uint16_t> types;
    pb::Authenticate authenticate;
    reader.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                [&](uint16_t type, const uint8_t* p, std::size_t n) {
                    types.push_back(type);
                    if (type == static_cast<uint16_t>(MessageType::Authenticate)) {
                        authenticate.ParseFromArray(p, static_cast<int>(n));
                    }
                    return 0u;
                });
    // Version comes first and authenticate second, with nothing else in the login.
    EXPECT_EQ(types, (std::vector<uint16_t>{0, 2}));
    EXPECT_EQ(authenticate.username(), "Viper-UHF");
    EXPECT_EQ(authenticate.password(), "Zelm-Radio-Net-1word");
    EXPECT_TRUE(authenticate.opus());
}

TEST_F(SessionTest, ServerStateIsAnnouncedBeforeStatus4AndChangesAfter) {
    pb::Version version;
    version.set_version(0x010304);
    EXPECT_EQ(deliver(MessageType::Version, version), 0u);
    EXPECT_EQ(reporter.status(), VOICE_STATUS_DISCONNECTED) << "a version says nothing about the login";
    EXPECT_EQ(channel(0, "Root"), 0u);
    EXPECT_EQ(channel(3, "Lobby", 0), 0u);
    EXPECT_EQ(user(1, "Viper-UHF", 0), 0u);
    EXPECT_EQ(sync(1), 0u);
    EXPECT_EQ(reporter.status(), VOICE_STATUS_ESTABLISHED);
    EXPECT_EQ(channel(4, "243000", 0), 0u);
    EXPECT_EQ(channel(4, "243000"), 0u) << "an update is no new channel";
    EXPECT_EQ(user(2, "Cobra-UHF", 3), 0u);
    EXPECT_EQ(user(2, nullptr, 4), 0u);
    EXPECT_EQ(user(2, nullptr, 4), 0u) << "no move without a change";
    pb::ChannelRemove remove;
    remove.set_channel_id(3);
    EXPECT_EQ(deliver(MessageType::ChannelRemove, remove), 0u);
    pb::UserRemove gone;
    gone.set_session(2);
    EXPECT_EQ(deliver(MessageType::UserRemove, gone), 0u);
    // Channel ids in events are the server's ids plus one (0 to 1, 3 to 4, 4 to 5). Channels known
    // before the sync come as NewChannelEvent between status 3 and 4, and later ones come as
    // NewChannelCreatedEvent. The own user, session 1, gets no NewClient. Removing user 2 is
    // reported as a move from channel 5 to 0.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "ConnectStatusChanged 3 0 0",
                           "NewChannelEvent 1 0 0",
                           "NewChannelEvent 4 1 0",
                           "ConnectStatusChanged 4 0 0",
                           "NewChannelCreatedEvent 5 1 0",
                           "NewClient 2 4 0",
                           "ClientMoveEvent 2 4 5",
                           "ChannelDeleted 4 0 0 server",
                           "ClientMoveEvent 2 5 0",
                       }));
    std::string text;
    // The model is keyed by the server's ids, not the shifted event ids: channel 4 is found under
    // 4, and the removed channel 3 is gone.
    EXPECT_TRUE(model.channelText(4, VOICE_CHANNEL_NAME, text));
    EXPECT_EQ(text, "243000");
    EXPECT_FALSE(model.channelText(3, VOICE_CHANNEL_NAME, text));
    EXPECT_TRUE(model.clientName(1, text));
    EXPECT_EQ(text, "Viper-UHF");
    EXPECT_FALSE(model.hasClient(2));
}

TEST_F(SessionTest, LoginRefusalsEndTheConnectionWithTheirOwnCode) {
    struct Case {
        pb::Reject::RejectType type;
        unsigned code;
    } cases[] = {
        {pb::Reject::WrongServerPW, VOICE_ERR_WRONG_PASSWORD},  {pb::Reject::WrongUserPW, VOICE_ERR_WRONG_PASSWORD},
        {pb::Reject::UsernameInUse, VOICE_ERR_NAME_IN_USE},     {pb::Reject::InvalidUsername, VOICE_ERR_INVALID_NAME},
        {pb::Reject::ServerFull, VOICE_ERR_SERVER_FULL},        {pb::Reject::WrongVersion, VOICE_ERR_WRONG_VERSION},
        {pb::Reject::NoCertificate, VOICE_ERR_REJECTED},        {pb::Reject::None, VOICE_ERR_REJECTED},
    };
    // Each reject type gives the result code that ends the connection; NoCertificate and None both
    // give VOICE_ERR_REJECTED.
    for (const Case& c : cases) {
        pb::Reject reject;
        reject.set_type(c.type);
        EXPECT_EQ(deliver(MessageType::Reject, reject), c.code) << c.type;
    }
}

TEST_F(SessionTest, MalformedMessagesAreProtocolErrors) {
    pb::ChannelState noId;
    noId.set_name("x");
    pb::UserState bigSession;
    // A session id of 0x10000 does not fit in 16 bits, so the session refuses it.
    bigSession.set_session(0x10000);
    pb::ServerSync noSession;
    EXPECT_EQ(deliver(MessageType::ChannelState, noId), static_cast<unsigned>(VOICE_ERR_PROTOCOL));
    EXPECT_EQ(deliver(MessageType::UserState, bigSession), static_cast<unsigned>(VOICE_ERR_PROTOCOL));
    EXPECT_EQ(deliver(MessageType::ServerSync, noSession), static_cast<unsigned>(VOICE_ERR_PROTOCOL));
    EXPECT_EQ(deliverRaw(MessageType::ChannelState, "\xff\xff\xff"), static_cast<unsigned>(VOICE_ERR_PROTOCOL));
    EXPECT_EQ(deliverRaw(MessageType::Reject, "\x0a\x05" "ab"), static_cast<unsigned>(VOICE_ERR_PROTOCOL))
        << "a field longer than the message";
    EXPECT_EQ(deliverRaw(MessageType::ChannelRemove, ""), static_cast<unsigned>(VOICE_ERR_PROTOCOL))
        << "a required field missing";
    EXPECT_EQ(deliverRaw(static_cast<MessageType>(11), "\xff\xff"), 0u) << "messages we do not read are skipped";
}

TEST_F(SessionTest, OwnRemovalEndsTheConnection) {
    // The own session id comes from the sync; only a removal of that session is returned as
    // VOICE_ERR_REMOVED.
    sync(5);
    pb::UserRemove removal;
    removal.set_session(5);
    removal.set_reason("kicked");
    EXPECT_EQ(deliver(MessageType::UserRemove, removal), static_cast<unsigned>(VOICE_ERR_REMOVED));
}

TEST_F(SessionTest, DenialsCarryTheReturnCodeOfTheRequestTheyConcern) {
    channel(0, "Root");
    sync(1);
    struct Case {
        pb::PermissionDenied::DenyType type;
        uint32_t permission;
        Request pending;
        unsigned code;
        const char* returnCode;
    } cases[] = {
        {pb::PermissionDenied::MissingCertificate, 0, Request::CreateChannel, VOICE_ERR_MISSING_CERTIFICATE, "c1"},
        {pb::PermissionDenied::Permission, 0x400, Request::CreateChannel, VOICE_ERR_PERMISSION_DENIED, "c2"},
        {pb::PermissionDenied::Permission, 0x4, Request::MoveClient, VOICE_ERR_PERMISSION_DENIED, "m1"},
        {pb::PermissionDenied::ChannelName, 0, Request::CreateChannel, VOICE_ERR_CHANNEL_NAME_REFUSED, "c3"},
        {pb::PermissionDenied::TemporaryChannel, 0, Request::CreateChannel, VOICE_ERR_TEMPORARY_CHANNEL, "c4"},
        {pb::PermissionDenied::NestingLimit, 0, Request::CreateChannel, VOICE_ERR_NESTING_LIMIT, "c5"},
        {pb::PermissionDenied::ChannelFull, 0, Request::MoveClient, VOICE_ERR_CHANNEL_FULL, "m2"},
        {pb::PermissionDenied::H9K, 0, Request::MoveClient, VOICE_ERR_SERVER_DENIED, ""},
    };
    for (const Case& c : cases) {
        EventLog::instance().clear();
        // A case with an empty return code still leaves a request pending, under "unrelated". The
        // expected event carries no return code, so that denial does not take it.
        model.expect(c.pending, c.returnCode[0] ? c.returnCode : "unrelated", "243000", 1, 0);
        pb::PermissionDenied denied;
        denied.set_type(c.type);
        denied.set_permission(c.permission);
        // A denial does not end the connection: the result is 0, and the error goes out as a
        // ServerErrorEvent.
        EXPECT_EQ(deliver(MessageType::PermissionDenied, denied), 0u);
        EXPECT_EQ(lines(), (std::vector<std::string>{"ServerErrorEvent " + std::to_string(c.code) + " 0 0" +
                                                     (c.returnCode[0] ? std::string(" ") + c.returnCode : "")}))
            << c.type;
        // Clears whatever is still pending, so the next case starts without a request.
        model.takeReturnCode(c.pending);
    }
    // A return code is given once; an answered request has none left.
    model.expect(Request::CreateChannel, "c6", "243000", 0, 0);
    // This channel answers the pending create, which uses up its return code, so nothing is left
    // to take.
    channel(9, "243000", 0);
    EXPECT_EQ(model.takeReturnCode(Request::CreateChannel), "");
    model.expect(Request::MoveClient, "m3", "", 1, 9);
    // User 1 is first placed in channel 0, then arrives in channel 9, and that answers the pending
    // move.
    user(1, "Viper-UHF", 0);
    user(1, nullptr, 9);
    EXPECT_EQ(model.takeReturnCode(Request::MoveClient), "");
}
