// Frequency channels: a frequency is the channel named by its text. Tuning
// moves the radio's connection there, creating the channel when it is new.
#include "engine/engine_view.h"
#include "engine/voice_engine.h"

#include <cinttypes>
#include <wx/log.h>

namespace {

const int64_t kCreateMs = 5000;  // the server's announcement of a channel we made
const int64_t kSettleMs = 200;   // then the server's move of the channel's creator

}  // namespace

void CVoiceEngine::JoinNewChannel(const char* frequency, int radio) {
    if (!RadioConnected(radio)) {
        // A radio on its way up (connecting, or back after a loss) is tuned
        // as it comes up, as the window shows it.
        if (ConnectionBusy()) {
            frequency_[radio] = frequency ? frequency : "";
            wxLogMessage("JoinNewChannel: %s on radio[%d] once it is connected", frequency_[radio].c_str(), radio);
        }
        return;
    }
    frequency_[radio] = frequency ? frequency : "";
    // Its channel is on the way: the simulator asks again at every tick
    // until it is there.
    const PendingJoin pending = links[radio].Join();
    if (pending.step != JoinStep::None && pending.channel == frequency_[radio])
        return;
    VoiceChannelId id = GetChannelID(frequency, radio);
    wxLogMessage("JoinNewChannel: %s on radio[%d] initially using ChID[%" PRIu64 "]", frequency, radio, id);
    links[radio].EndJoin();
    if (id != 0) {
        if (id == currentChannel[radio])
            wxLogMessage("JoinNewChannel: channel %" PRIu64 " already in use for radio(%d) so no need to ask to join",
                         id, radio);
        else
            JoinChannel(id, radio);
        return;
    }
    // The server moves the creator into the channel it made: no move
    // request. Its announcement is followed (FollowJoins), not waited for;
    // one that never comes (the request failed, or went unanswered) is
    // given up after the same time.
    createChannel(radio, frequency);
    links[radio].AwaitChannel(frequency_[radio], nowMs() + kCreateMs);
    FollowJoin(radio);  // announced already
    view_.RunConnectionTimer(TimerWanted());
}

void CVoiceEngine::FollowJoins() {
    for (int radio = 0; radio < RADIO_COUNT; ++radio)
        FollowJoin(radio);
}

void CVoiceEngine::FollowJoin(int radio) {
    PendingJoin join = links[radio].Join();
    if (join.step == JoinStep::None)
        return;
    const int64_t now = nowMs();
    if (join.step == JoinStep::Creating) {
        const VoiceChannelId id = GetChannelID(join.channel.c_str(), radio);
        if (id == 0) {
            if (now < join.deadline)
                return;
            wxLogMessage("JoinNewChannel: GetChannelID loop timeout for %s on radio[%d]", join.channel.c_str(), radio);
            currentChannel[radio] = 0;
            links[radio].EndJoin();
            return;
        }
        currentChannel[radio] = id;
        links[radio].Settle(id, now + kSettleMs);
        join.id = id;
        join.deadline = now + kSettleMs;
    }
    // Two stations that create the same frequency at once: the server makes
    // one channel and refuses the other, whose maker stays where it was.
    // Whoever is not in the channel by now is moved there.
    VoiceChannelId where = 0;
    if (voice_getChannelOfClient(handler[radio], ownClientId[radio], &where) == VOICE_OK && where == join.id) {
        links[radio].EndJoin();
        return;
    }
    if (now < join.deadline)
        return;
    links[radio].EndJoin();
    wxLogMessage("JoinNewChannel: radio[%d] is not in the channel made for %s; moving there", radio,
                 join.channel.c_str());
    JoinChannel(join.id, radio);
}

bool CVoiceEngine::AnyJoinPending() const {
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        if (links[radio].Join().step != JoinStep::None)
            return true;
    }
    return false;
}

void CVoiceEngine::ClientMoved(VoiceHandlerId handlerId, VoiceClientId client, VoiceChannelId channel) {
    const int radio = RadioOfHandler(handlerId);
    if (radio >= 0 && client == ownClientId[radio] && links[radio].MovedInto(channel))
        view_.ConnectionChanged();
}

