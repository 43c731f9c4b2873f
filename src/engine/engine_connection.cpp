// The three radio connections: made one after another, followed through the
// library's connect-status events, and taken down together.
#include "settings/client_settings.h"
#include "engine/connection_end.h"
#include "engine/engine_view.h"
#include "engine/library_text.h"
#include "engine/voice_engine.h"
#include "engine/volume_text.h"
#include "sidetone/sidetone.h"

#include <cinttypes>
#include <string>
#include <wx/log.h>
#include <wx/string.h>

namespace {

const char* const kGuardFrequency = "243000";
const int64_t kConnectTimeoutMs = 20000;  // per radio, from the start to the login's end

}  // namespace

bool CVoiceEngine::ConnectToHost(const char* playbackDeviceName, ConnectAsker asker) {
    wxLogMessage("ConnectToHost: host: %s, nick: %s", settings_.loginServer, settings_.loginNick);
    // A loss reported before this connect is followed first: its radio
    // forgets its channels before it comes back.
    FollowLosses();
    playbackName_ = playbackDeviceName ? playbackDeviceName : "";
    if (asker == ConnectAsker::Simulator && LoginRefused()) {
        wxLogMessage("ConnectToHost: this login was refused; not trying it again");
        return false;
    }
    if (asker != ConnectAsker::Reconnection) {
        simulatorWish_ = asker == ConnectAsker::Simulator;
        asker_ = asker;
    }
    // A connect the player asks for listens on GUARD.
    if (asker == ConnectAsker::Player && frequency_[2].empty())
        frequency_[2] = kGuardFrequency;
    if (connecting_ >= 0)
        return true;  // under way: it goes on
    int needed = 0;
    for (int radio = 0; radio < RADIO_COUNT; ++radio)
        needed += RadioConnected(radio) ? 0 : 1;
    const int64_t now = nowMs();
    const int64_t wait = budget_.WaitBefore(settings_.loginServer, needed, settings_.connectionLimit, now);
    if (wait > 0) {
        if (budgetWaitUntil_ < 0)
            wxLogMessage("ConnectToHost: waiting %d s: server connection limit", static_cast<int>((wait + 999) / 1000));
        budgetWaitUntil_ = now + wait;
        ShowConnection();
        view_.RunConnectionTimer(true);
        return false;
    }
    budgetWaitUntil_ = -1;
    retryAt_ = -1;
    connectFailed_ = false;
    const bool started = ConnectNextRadio();
    ShowConnection();
    view_.RunConnectionTimer(TimerWanted());
    return started;
}

bool CVoiceEngine::ConnectNextRadio() {
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        if (!RadioConnected(radio))
            return StartRadio(radio);
    }
    ConnectionComplete();
    return true;
}

bool CVoiceEngine::StartRadio(int radio) {
    // The library takes no new connection before the last one has ended:
    // the connect follows that end's event.
    if (links[radio].Stopping()) {
        if (!waitingForStop_)
            wxLogMessage("ConnectToServer: radio[%d] waits for the end of its last connection", radio);
        waitingForStop_ = true;
        if (connecting_ != radio)
            connectDeadline_ = nowMs() + kConnectTimeoutMs;
        connecting_ = radio;
        return true;
    }
    waitingForStop_ = false;
    const std::string nickname = std::string(settings_.loginNick) + RadioSuffix(radio);
    const char* host = settings_.loginServer;
    const int port = settings_.serverPort + radio;
    if (handler[radio] == NO_HANDLER) {
        PrepareHandler(radio);
        wxLogMessage("ConnectToServer: allocated new server handle ID[%d] %" PRIu64, radio, handler[radio].load());
    }
    wxLogMessage("ConnectToServer: radio[%d] handle ID %" PRIu64 " host %s nickname %s port %d", radio,
                 handler[radio].load(), host, nickname.c_str(), port);

    // Trusted on first use: a server met before must show the same certificate.
    const ServerPin pin = knownServers.Look(host, port);
    if (pin.kind == ServerPin::Kind::Unusable) {
        wxLogMessage("ConnectToServer: radio[%d] not connecting: %s", radio, pin.problem.c_str());
        knownServersProblem_ = pin.problem;
        links[radio].Fail(KNOWN_SERVERS_UNUSABLE);
        ConnectFailed(radio, KNOWN_SERVERS_UNUSABLE);
        return false;
    }
    // Unchecked, an impostor would be given the code word.
    const unsigned pinned = voice_expectServerFingerprint(handler[radio], pin.fingerprint.c_str());
    if (pinned != VOICE_OK) {
        wxLogMessage("ConnectToServer: radio[%d] not connecting: cannot check the server's certificate", radio);
        links[radio].Fail(pinned);
        ConnectFailed(radio, pinned);
        return false;
    }

    const char* transport = settings_.voiceOverUdp ? "auto" : "tcp";
    if (voice_setConnectionConfigValue(handler[radio], "voice_transport", transport) != VOICE_OK)
        wxLogMessage("ConnectToServer: radio[%d] cannot set the voice transport", radio);
    else
        wxLogMessage("ConnectToServer: radio[%d] voice transport %s", radio, transport);

    std::string password = serverPasswordPrefix + settings_.loginWord;
    // The number this connect will have: its events bring it back.
    unsigned latest = 0;
    if (voice_getConnectionNumber(handler[radio], &latest) != VOICE_OK)
        wxLogMessage("ConnectToServer: radio[%d] cannot tell its connections apart", radio);
    links[radio].StartConnecting(latest + 1);
    budget_.Spend(host, nowMs());
    const unsigned result = voice_startConnection(handler[radio], identity, host, static_cast<unsigned>(port),
                                                  nickname.c_str(), nullptr, "", password.c_str());
    password.assign(password.size(), '\0');
    if (result != VOICE_OK) {
        budget_.Refund(host);
        links[radio].Fail(result);
        std::string error;
        if (ErrorText(result, error))
            wxLogMessage("ConnectToServer: radio[%d] Error starting connection: %s", radio, error.c_str());
        ConnectFailed(radio, result);
        return false;
    }
    wxLogMessage("ConnectToServer: successful return from voice_startConnection");
    connecting_ = radio;
    connectDeadline_ = nowMs() + kConnectTimeoutMs;
    return true;
}

