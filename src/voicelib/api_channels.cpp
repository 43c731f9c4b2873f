// The C interface: channels, clients and the own client's settings.

#include <limits>

#include "mumble_control.pb.h"
#include "registry.h"
#include "session.h"

using namespace voicelib;

namespace {

// The server's id of one of our channel ids; false for 0 and ids no server
// channel can have.
bool serverChannelId(VoiceChannelId channel, uint32_t& serverId) {
    // Our channel ids are server ids plus one, so 0 names no server channel: id 5 gives server id
    // 4. Zero is tested first, so channel - 1 never starts from zero, and ids whose server id
    // would not fit in 32 bits are refused.
    if (channel == 0 || channel - 1 > std::numeric_limits<uint32_t>::max()) return false;
    serverId = static_cast<uint32_t>(channel - 1);
    return true;
}

// Only name, topic and description are text properties; anything else gives
// VOICE_ERR_INVALID_PROPERTY.
bool isTextProperty(std::size_t property) {
    return property == VOICE_CHANNEL_NAME || property == VOICE_CHANNEL_TOPIC ||
           property == VOICE_CHANNEL_DESCRIPTION;
}

bool isFlagProperty(std::size_t property) {
    return property == VOICE_CHANNEL_PERMANENT || property == VOICE_CHANNEL_SEMI_PERMANENT;
}

}  // namespace

extern "C" {

unsigned voice_getChannelVariableAsString(VoiceHandlerId handler, VoiceChannelId channel, std::size_t property,
                                          char** result) {
    // A null result pointer is refused before the handler is looked up.
    if (!result) return VOICE_ERR_INVALID_ARGUMENT;
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        if (!isTextProperty(property)) return VOICE_ERR_INVALID_PROPERTY;
        std::string text;
        uint32_t serverId = 0;
        // Channel 0 reads the draft of the channel being built rather than any server channel.
        if (channel == 0) {
            connection.model().draftText(property, text);
        } else if (!serverChannelId(channel, serverId) || !connection.model().channelText(serverId, property, text)) {
            return VOICE_ERR_INVALID_CHANNEL;
        }
        return giveText(text, result);
    });
}

unsigned voice_setChannelVariableAsString(VoiceHandlerId handler, VoiceChannelId channel, std::size_t property,
                                          const char* value) {
    if (!value) return VOICE_ERR_INVALID_ARGUMENT;
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        if (!isTextProperty(property)) return VOICE_ERR_INVALID_PROPERTY;
        // Only the draft (channel 0) can be written; existing channels are read-only here.
        if (channel != 0) return VOICE_ERR_READ_ONLY;
        connection.model().setDraftText(property, value);
        return VOICE_OK;
    });
}

unsigned voice_setChannelVariableAsInt(VoiceHandlerId handler, VoiceChannelId channel, std::size_t property,
                                       int value) {
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        if (!isFlagProperty(property)) return VOICE_ERR_INVALID_PROPERTY;
        if (channel != 0) return VOICE_ERR_READ_ONLY;
        // The flags take exactly 0 or 1; any other value is refused before the draft changes.
        if (value != 0 && value != 1) return VOICE_ERR_INVALID_ARGUMENT;
        connection.model().setDraftFlag(property, value);
        return VOICE_OK;
    });
}

