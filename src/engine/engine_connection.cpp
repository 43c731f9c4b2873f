// The three radio connections: made one after another, followed through the
// library's connect-status events, and taken down together.
#include "app/client_settings.h"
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

const char* const kRadioNames[RADIO_COUNT] = {"UHF", "VHF", "GUARD"};
const char* const kNicknameSuffixes[RADIO_COUNT] = {"-UHF", "-VHF", "-GRD"};
const int kConnectPolls = 2000;     // 10 ms each: about 20 seconds per radio
const int kDisconnectPolls = 2000;  // the same bound for the stop

}  // namespace

bool CVoiceEngine::ConnectToHost(const char* playbackDeviceName, ConnectAsker asker) {
    wxLogMessage("ConnectToHost: host: %s, nick: %s", settings_.loginServer, settings_.loginNick);
    playbackName_ = playbackDeviceName ? playbackDeviceName : "";
    if (asker == ConnectAsker::Simulator && LoginRefused()) {
        wxLogMessage("ConnectToHost: this login was refused; not trying it again");
        return false;
    }
    int needed = 0;
    for (int radio = 0; radio < RADIO_COUNT; ++radio)
        needed += links[radio].State() == LinkState::Established ? 0 : 1;
    const int64_t now = nowMs();
    const int64_t wait = budget_.WaitBefore(settings_.loginServer, needed, settings_.connectionLimit, now);
    if (wait > 0) {
        if (budgetWaitUntil_ < 0)
            wxLogMessage("ConnectToHost: waiting %d s: server connection limit", static_cast<int>((wait + 999) / 1000));
        budgetWaitUntil_ = now + wait;
        deferredAsker_ = asker;
        ShowConnection();
        view_.RunConnectionTimer(true);
        return false;
    }
    budgetWaitUntil_ = -1;
    retryAt_ = -1;
    const bool connected = ConnectRadios(asker);
    if (connected) {
        retryAttempt_ = 0;
        refusedLogin_.clear();
        if (settings_.sidetoneMode != SidetoneOff)
            PrepareSidetone(playbackName_.c_str());
        view_.EnableDeviceLists(false);
    }
    ShowConnection();
    view_.RunConnectionTimer(HasWaits());
    return connected;
}

bool CVoiceEngine::ConnectRadios(ConnectAsker asker) {
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        if (links[radio].State() == LinkState::Established)
            continue;
        const std::string nickname = std::string(settings_.loginNick) + kNicknameSuffixes[radio];
        const unsigned result =
            ConnectToServer(radio, settings_.loginServer, settings_.serverPort + radio, nickname.c_str());
        if (result != 0) {
            wxLogMessage("ConnectToHost: Error connecting %s", kRadioNames[radio]);
            ConnectFailed(radio, result, asker);
            return false;
        }
    }
    return true;
}