void CVoiceEngine::FollowConnect() {
    const int radio = connecting_;
    if (radio < 0)
        return;
    if (waitingForStop_) {
        if (!links[radio].Stopping()) {
            // Its last connection has ended: this one starts.
            waitingForStop_ = false;
            connecting_ = -1;
            StartRadio(radio);
        } else if (nowMs() >= connectDeadline_) {
            wxLogMessage("ConnectToServer: radio[%d] its last connection did not end within 20 s", radio);
            waitingForStop_ = false;
            connecting_ = -1;
            links[radio].Fail(CONNECT_TIMED_OUT);
            ConnectFailed(radio, CONNECT_TIMED_OUT);
        }
        return;
    }
    const LinkState state = links[radio].State();
    if (state == LinkState::Connecting) {
        if (nowMs() < connectDeadline_)
            return;
        wxLogMessage("ConnectToServer: 20 sec timeout waiting for server to respond for radio[%d]", radio);
        connecting_ = -1;
        // Given up: the connection must not come up behind the window's back.
        StopRadio(radio);
        links[radio].Fail(CONNECT_TIMED_OUT);
        ConnectFailed(radio, CONNECT_TIMED_OUT);
        return;
    }
    connecting_ = -1;
    if (state == LinkState::Established) {
        RadioUp(radio);
        ConnectNextRadio();
        return;
    }
    unsigned error = links[radio].Error();
    if (error == VOICE_ERR_CANNOT_CONNECT)
        budget_.Refund(settings_.loginServer);  // it never reached the server
    if (error == VOICE_OK)
        error = VOICE_ERR_NOT_CONNECTED;
    ConnectFailed(radio, error);
}

void CVoiceEngine::RadioUp(int radio) {
    const char* host = settings_.loginServer;
    const int port = settings_.serverPort + radio;
    // Transmit off and not recording, the sidetone untouched: another radio
    // may be transmitting.
    DeactivateCapture(radio);
    if (voice_setClientSelfVariableAsInt(handler[radio], VOICE_CLIENT_INPUT_DEACTIVATED, 1) != VOICE_OK)
        wxLogMessage("ConnectToServer: radio[%d] Error leaving transmit off", radio);
    // "Nothing to change" is a success: the handler had transmit off already.
    const unsigned flushed = voice_flushClientSelfUpdates(handler[radio], nullptr);
    if (flushed != VOICE_OK && flushed != VOICE_OK_NO_CHANGE)
        wxLogMessage("ConnectToServer: radio[%d] Error flushing updates", radio);
    else
        wxLogMessage("ConnectToServer: successful return from voice_flushClientSelfUpdates");
    unsigned result = voice_setPreProcessorConfigValue(handler[radio], "vad", "false");
    if (result != VOICE_OK)
        wxLogMessage("Error toggling VAD: %u", result);
    else
        wxLogMessage("\nRadio[%d] - Toggled VAD %s.\n", radio, "off");
    lastError = 0;
    keepConnected_ = true;
    wxLogMessage("ConnectToServer: Radio[%d] indicates connected", radio);
    if (knownServers.Look(host, port).kind == ServerPin::Kind::New)
        RememberServer(radio, host, port);
    VoiceClientId self = 0;
    result = voice_getClientID(handler[radio], &self);
    if (result != VOICE_OK)
        wxLogMessage("Error querying own client ID: %u", result);
    ownClientId[radio] = result == VOICE_OK ? self : 0;

    // Back as it was: its volume or mute (the gain control stays with the
    // handler), and its frequency.
    if (restoring_)
        SetRadioVolume(radio, muted[radio] ? VOLUME_MUTED : radioVolume[radio]);
    if (!frequency_[radio].empty())
        JoinNewChannel(std::string(frequency_[radio]).c_str(), radio);
}