unsigned voice_flushChannelCreation(VoiceHandlerId handler, VoiceChannelId parent, const char* returnCode) {
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        const unsigned ready = connection.readiness();
        // Nothing is checked or sent until the connection reports itself ready.
        if (ready != VOICE_OK) return ready;
        ServerModel& model = connection.model();
        std::string name;
        model.draftText(VOICE_CHANNEL_NAME, name);
        // A draft without a name cannot be created; the draft is kept for further setting.
        if (name.empty()) return VOICE_ERR_CHANNEL_INCOMPLETE;
        uint32_t serverParent = 0;  // parent 0: top level, under the root
        // A non-zero parent must map to a server id and be a channel the model knows.
        if (parent != 0 && (!serverChannelId(parent, serverParent) || !model.hasChannel(serverParent))) {
            return VOICE_ERR_INVALID_CHANNEL;
        }
        // Taken only after every check has passed, so an early return leaves the draft as it was.
        const ChannelDraft draft = model.takeDraft();
        zelm::mumble::ChannelState message;
        message.set_parent(serverParent);
        message.set_name(draft.name);
        message.set_description(draft.description);
        // The channel is temporary unless either the permanent or the semi-permanent flag is set.
        message.set_temporary(draft.permanent == 0 && draft.semiPermanent == 0);
        // The request is recorded with its return code, empty when none is given, before the
        // message goes out.
        model.expect(Request::CreateChannel, returnCode ? returnCode : "", draft.name, 0, 0);
        return connection.send(MessageType::ChannelState, message.SerializeAsString());
    });
}

unsigned voice_requestClientMove(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId channel,
                                 const char*, const char* returnCode) {
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        const unsigned ready = connection.readiness();
        if (ready != VOICE_OK) return ready;
        ServerModel& model = connection.model();
        if (!model.hasClient(client)) return VOICE_ERR_INVALID_CLIENT;
        uint32_t serverId = 0;
        // Channel 0 fails serverChannelId, so a move always needs a real channel.
        if (!serverChannelId(channel, serverId) || !model.hasChannel(serverId)) return VOICE_ERR_INVALID_CHANNEL;
        zelm::mumble::UserState message;
        message.set_session(client);
        message.set_channel_id(serverId);
        model.expect(Request::MoveClient, returnCode ? returnCode : "", std::string(), client, serverId);
        return connection.send(MessageType::UserState, message.SerializeAsString());
    });
}

unsigned voice_getChannelOfClient(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId* result) {
    if (!result) return VOICE_ERR_INVALID_ARGUMENT;
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        uint32_t channel = 0;
        // An unknown client gives VOICE_ERR_INVALID_CLIENT and leaves *result untouched.
        if (!connection.model().clientChannel(client, channel)) return VOICE_ERR_INVALID_CLIENT;
        *result = toChannelId(channel);
        return VOICE_OK;
    });
}

unsigned voice_getClientVariableAsString(VoiceHandlerId handler, VoiceClientId client, std::size_t property,
                                         char** result) {
    if (!result) return VOICE_ERR_INVALID_ARGUMENT;
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        // The nickname is the only client text property that can be read.
        if (property != VOICE_CLIENT_NICKNAME) return VOICE_ERR_INVALID_PROPERTY;
        std::string name;
        if (!connection.model().clientName(client, name)) return VOICE_ERR_INVALID_CLIENT;
        return giveText(name, result);
    });
}

unsigned voice_setClientSelfVariableAsInt(VoiceHandlerId handler, std::size_t property, int value) {
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        // The nickname is reported as read-only, apart from other unknown properties; only
        // input-deactivated can be set, to 0 or 1.
        if (property == VOICE_CLIENT_NICKNAME) return VOICE_ERR_READ_ONLY;
        if (property != VOICE_CLIENT_INPUT_DEACTIVATED) return VOICE_ERR_INVALID_PROPERTY;
        if (value != 0 && value != 1) return VOICE_ERR_INVALID_ARGUMENT;
        connection.model().setInputDeactivated(value == 1);
        return VOICE_OK;
    });
}

unsigned voice_flushClientSelfUpdates(VoiceHandlerId handler, const char*) {
    return withConnection(handler, [](Connection& connection) -> unsigned {
        bool inputDeactivated = true;
        // The transmitter follows the flushed value even when flushSelf reports no change.
        const bool changed = connection.model().flushSelf(inputDeactivated);
        connection.audio().transmitter().setInputActive(!inputDeactivated);
        return changed ? VOICE_OK : VOICE_OK_NO_CHANGE;
    });
}

}  // extern "C"
