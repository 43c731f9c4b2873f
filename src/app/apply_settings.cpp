#include "app/apply_settings.h"

#include "app/settings_lookup.h"
#include "app/settings_rules.h"
#include "engine/voice_engine.h"
#include "platform/named_mutex.h"
#include "platform/x11_windows.h"
#include "ui/client_dialog.h"

#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/textctrl.h>

namespace {

const char* kSimulatorMutex = "MORVANETALVEX-9B416580-DE23-11B2-A386-000C6E135DDE";

// A numeric option into `value`; untouched when absent or not a number.
bool NumericOption(const SettingsLookup& settings, const char* key, int32_t& value) {
    wxString text;
    return settings.Option(key, text) && ParseNumericText(text.utf8_string(), value);
}

void ShowWindow(ClientDialog& window, bool minimize) {
    if (!minimize) {
        window.Show(true);
        window.Raise();
        return;
    }
    window.Iconize(true);
    window.Show(true);
    if (platform::NamedMutexExists(kSimulatorMutex))
        platform::ActivateWindowByClassAndTitle("MorvaneDisplay", "Morvane Talvex");
}

}  // namespace

void ApplySettings(ClientDialog& window, const SettingsLookup& settings) {
    wxString text;
    int32_t number = 0;

    if (settings.Switch("duplex"))
        window.halfDuplex = true;
    if (NumericOption(settings, "fuzz", number))
        window.fuzzCount = ClampFuzzCount(number);
    if (settings.Switch("key-hook"))
        window.keyHookEnabled = true;  // the hook itself is installed with the push-to-talk keys
    if (settings.Switch("log"))
        window.OpenLogFile();
    else
        wxLog::SetLogLevel(wxLOG_Error);
    ShowWindow(window, settings.Switch("minimize"));
    if (settings.Option("nickname", text))
        window.nicknameText->SetValue(text);
    if (settings.Option("outsiders", text))
        window.outsidersMode = OutsidersModeFromText(text.utf8_string());
    NumericOption(settings, "port", window.serverPort);
    if (settings.Switch("quick"))
        window.hoppingNoise = true;
    if (settings.Option("server", text))
        window.serverText->SetValue(text);
    if (settings.Option("tone", text) &&
        ParseToneRule(text.utf8_string(), window.sidetoneMode, window.sidetoneIndex) &&
        settings.Option("toneVol", text))
        window.engine->intercomLevel = DbToVolume(text.utf8_str());
    if (settings.Option("uhf", text))
        window.uhfFreqText->SetValue(text);
    if (settings.Option("vhf", text))
        window.vhfFreqText->SetValue(text);
    if (settings.Option("word", text))
        CopyLoginWord(window.loginWord, text.utf8_string());
    if (settings.Switch("force-local"))
        window.forceLocalCheck->SetValue(true);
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
        window.engine->radioVolume[0] = raw;
        window.engine->radioVolume[2] = raw;
    }
    if (settings.Option("vhfVol", text))
        window.engine->radioVolume[1] = DbToVolume(text.utf8_str());
    if (NumericOption(settings, "hiss-level", number) && IsNoiseLevelDb(number))
        window.hissLevelDb = number;
}
