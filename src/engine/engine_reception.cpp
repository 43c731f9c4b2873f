// Received voice as radio voice, the talkers of each radio, and the
// receiver cues. These run on the voice library's threads.
#include "settings/client_settings.h"
#include "engine/library_text.h"
#include "engine/voice_engine.h"
#include "radiofx/attenuation.h"
#include "radiofx/buffer_ops.h"
#include "simlink/morvane4.h"
#include "simlink/simulator_probe.h"

#include <chrono>
#include <cinttypes>
#include <unistd.h>
#include <wx/log.h>

namespace {

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

PeerData ToPeerData(const simlink::PeerEntry& entry) {
    return PeerData{entry.agl, entry.range, entry.flags};
}

}  // namespace

void CVoiceEngine::BuildHumAndHiss() {
    HumAndHiss tables = ::BuildHumAndHiss(settings_.humLevelDb, settings_.hissLevelDb);  // allocates: no lock
    // Settings are final here: the overdrive's tables are made now (no
    // lock: they have their own), not by the first received block.
    PrepareOverdrive(settings_.fuzzCount);
    std::lock_guard<std::mutex> lock(voiceLock);
    fx.tables.SetHumAndHiss(std::move(tables));
}

bool CVoiceEngine::IsSimulatorActive() const {
    return simlink::IsSimulatorRunning() && settings_.in3DWorld;
}

int32_t CVoiceEngine::CalculateAttenuation(VoiceHandlerId handlerId, VoiceClientId clientId) {
    LibraryText nickname;
    if (voice_getClientVariableAsString(handlerId, clientId, VOICE_CLIENT_NICKNAME, nickname.out()) != VOICE_OK) {
        wxLogMessage("CalculateAttenuation: failed to get name for ID(%" PRIu64 ")", static_cast<uint64_t>(clientId));
        return -40;
    }
    AttenuationQuery query;
    query.clientId = clientId;
    query.nameKnown = true;
    simlink::PeerFound found;
    query.peerFound = link_.FindPeer(nickname.get(), &found);
    if (query.peerFound) {
        query.peer = ToPeerData(found.peer);
        query.own = ToPeerData(found.own);
    }
    query.radio = RadioOfHandler(handlerId);
    query.outsidersMode = settings_.outsidersMode;
    const Attenuation result = ::CalculateAttenuation(query, fx.vhfModel, fx.uhfModel);
    // Every block asks: the line is logged when a transmission begins and
    // when the talker's attenuation changes, not a hundred times a second.
    if (query.radio >= 0) {
        const uint32_t logged = (uint32_t{clientId} << 8) | static_cast<uint8_t>(result.att + 64);
        if (attenuationLogged_[query.radio][clientId % kAttenuationSlots].exchange(logged) != logged)
            wxLogMessage("%s", result.logLine);
    }
    return result.att;
}

void CVoiceEngine::ProcessPlaybackVoice(VoiceHandlerId handlerId, VoiceClientId clientId, short* samples,
                                        int count) {
    // Outside the 3D world voice stays as it came, bit for bit.
    if (!IsSimulatorActive())
        return;
    const int radio = RadioOfHandler(handlerId);
    if (radio < 0)
        return;
    const int32_t attenuation = CalculateAttenuation(handlerId, clientId);  // logs: before the lock
    const ReceiveSettings receive{settings_.loudness, settings_.noEffects, settings_.hoppingNoise, settings_.selfBlock,
                                  settings_.fuzzCount};
    TalkersLeft left;
    {
        std::lock_guard<std::mutex> lock(voiceLock);
        left = fx.ProcessReceivedVoice(
            ReceivedBlock{radio, clientId, ownClientId[radio], attenuation, NowMs(), samples, count}, receive);
    }
    for (int i = 0; i < left.silentCount; ++i)
        wxLogMessage("ProcessPlaybackVoice: client ID(%u) gave no voice for %d ms on %s, no longer a talker",
                     static_cast<unsigned>(left.silent[i]), static_cast<int>(TalkersMap::SILENT_MS),
                     RadioLabel(radio));
    if (left.outOfReach)
        wxLogMessage("ProcessPlaybackVoice: client ID(%u) out of reach on %s, no longer a talker",
                     static_cast<unsigned>(clientId), RadioLabel(radio));
}