unsigned CVoiceEngine::ConnectToServer(int radio, const char* host, int port, const char* nickname) {
    if (handler[radio] == NO_HANDLER) {
        PrepareHandler(radio, nullptr, nullptr);
        wxLogMessage("ConnectToServer: allocated new server handle ID[%d] %" PRIu64, radio, handler[radio].load());
    }
    wxLogMessage("ConnectToServer: radio[%d] handle ID %" PRIu64 " host %s nickname %s port %d", radio,
                 handler[radio].load(), host, nickname, port);

    // Trusted on first use: a server met before must show the same certificate.
    const std::string known = knownServers.Find(host, port);
    if (voice_expectServerFingerprint(handler[radio], known.c_str()) != VOICE_OK)
        wxLogMessage("ConnectToServer: radio[%d] cannot check the server's certificate", radio);

    const char* transport = settings_.voiceOverUdp ? "auto" : "tcp";
    if (voice_setConnectionConfigValue(handler[radio], "voice_transport", transport) != VOICE_OK)
        wxLogMessage("ConnectToServer: radio[%d] cannot set the voice transport", radio);
    else
        wxLogMessage("ConnectToServer: radio[%d] voice transport %s", radio, transport);

    std::string password = serverPasswordPrefix + settings_.loginWord;
    links[radio].StartConnecting();
    budget_.Spend(host, nowMs());
    unsigned result = voice_startConnection(handler[radio], identity, host, static_cast<unsigned>(port), nickname,
                                            nullptr, "", password.c_str());
    password.assign(password.size(), '\0');
    if (result != VOICE_OK) {
        budget_.Refund(host);
        links[radio].Fail(result);
        std::string error;
        if (ErrorText(result, error))
            wxLogMessage("ConnectToServer: radio[%d] Error starting connection: %s", radio, error.c_str());
        return result;
    }
    wxLogMessage("ConnectToServer: successful return from voice_startConnection");

    // Activates the radio's capture device and leaves transmit off.
    PushTalk(true, radio);
    PushTalk(false, radio);
    if (voice_flushClientSelfUpdates(handler[radio], nullptr) != VOICE_OK)
        wxLogMessage("ConnectToServer: radio[%d] Error flushing updates", radio);
    else
        wxLogMessage("ConnectToServer: successful return from voice_flushClientSelfUpdates");
    result = voice_setPreProcessorConfigValue(handler[radio], "vad", "false");
    if (result != VOICE_OK)
        wxLogMessage("Error toggling VAD: %u", result);
    else
        wxLogMessage("\nRadio[%d] - Toggled VAD %s.\n", radio, "off");

    lastError = 0;
    // A refusal or an unreachable server ends the wait at once.
    if (!WaitFor([this, radio] { return links[radio].State() != LinkState::Connecting; }, kConnectPolls)) {
        wxLogMessage("ConnectToServer: 20 sec timeout waiting for server to respond for radio[%d]", radio);
        // Given up: the connection must not come up behind the window's back.
        StopAndWait(radio);
        links[radio].Fail(CONNECT_TIMED_OUT);
        return CONNECT_TIMED_OUT;
    }
    if (links[radio].State() != LinkState::Established) {
        const unsigned error = links[radio].Error();
        if (error == VOICE_ERR_CANNOT_CONNECT)
            budget_.Refund(host);  // it never reached the server
        return error != VOICE_OK ? error : static_cast<unsigned>(VOICE_ERR_NOT_CONNECTED);
    }
    keepConnected_ = true;
    ShowConnection();
    wxLogMessage("ConnectToServer: Radio[%d] indicates connected", radio);
    if (known.empty()) {
        LibraryText seen;
        if (voice_getServerFingerprint(handler[radio], seen.out()) == VOICE_OK &&
            knownServers.Remember(host, port, seen.get()))
            wxLogMessage("ConnectToServer: first connection to %s, certificate %s remembered in %s",
                         KnownServers::Key(host, port).c_str(), seen.get(), knownServers.Path().c_str());
        else
            wxLogMessage("ConnectToServer: the certificate of %s could not be remembered in %s",
                         KnownServers::Key(host, port).c_str(), knownServers.Path().c_str());
    }

    result = voice_getClientID(handler[radio], &ownClientId[radio]);
    if (result != VOICE_OK) {
        wxLogMessage("Error querying own client ID: %u", result);
        ownClientId[radio] = 0;
    }
    return 0;
}

void CVoiceEngine::StopAndWait(int radio) {
    links[radio].AskStop();
    const unsigned stop = voice_stopConnection(handler[radio], "leaving");
    if (stop != VOICE_OK && stop != VOICE_ERR_NOT_CONNECTED)
        wxLogMessage("Error stopping Radio[%d] connection: %u", radio, stop);
    int status = VOICE_STATUS_DISCONNECTED;
    WaitFor(
        [this, radio, &status] {
            return voice_getConnectionStatus(handler[radio], &status) != VOICE_OK ||
                   status == VOICE_STATUS_DISCONNECTED;
        },
        kDisconnectPolls);
    radioConnected[radio] = false;
}

