// After a connection ends by itself: the window told at once, the radio
// cleaned up, and the radios brought back on their frequencies.
#include "settings/client_settings.h"
#include "engine/connection_end.h"
#include "engine/connection_status.h"
#include "engine/engine_view.h"
#include "engine/retry_delay.h"
#include "engine/voice_engine.h"
#include "sidetone/sidetone.h"

#include <unistd.h>
#include <wx/log.h>

void CVoiceEngine::FollowConnections() {
    FollowSound();
    FollowLosses();
    FollowConnect();
    FollowJoins();
    ShowConnection();
    view_.RunConnectionTimer(TimerWanted());
}

void CVoiceEngine::FollowSound() {
    if (SoundWorks() == soundShown_)
        return;
    soundShown_ = !soundShown_;
    wxLogMessage(soundShown_ ? "FollowConnections: sound works again" : "FollowConnections: no sound device works");
    // A sound server that came back has new monitors to find.
    if (soundShown_ && sidetone.load() && AnyRadioConnected())
        PrepareSidetone(playbackName_.c_str());
}

void CVoiceEngine::FollowLosses() {
    bool lost = false, heals = true;
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        if (!links[radio].TakeLoss())
            continue;
        lost = true;
        const ConnectionEnd end = DescribeConnectionEnd(links[radio].Error());
        heals = heals && end.healsByWaiting;
        wxLogMessage("FollowConnections: %s connection lost: %s", RadioLabel(radio), end.text.c_str());
        ForgetRadio(radio);
        if (radio == connecting_) {
            connecting_ = -1;  // it came up and went: the reconnection starts over
            waitingForStop_ = false;
        }
    }
    if (!lost)
        return;
    if (!AnyRadioConnected()) {
        if (SidetoneReady())
            sidetone.load()->Quiet();
        view_.EnableDeviceLists(true);
    }
    if (::access(linkLostSound.c_str(), R_OK) == 0)
        voice_playSoundFile(linkLostSound.c_str(), VOICE_SOUND_ASYNC);
    if (!heals) {
        keepConnected_ = false;  // kicked or banned: coming back cannot help
        refusedLogin_ = LoginKey();
    }
    restoring_ = true;  // the lost radios come back with their volumes
    // A connect under way goes on; the lost radios follow it.
    if (connecting_ < 0)
        PlanReconnection(heals);
}

void CVoiceEngine::ForgetRadio(int radio) {
    // Whoever held it lets go: a holder still held keys the radio again
    // once it is back, as a new press.
    holders_[radio].Clear();
    PushTalk(false, radio);
    {
        std::lock_guard<std::mutex> lock(voiceLock);
        channelMap[radio].clear();
        fx.talkers[radio].Clear();
    }
    currentChannel[radio] = 0;
    ownClientId[radio] = 0;
}

void CVoiceEngine::PlanReconnection(bool heals) {
    // The simulator's wish stands until it lets go; the player's first
    // connect is not retried, a lost one is when the settings say so.
    const bool wanted = heals && (simulatorWish_ || (settings_.reconnect && keepConnected_));
    if (!wanted) {
        view_.RunConnectionTimer(TimerWanted());
        return;
    }
    const int64_t delay = RetryDelayMs(retryAttempt_++, randomSpread());
    retryAt_ = nowMs() + delay;
    for (int radio = 0; radio < RADIO_COUNT; ++radio)
        links[radio].WaitToRetry();
    wxLogMessage("PlanReconnection: next attempt in %d ms", static_cast<int>(delay));
    view_.RunConnectionTimer(true);
}

void CVoiceEngine::Tick() {
    const int64_t now = nowMs();
    EnforceTransmitLimit(now);
    FollowConnect();  // a connect that took too long is given up
    FollowJoins();    // and so is a channel that never came
    if (budgetWaitUntil_ >= 0 && now >= budgetWaitUntil_) {
        budgetWaitUntil_ = -1;
        ConnectToHost(playbackName_.c_str(), asker_);
    } else if (retryAt_ >= 0 && now >= retryAt_) {
        retryAt_ = -1;
        wxLogMessage("Tick: reconnecting");
        restoring_ = true;
        ConnectToHost(playbackName_.c_str(), ConnectAsker::Reconnection);
    }
    ShowConnection();
    view_.RunConnectionTimer(TimerWanted());
}

ConnectionPicture CVoiceEngine::Picture() const {
    ConnectionPicture picture;
    LinkSnapshot snapshots[RADIO_COUNT];
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        snapshots[radio] = {links[radio].State(), links[radio].Error()};
        // A connect that waits for the radio's last connection to end is
        // under way all the same.
        if (radio == connecting_ && waitingForStop_)
            snapshots[radio].state = LinkState::Connecting;
        picture.radioUp[radio] = snapshots[radio].state == LinkState::Established;
        picture.transmitting[radio] = pushTalkPressed[radio];
    }
    const int64_t now = nowMs();
    picture.busy = ConnectionBusy();
    picture.status = ConnectionStatusText(snapshots, retryAt_ >= 0 ? std::max<int64_t>(0, retryAt_ - now) : -1,
                                          budgetWaitUntil_ >= 0 ? std::max<int64_t>(0, budgetWaitUntil_ - now) : -1,
                                          SoundWorks());
    return picture;
}

void CVoiceEngine::SoundStatusChanged(bool working) {
    soundServerUp_ = working;
    view_.ConnectionChanged();
}

bool CVoiceEngine::SoundWorks() const {
    bool opened = true;
    for (int radio = 0; radio < RADIO_COUNT; ++radio)
        opened = opened && (handler[radio] == NO_HANDLER || playbackOpen_[radio]);
    return soundServerUp_ && opened;
}

void CVoiceEngine::ShowConnection() {
    view_.ShowConnection(Picture());
}

std::string CVoiceEngine::LoginKey() const {
    return std::string(settings_.loginServer) + '\n' + std::to_string(settings_.serverPort) + '\n' +
           settings_.loginNick + '\n' + settings_.loginWord;
}