void CVoiceEngine::ConnectionComplete() {
    retryAttempt_ = 0;
    restoring_ = false;
    refusedLogin_.clear();
    // Prepared quiet; while a key is held (a radio came back while another
    // transmits) it is on, and its device cannot have changed.
    if (settings_.sidetoneMode != SidetoneOff && !AnyRadioKeyed())
        PrepareSidetone(playbackName_.c_str());
    view_.EnableDeviceLists(false);
    wxLogMessage("ConnectToHost: all radios connected");
}

void CVoiceEngine::RememberServer(int radio, const char* host, int port) {
    const std::string key = KnownServers::Key(host, port);
    LibraryText seen;
    if (voice_getServerFingerprint(handler[radio], seen.out()) == VOICE_OK &&
        knownServers.Remember(host, port, seen.get())) {
        wxLogMessage("ConnectToServer: first connection to %s, certificate %s remembered in %s", key.c_str(),
                     seen.get(), knownServers.Path().c_str());
        return;
    }
    wxLogMessage("ConnectToServer: the certificate of %s could not be remembered in %s", key.c_str(),
                 knownServers.Path().c_str());
    // Unremembered, every later connect is a first use again: the player
    // must know that the server is not being checked. Once is enough, and
    // not over the simulator's picture.
    if (!toldNotRemembered_ && !settings_.simInControl) {
        toldNotRemembered_ = true;
        view_.ShowErrorMessage(("The certificate of " + key + " could not be remembered in " +
                                knownServers.Path() +
                                ", so later connections cannot tell whether it is still the same server. "
                                "Check that the folder can be written.")
                                   .c_str());
    }
}

bool CVoiceEngine::StopRadio(int radio) {
    links[radio].AskStop();
    const unsigned stop = voice_stopConnection(handler[radio], "leaving");
    const bool stopped = stop == VOICE_OK || stop == VOICE_ERR_NOT_CONNECTED;
    if (!stopped)
        wxLogMessage("Error stopping Radio[%d] connection: %u", radio, stop);
    return stopped;
}

void CVoiceEngine::ConnectFailed(int radio, unsigned error) {
    wxLogMessage("ConnectToHost: Error connecting %s", RadioName(radio));
    const ConnectionEnd end = DescribeConnectionEnd(error);
    wxLogMessage("ConnectToHost: %s: %s (0x%08x)", RadioName(radio), end.text.c_str(), error);
    connectFailed_ = true;
    if (!end.healsByWaiting) {
        keepConnected_ = false;
        refusedLogin_ = LoginKey();
    }
    // The player hears of it once; a reconnection only when it gives up.
    const bool tell = (asker_ == ConnectAsker::Player && !restoring_) || !end.healsByWaiting;
    if (error == VOICE_ERR_SERVER_CHANGED)
        wxLogMessage("ConnectToHost: %s", ServerChangedText(radio).c_str());
    if (tell && !settings_.simInControl) {
        if (error == VOICE_ERR_SERVER_CHANGED)
            view_.ShowErrorMessage(ServerChangedText(radio).c_str());
        else if (error == KNOWN_SERVERS_UNUSABLE)
            view_.ShowErrorMessage(("Not connected: the file of servers met before cannot be used, so no "
                                    "server's certificate can be checked.\n" +
                                    knownServersProblem_ + "\nRepair or remove it and connect again.")
                                       .c_str());
        else if (error == VOICE_ERR_CANNOT_CONNECT)
            view_.ShowErrorMessage(
                wxString::Format("Looks like there is no server running or there are connection problems, try "
                                 "again maybe!\nstatus: %d, error: 0x%08x, on ConID[%" PRIu64 "]",
                                 VOICE_STATUS_DISCONNECTED, error, handler[radio].load())
                    .utf8_str());
        else
            view_.ShowErrorMessage(end.text.c_str());
    }
    PlanReconnection(end.healsByWaiting);
}