void CVoiceEngine::ProcessTalkStatus(VoiceHandlerId handlerId, int status, int isReceivedWhisper,
                                     VoiceClientId clientId) {
    const int radio = RadioOfHandler(handlerId);
    if (radio < 0)
        return;
    LibraryText nickname;
    if (voice_getClientVariableAsString(handlerId, clientId, VOICE_CLIENT_NICKNAME, nickname.out()) != VOICE_OK) {
        std::lock_guard<std::mutex> lock(voiceLock);
        fx.talkers[radio].RemoveTalker(clientId);
        return;
    }
    const char* label = RadioLabel(radio);
    const char whisper = isReceivedWhisper ? 'y' : 'n';
    const bool listening = settings_.halfDuplex || settings_.in3DWorld;
    const bool own = clientId == ownClientId[radio];

    attenuationLogged_[radio][clientId % kAttenuationSlots] = 0;  // a new transmission logs afresh
    if (status == 1) {
        int before;
        {
            std::lock_guard<std::mutex> lock(voiceLock);
            before = fx.talkers[radio].Count();
        }
        wxLogMessage("Client \"%s\" starts talking on %s. Whisper(%c), talkers count(%d)", nickname.get(), label,
                     whisper, before);
        if (!listening)
            return;
        if (!own && IsSimulatorActive() && CalculateAttenuation(handlerId, clientId) <= -35)
            return;  // out of reach: no carrier, no click
        {
            std::lock_guard<std::mutex> lock(voiceLock);
            fx.talkers[radio].AddTalker(clientId, NowMs());
        }
        // Cues play outside the lock.
        if (!own && !muted[radio])
            PlayTalkStartCue(radio);
    } else if (status == 0) {
        int removed, left;
        {
            std::lock_guard<std::mutex> lock(voiceLock);
            removed = fx.talkers[radio].RemoveTalker(clientId);
            left = fx.talkers[radio].Count();
        }
        if (removed == 1 && !own && !muted[radio])
            PlayTalkEndCue(radio);
        wxLogMessage("Client \"%s\" stops talking on %s. Whisper(%c), talkers count(%d)", nickname.get(), label,
                     whisper, left);
    } else {
        wxLogMessage("Client \"%s\" not STOP/START, status (%d) on %s. Whisper(%c)", nickname.get(), status, label,
                     whisper);
    }
}

void CVoiceEngine::PlayTalkStartCue(int radio) {
    // Not waited for: talk events come on the connection's own thread, and
    // voice that arrived while it waited would be dropped as too late.
    PlayCue(radio, micInSound, VOICE_SOUND_ASYNC);
}

void CVoiceEngine::PlayTalkEndCue(int radio) {
    PlayCue(radio, micOutSound, VOICE_SOUND_ASYNC);
}

void CVoiceEngine::PlayCue(int radio, const std::string& path, int flags) {
    if (!RadioConnected(radio))
        return;
    {
        // A transmitting radio gives no receiver cue.
        std::lock_guard<std::mutex> lock(voiceLock);
        if (fx.talkers[radio].IsTalking(ownClientId[radio]))
            return;
    }
    if (::access(path.c_str(), R_OK) != 0)
        return;  // no cue file: the cue is silent
    if (settings_.halfDuplex || settings_.in3DWorld)
        voice_playSoundFile(path.c_str(), flags | EarFlags(radio));
}

int CVoiceEngine::EarFlags(int radio) const {
    const int32_t ear = settings_.radioEar[radio];
    return ear == EarLeft ? VOICE_SOUND_LEFT : ear == EarRight ? VOICE_SOUND_RIGHT : 0;
}
