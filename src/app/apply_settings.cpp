/*
 * Reads every setting through SettingsLookup, where Option and Switch take the command line before
 * the settings file and FileOption reads the file alone, and writes the results into the dialog's
 * fields and its engine. The steps run in a fixed order: the log level is set before any later
 * wxLogMessage call, the window is shown before its text fields are filled, and AutoConnect runs
 * only after the server, nickname, frequency, volume and noise settings are in place. Devices and
 * controller buttons come after connecting, and the hum and hiss are built last, once both levels
 * are known.
 */
#include "app/apply_settings.h"

#include "app/settings_lookup.h"
#include "settings/settings_rules.h"
#include "engine/voice_engine.h"
#include "simlink/simulator_probe.h"
#include "sticks/stick_button.h"
#include "platform/x11_windows.h"
#include "ui/client_dialog.h"
#include "ui/control_ids.h"
#include "ui/stick_buttons.h"

#include <utility>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/textctrl.h>

namespace {

// A numeric option into `value`; untouched when absent or not a number.
bool NumericOption(const SettingsLookup& settings, const char* key, int32_t& value) {
    wxString text;
    // The parse runs only when the key was found, and a failed parse leaves `value` as it was, so
    // a caller's default survives both an absent key and a value such as "abc".
    return settings.Option(key, text) && ParseNumericText(text.utf8_string(), value);
}

void ShowWindow(ClientDialog& window, bool minimize) {
    if (!minimize) {
        window.Show(true);
        window.Raise();
        return;
    }
    // Iconizing before Show makes the window first appear minimized; the simulator's display
    // window is then activated, but only while the simulator runs.
    window.Iconize(true);
    window.Show(true);
    if (simlink::IsSimulatorRunning())
        platform::ActivateWindowByClassAndTitle("MorvaneDisplay", "Morvane Talvex");
}

// Connects at once, then tunes UHF and VHF to their settings as their
// "Change FRQ" buttons would. GUARD stays where the server put it.
void AutoConnect(ClientDialog& window, const SettingsLookup& settings) {
    window.engine->ConnectToHost(window.playbackList->GetStringSelection().utf8_str());
    wxString text;
    // One simulated "Change FRQ" click per band whose key is present; a band without a key gets no
    // click and keeps its channel.
    for (auto [key, button] : {std::pair{"uhf", ID_UHF_CHANGE}, std::pair{"vhf", ID_VHF_CHANGE}}) {
        if (!settings.Option(key, text))
            continue;
        wxCommandEvent click(wxEVT_BUTTON, button);
        // ProcessEvent runs the button's handler at once, before the next band is handled.
        window.GetEventHandler()->ProcessEvent(click);
    }
}

// Selects the named devices in their lists and reopens the devices; a name
// that matches nothing stands for the library's default device.
void ApplyDeviceRule(ClientDialog& window, const SettingsLookup& settings) {
    wxString captureName, playbackName;
    const bool captureGiven = settings.Option("capture", captureName);
    const bool playbackGiven = settings.Option("playback", playbackName);
    if (!captureGiven && !playbackGiven)
        return;
    // A side that was not given stays at -1.
    int capture = -1, playback = -1;
    if (captureGiven && window.engine->FindCaptureDevice(captureName.utf8_str(), capture))
        window.captureList->SetSelection(capture);
    if (playbackGiven && window.engine->FindPlaybackDevice(playbackName.utf8_str(), playback))
        window.playbackList->SetSelection(playback);
    // When neither name matched, the open devices are left as they are; otherwise both are closed
    // and reopened together, and a side whose device lookup gives null is opened with a null id.
    if (capture == -1 && playback == -1)
        return;
    window.engine->CloseDevices();
    const VoiceDevice* captureDevice = window.engine->CaptureDevice(capture);
    const VoiceDevice* playbackDevice = window.engine->PlaybackDevice(playback);
    window.engine->OpenDevices(captureDevice ? captureDevice->id : nullptr,
                               playbackDevice ? playbackDevice->id : nullptr);
}

// The game controller buttons bound to the radios (settings file only); a
// value that names no button binds none, and the log says so.
void ApplyStickButtons(ClientDialog& window, const SettingsLookup& settings) {
    // Radios 0 to 2; without a stickButtons object nothing is bound.
    for (int radio = 0; radio < 3 && window.stickButtons; ++radio) {
        const char* key = sticks::StickButtonKey(radio);
        wxString text;
        // Read from the file only; an empty value is skipped silently, while a value that does not
        // parse is logged below.
        if (!settings.FileOption(key, text) || text.empty())
            continue;
        sticks::StickButton button;
        if (sticks::ParseStickButton(text.utf8_string(), button))
            window.stickButtons->Bind(radio, button);
        else
            wxLogMessage("ApplySettings: %s=%s is not GUID,ORDER,BUTTON,NAME: no button bound", key, text);
    }
}

}  // namespace