std::string CVoiceEngine::ServerChangedText(int radio) const {
    const int port = settings_.serverPort + radio;
    LibraryText seen;
    const bool haveSeen = voice_getServerFingerprint(handler[radio], seen.out()) == VOICE_OK;
    const std::string key = KnownServers::Key(settings_.loginServer, port);
    return "The server " + key + " does not show the certificate it showed before: it may not be your "
           "squadron's server.\nRemembered: " + knownServers.Look(settings_.loginServer, port).fingerprint +
           "\nShown now: " + (haveSeen ? seen.get() : "unknown") +
           "\nIf its host replaced the certificate, remove the line of " + key + " from " + knownServers.Path() +
           " and connect again.";
}

bool CVoiceEngine::isConnectedToServer(VoiceHandlerId handlerId) {
    int status = 0;
    if (voice_getConnectionStatus(handlerId, &status) != VOICE_OK) {
        wxLogMessage("isConnectedToServer failed: result %d, conID[%" PRIu64 "]", 1, handlerId);
        return false;
    }
    wxLogMessage("isConnectedToServer: status: %d, conID[%" PRIu64 "]", status, handlerId);
    return status != VOICE_STATUS_DISCONNECTED;
}

bool CVoiceEngine::AnyRadioConnected() const {
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        if (RadioConnected(radio))
            return true;
    }
    return false;
}

unsigned CVoiceEngine::Disconnect() {
    wxLogMessage("CVoiceEngine::Disconnect");
    // The wish is gone: nothing is connected, retried or put off any more.
    keepConnected_ = false;
    simulatorWish_ = false;
    restoring_ = false;
    connecting_ = -1;
    waitingForStop_ = false;
    retryAt_ = budgetWaitUntil_ = -1;
    retryAttempt_ = 0;
    view_.RunConnectionTimer(TimerWanted());
    unsigned result = 0;
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        if (handler[radio] == NO_HANDLER || !isConnectedToServer(handler[radio]))
            continue;
        // Not waited for: the radio counts as down from here, and a connect
        // that follows waits for the end's event.
        if (!StopRadio(radio))
            result = 1;
        wxLogMessage("Disconnect: %s disconnected", RadioName(radio));
    }
    // The player's mixer goes back as they had it before the client came.
    if (SidetoneReady())
        sidetone.load()->Restore();
    view_.EnableDeviceLists(true);
    ResetRadioState();
    ShowConnection();
    // The volumes went back to 0 dB with the radio state: the boxes say so.
    view_.ShowRadioVolume(0, VolumeText(radioVolume[0]).c_str());
    view_.ShowRadioVolume(1, VolumeText(radioVolume[1]).c_str());
    view_.ShowIntercomVolume(VolumeText(intercomLevel).c_str());
    return result;
}

void CVoiceEngine::SetConnectionStatus(int status, VoiceHandlerId handlerId, unsigned connection, unsigned error) {
    const int radio = RadioOfHandler(handlerId);
    wxLogMessage("SetConnectionStatus: handleID(%" PRIu64 ") status(%d) theRadio(%d)", handlerId, status, radio);
    if (radio < 0) {
        if (status != VOICE_STATUS_DISCONNECTED)
            return;
        wxLogMessage("SetConnectionStatus: map handler error for ID(%" PRIu64 ") - returned %d", handlerId, radio);
        for (int r = 0; r < RADIO_COUNT; ++r) {
            if (!RadioConnected(r))
                wxLogMessage("SetConnectionStatus: for invalid handle id(%" PRIu64 "), %s handle %" PRIu64
                             " is not connected either",
                             handlerId, RadioName(r), handler[r].load());
        }
        return;
    }
    static const char* const kEstablished[RADIO_COUNT] = {
        "SetConnectionStatus: UHF established, startup for VHF",
        "SetConnectionStatus: VHF established, startup for GUARD",
        "SetConnectionStatus: GUARD established; now fully connected",
    };
    switch (status) {
    case VOICE_STATUS_DISCONNECTED:
        wxLogMessage("SetConnectionStatus: %s disconnect status registered", RadioName(radio));
        // A loss, a failed connect or the end of a stop: the GUI thread
        // follows it at once.
        if (links[radio].Ended(connection, error))
            view_.ConnectionChanged();
        break;
    case VOICE_STATUS_CONNECTING:
        wxLogMessage("SetConnectionStatus: %s initiating connection to server side", RadioName(radio));
        break;
    case VOICE_STATUS_ESTABLISHING:
        wxLogMessage("SetConnectionStatus: %s connected and visible server side", RadioName(radio));
        break;
    case VOICE_STATUS_ESTABLISHED:
        wxLogMessage("%s", kEstablished[radio]);
        // The next radio's connect starts from the GUI thread.
        if (links[radio].Established(connection))
            view_.ConnectionChanged();
        break;
    default:
        break;
    }
}

int CVoiceEngine::RadioOfHandler(VoiceHandlerId handlerId) const {
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        if (handler[radio] == handlerId)
            return radio;
    }
    return -1;
}
