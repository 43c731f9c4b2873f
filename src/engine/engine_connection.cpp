// The three radio connections: made one after another, followed through the
// library's connect-status events, and taken down together.
#include "app/client_settings.h"
#include "engine/engine_view.h"
#include "engine/library_text.h"
#include "engine/voice_engine.h"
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

bool CVoiceEngine::ConnectToHost(const char* playbackDeviceName) {
    wxLogMessage("ConnectToHost: host: %s, nick: %s", settings_.loginServer, settings_.loginNick);
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        const std::string nickname = std::string(settings_.loginNick) + kNicknameSuffixes[radio];
        if (ConnectToServer(radio, settings_.loginServer, settings_.serverPort + radio, nickname.c_str()) != 0) {
            wxLogMessage("ConnectToHost: Error connecting %s", kRadioNames[radio]);
            return false;
        }
    }
    if (settings_.sidetoneMode != SidetoneOff)
        PrepareSidetone(playbackDeviceName ? playbackDeviceName : "");
    view_.EnableDeviceLists(false);
    return true;
}

unsigned CVoiceEngine::ConnectToServer(int radio, const char* host, int port, const char* nickname) {
    if (handler[radio] == NO_HANDLER) {
        PrepareHandler(radio, nullptr, nullptr);
        wxLogMessage("ConnectToServer: allocated new server handle ID[%d] %" PRIu64, radio, handler[radio].load());
    }
    wxLogMessage("ConnectToServer: radio[%d] handle ID %" PRIu64 " host %s nickname %s port %d", radio,
                 handler[radio].load(), host, nickname, port);

    std::string password = serverPasswordPrefix + settings_.loginWord;
    unsigned result = voice_startConnection(handler[radio], identity, host, static_cast<unsigned>(port), nickname,
                                            nullptr, "", password.c_str());
    password.assign(password.size(), '\0');
    if (result != VOICE_OK) {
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
    if (!WaitFor([this, radio] { return radioConnected[radio].load(); }, kConnectPolls)) {
        wxLogMessage("ConnectToServer: 20 sec timeout waiting for server to respond for radio[%d]", radio);
        return 1;
    }
    view_.ShowRadioConnected(radio);
    wxLogMessage("ConnectToServer: Radio[%d] indicates connected", radio);

    result = voice_getClientID(handler[radio], &ownClientId[radio]);
    if (result != VOICE_OK) {
        wxLogMessage("Error querying own client ID: %u", result);
        ownClientId[radio] = 0;
    }
    return 0;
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

unsigned CVoiceEngine::Disconnect() {
    wxLogMessage("CVoiceEngine::Disconnect");
    unsigned result = 0;
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        if (!isConnectedToServer(handler[radio]))
            continue;
        unsigned stop = voice_stopConnection(handler[radio], "leaving");
        if (stop != VOICE_OK) {
            wxLogMessage("Error stopping Radio[%d] connection: %u", radio, stop);
            result = 1;
        }
        // Bounded: a stop that failed, or a status that never comes, must
        // not hang the window.
        WaitFor([this, radio] { return !radioConnected[radio].load(); }, kDisconnectPolls);
        view_.ShowRadioDisconnected(radio);
        wxLogMessage("Disconnect: %s disconnected", kRadioNames[radio]);
    }
    if (SidetoneReady())
        sidetone.load()->Quiet();
    view_.EnableDeviceLists(true);
    ResetRadioState();
    return result;
}

void CVoiceEngine::ReportNoServer(int status, unsigned error, VoiceHandlerId handlerId) {
    const wxString text = wxString::Format(
        "Looks like there is no server running or there are connection problems, try again maybe!\n"
        "status: %d, error: 0x%08x, on ConID[%" PRIu64 "]",
        status, error, handlerId);
    view_.ShowErrorMessage(text.utf8_str());
}

void CVoiceEngine::SetConnectionStatus(int status, VoiceHandlerId handlerId) {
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
        break;
    case VOICE_STATUS_CONNECTING:
        wxLogMessage("SetConnectionStatus: %s initiating connection to server side", kRadioNames[radio]);
        break;
    case VOICE_STATUS_ESTABLISHING:
        wxLogMessage("SetConnectionStatus: %s connected and visible server side", kRadioNames[radio]);
        break;
    case VOICE_STATUS_ESTABLISHED:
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