void ApplySettings(ClientDialog& window, const SettingsLookup& settings) {
    wxString text;
    int32_t number = 0;

    // Part of the server password: kept off the command line, where any
    // user of the machine could read it.
    if (settings.FileOption("password-prefix", text))
        window.engine->serverPasswordPrefix = text.utf8_string();
    // Only a number equal to zero turns reconnecting off: "0" gives false, while "no" or "" fail
    // to parse and give true.
    if (settings.FileOption("reconnect", text))
        window.reconnect = !(ParseNumericText(text.utf8_string(), number) && number == 0);
    // A negative or non-numeric limit is ignored; 0 is accepted.
    if (settings.FileOption("connection-limit", text) && ParseNumericText(text.utf8_string(), number) && number >= 0)
        window.connectionLimit = number;
    // The comparison ignores case: "TCP" or "tcp" selects TCP, and any other value, including an
    // empty one, selects UDP.
    if (settings.FileOption("voice-transport", text))
        window.voiceOverUdp = text.Lower() != "tcp";

    if (settings.Switch("duplex"))
        window.halfDuplex = true;
    if (NumericOption(settings, "fuzz", number))
        window.fuzzCount = ClampFuzzCount(number);
    if (settings.Switch("key-hook")) {
        window.keyHookEnabled = true;
        window.InstallKeyHook();
    }
    // Without "log", the level drops to errors only, so the wxLogMessage calls that come later in
    // start-up are not shown.
    if (settings.Switch("log"))
        window.OpenLogFile();
    else
        wxLog::SetLogLevel(wxLOG_Error);
    // PipeWire's own streams are the default where PipeWire runs; this keeps
    // the sound server's pulse side for anyone who needs it.
    if (settings.FileOption("sound-server", text) && text.Lower() == "pulse" &&
        !window.engine->UseSoundMode("PulseAudio"))
        wxLogMessage("OnInit: sound-server=pulse refused: no pulse sound server answers; the default sound stays");
    // Where each radio is heard; a handler starts in both ears.
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        // The engine is told only of ears other than EarBoth; ShowEars still runs for every radio.
        int32_t ear = EarBoth;
        if (!settings.FileOption(EAR_SETTING_KEYS[radio], text) || !ParseEarText(text.utf8_string(), ear))
            continue;
        window.radioEar[radio] = ear;
        if (ear != EarBoth)
            window.engine->SetRadioEar(radio);
    }
    window.ShowEars();
    if (settings.FileOption("transmit-limit", text) && ParseNumericText(text.utf8_string(), number) && number >= 0)
        window.transmitLimitSeconds = number;
    ShowWindow(window, settings.Switch("minimize"));
    if (settings.Option("nickname", text))
        window.nicknameText->SetValue(text);
    if (settings.Option("outsiders", text))
        window.outsidersMode = OutsidersModeFromText(text.utf8_string());
    // Writes straight into serverPort, which keeps its default when the port is absent or not a
    // number.
    NumericOption(settings, "port", window.serverPort);
    if (settings.Switch("quick"))
        window.hoppingNoise = true;
    if (settings.Option("server", text))
        window.serverText->SetValue(text);
    // toneVol counts only when "tone" is given and parses; on a failed parse the sidetone mode and
    // index keep their values.
    if (settings.Option("tone", text) &&
        ParseToneRule(text.utf8_string(), window.sidetoneMode, window.sidetoneIndex) &&
        settings.Option("toneVol", text)) {
        window.engine->intercomLevel = DbToVolume(text.utf8_str());
        window.engine->SetIntercomVolume(0, window.engine->intercomLevel);
    }
    if (settings.Option("uhf", text))
        window.uhfFreqText->SetValue(text);
    if (settings.Option("vhf", text))
        window.vhfFreqText->SetValue(text);
    if (settings.Option("word", text))
        CopyLoginWord(window.loginWord, text.utf8_string());
    if (settings.Switch("force-local"))
        window.forceLocalCheck->SetValue(true);
    // A hum level outside what IsNoiseLevelDb accepts is dropped; it must be read before
    // BuildHumAndHiss at the end.
    if (NumericOption(settings, "hum-level", number) && IsNoiseLevelDb(number))
        window.humLevelDb = number;
    if (settings.Switch("loudness"))
        window.loudness = true;
    if (settings.Switch("nofx"))
        window.noEffects = true;
    if (settings.Switch("selfblock"))
        window.selfBlock = true;
    if (settings.Option("uhfVol", text)) {
        // GUARD always takes the UHF volume.
        const int32_t raw = DbToVolume(text.utf8_str());
        // Radio index 0 is UHF and 2 is GUARD, so both get the same stored level and the same
        // engine call.
        window.engine->radioVolume[0] = raw;
        window.engine->radioVolume[2] = raw;
        window.engine->SetRadioVolume(0, raw);
        window.engine->SetRadioVolume(2, raw);
    }
    if (settings.Option("vhfVol", text)) {
        window.engine->radioVolume[1] = DbToVolume(text.utf8_str());
        window.engine->SetRadioVolume(1, window.engine->radioVolume[1]);
    }
    if (NumericOption(settings, "hiss-level", number) && IsNoiseLevelDb(number))
        window.hissLevelDb = number;
    // Runs after the server, nickname and frequency fields are filled, so the connection and the
    // band clicks use the configured values.
    if (settings.Switch("connect"))
        AutoConnect(window, settings);
    ApplyDeviceRule(window, settings);
    ApplyStickButtons(window, settings);
    window.engine->BuildHumAndHiss();
}