VoiceChannelId CVoiceEngine::GetChannelID(const char* name, int radio) {
    std::lock_guard<std::mutex> lock(voiceLock);
    auto found = channelMap[radio].find(name ? name : "");
    return found == channelMap[radio].end() ? 0 : found->second;
}

void CVoiceEngine::createChannel(int radio, const char* name) {
    const VoiceHandlerId id = handler[radio];
    unsigned result = voice_setChannelVariableAsString(id, 0, VOICE_CHANNEL_NAME, name);
    if (result == VOICE_OK)
        result = voice_setChannelVariableAsString(id, 0, VOICE_CHANNEL_TOPIC, "N/A");
    if (result == VOICE_OK)
        result = voice_setChannelVariableAsString(id, 0, VOICE_CHANNEL_DESCRIPTION, "N/A");
    if (result == VOICE_OK)
        result = voice_setChannelVariableAsInt(id, 0, VOICE_CHANNEL_PERMANENT, 0);
    if (result == VOICE_OK)
        result = voice_setChannelVariableAsInt(id, 0, VOICE_CHANNEL_SEMI_PERMANENT, 0);
    if (result == VOICE_OK)
        result = voice_flushChannelCreation(id, 0, nullptr);
    if (result != VOICE_OK) {
        wxLogMessage("\nError creating channel: radio[%d], chan: (%s), error: %u\n", radio, name, result);
        return;
    }
    wxLogMessage("createChannel request sent for %s on radio[%d]", name, radio);
    std::lock_guard<std::mutex> lock(voiceLock);
    fx.talkers[radio].Clear();
}

bool CVoiceEngine::JoinChannel(VoiceChannelId id, int radio) {
    wxLogMessage("JoinChannel[%d](cd: %" PRIu64 ", r: %d)", joinCounter, id, radio);
    ++joinCounter;
    const wxString returnCode = wxString::Format("JoinChannel[%d](cd: %" PRIu64 ", r: %d)", joinCounter, id, radio);
    ++joinCounter;
    currentChannel[radio] = id;

    VoiceClientId self = 0;
    unsigned result = voice_getClientID(handler[radio], &self);
    if (result != VOICE_OK) {
        wxLogMessage("Error querying own client ID: %u", result);
        return false;
    }
    result = voice_requestClientMove(handler[radio], self, id, "", returnCode.utf8_str());
    if (result != VOICE_OK) {
        wxLogMessage("\nError moving client into channel channel: %u", result);
        return false;
    }
    wxLogMessage("\nJoinChannel: moving radio[%d]into channel[%" PRIu64 "]", radio, id);
    std::lock_guard<std::mutex> lock(voiceLock);
    fx.talkers[radio].Clear();
    return true;
}

void CVoiceEngine::SetChannelName(VoiceHandlerId handlerId, VoiceChannelId id, const char* name) {
    const int radio = RadioOfHandler(handlerId);
    if (radio < 0) {
        wxLogMessage("SetChannelName: can't map handlerID(%" PRIu64 "), but chanID was %" PRIu64 "!", handlerId, id);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(voiceLock);
        channelMap[radio][name] = id;
    }
    // The channel a join waits for: the GUI thread follows it at once.
    if (links[radio].ChannelAnnounced(name))
        view_.ConnectionChanged();
}

void CVoiceEngine::ClearChannelName(VoiceHandlerId handlerId, VoiceChannelId id) {
    const int radio = RadioOfHandler(handlerId);
    if (radio < 0) {
        wxLogMessage("ClearChannelName: can't map handlerID(%" PRIu64 "), but chanID was %" PRIu64 "!", handlerId,
                     id);
        return;
    }
    WipeChannelName(radio, id);
}

void CVoiceEngine::WipeChannelName(int radio, VoiceChannelId id) {
    std::string removed;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(voiceLock);
        auto& map = channelMap[radio];
        for (auto entry = map.begin(); entry != map.end(); ++entry) {
            if (entry->second == id) {
                removed = entry->first;
                found = true;
                map.erase(entry);
                break;
            }
        }
    }
    // Logged outside the lock: the log must never hold up voice processing.
    if (found)
        wxLogMessage("CVoiceEngine::WipeChannelName removing Channel Map[%d][%s] - %" PRIu64, radio,
                     removed.c_str(), id);
}