void CVoiceEngine::ConnectFailed(int radio, unsigned error, ConnectAsker asker) {
    const ConnectionEnd end = DescribeConnectionEnd(error);
    wxLogMessage("ConnectToHost: %s: %s (0x%08x)", kRadioNames[radio], end.text.c_str(), error);
    if (!end.healsByWaiting) {
        keepConnected_ = false;
        refusedLogin_ = LoginKey();
    }
    // The player hears of it once; a reconnection only when it gives up.
    const bool tell = asker == ConnectAsker::Player || (asker == ConnectAsker::Reconnection && !end.healsByWaiting);
    if (error == VOICE_ERR_SERVER_CHANGED)
        wxLogMessage("ConnectToHost: %s", ServerChangedText(radio).c_str());
    if (tell && !settings_.simInControl) {
        if (error == VOICE_ERR_SERVER_CHANGED)
            view_.ShowErrorMessage(ServerChangedText(radio).c_str());
        else if (error == VOICE_ERR_CANNOT_CONNECT)
            view_.ShowErrorMessage(
                wxString::Format("Looks like there is no server running or there are connection problems, try "
                                 "again maybe!\nstatus: %d, error: 0x%08x, on ConID[%" PRIu64 "]",
                                 VOICE_STATUS_DISCONNECTED, error, handler[radio].load())
                    .utf8_str());
        else
            view_.ShowErrorMessage(end.text.c_str());
    }
    PlanReconnection();
}

std::string CVoiceEngine::ServerChangedText(int radio) const {
    const int port = settings_.serverPort + radio;
    LibraryText seen;
    const bool haveSeen = voice_getServerFingerprint(handler[radio], seen.out()) == VOICE_OK;
    const std::string key = KnownServers::Key(settings_.loginServer, port);
    return "The server " + key + " does not show the certificate it showed before: it may not be your "
           "squadron's server.\nRemembered: " + knownServers.Find(settings_.loginServer, port) +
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
        if (radioConnected[radio])
            return true;
    }
    return false;
}

unsigned CVoiceEngine::Disconnect() {
    wxLogMessage("CVoiceEngine::Disconnect");
    // The player's own end: nothing is retried or put off any more.
    keepConnected_ = false;
    retryAt_ = budgetWaitUntil_ = -1;
    retryAttempt_ = 0;
    view_.RunConnectionTimer(false);
    unsigned result = 0;
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        if (!isConnectedToServer(handler[radio]))
            continue;
        links[radio].AskStop();
        unsigned stop = voice_stopConnection(handler[radio], "leaving");
        if (stop != VOICE_OK) {
            wxLogMessage("Error stopping Radio[%d] connection: %u", radio, stop);
            result = 1;
        }
        // Bounded: a stop that failed, or a status that never comes, must
        // not hang the window.
        WaitFor([this, radio] { return !radioConnected[radio].load(); }, kDisconnectPolls);
        wxLogMessage("Disconnect: %s disconnected", kRadioNames[radio]);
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

void CVoiceEngine::SetConnectionStatus(int status, VoiceHandlerId handlerId, unsigned error) {
    const int radio = RadioOfHandler(handlerId);
    wxLogMessage("SetConnectionStatus: handleID(%" PRIu64 ") status(%d) theRadio(%d)", handlerId, status, radio);
    if (radio < 0) {
        if (status != VOICE_STATUS_DISCONNECTED)
            return;
        wxLogMessage("SetConnectionStatus: map handler error for ID(%" PRIu64 ") - returned %d", handlerId, radio);
        for (int r = 0; r < RADIO_COUNT; ++r) {
            if (!radioConnected[r])
                wxLogMessage("SetConnectionStatus: for invalid handle id(%" PRIu64 "), %s handle %" PRIu64
                             " is not connected either",
                             handlerId, kRadioNames[r], handler[r].load());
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
        radioConnected[radio] = false;
        wxLogMessage("SetConnectionStatus: %s disconnect status registered", kRadioNames[radio]);
        // Nobody asked for this end: the window must say so at once.
        if (links[radio].Ended(error) == LinkState::Lost)
            view_.ConnectionChanged();
        break;
    case VOICE_STATUS_CONNECTING:
        wxLogMessage("SetConnectionStatus: %s initiating connection to server side", kRadioNames[radio]);
        break;
    case VOICE_STATUS_ESTABLISHING:
        wxLogMessage("SetConnectionStatus: %s connected and visible server side", kRadioNames[radio]);
        break;
    case VOICE_STATUS_ESTABLISHED:
        if (links[radio].Established())
            radioConnected[radio] = true;
        wxLogMessage("%s", kEstablished[radio]);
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
