/*
 * Defines the client's command line as a single table of 28 entries, and AddCommandLineEntries
 * registers them with wxCmdLineParser in table order. An entry's kind decides how it is looked up
 * later: a switch is read through SettingsLookup::Switch, an option through
 * SettingsLookup::Option. Options take text even when they hold numbers, such as port or fuzz, and
 * ApplySettings parses those texts itself.
 */
#include "app/command_line.h"

#include <wx/cmdline.h>

namespace {

// A switch is only present or absent; an option carries a text value.
enum class Kind { Switch, Option };

// One row per entry: the short name after a single dash, the long name after a double dash, and
// the help line.
struct Entry {
    Kind kind;
    const char* shortName;
    const char* longName;
    const char* help;
};

// Short names are case-sensitive: f and F are different options.
const Entry kEntries[] = {
    {Kind::Switch, "c", "connect", "Attempt to connect automatically on startup"},
    {Kind::Switch, "d", "duplex", "Set for half-duplex in UI and 3D world modes (normally UI and pre-game is full duplex)"},
    {Kind::Option, "f", "fuzz", "Set a number of times to apply overdrive to the voice audio for slightly louder and fuzzier effect (1-15)"},
    {Kind::Switch, "h", "help", "Show a helpful little usage message for the tool and its arguments"},
    {Kind::Option, "i", "ini-file", "String naming the ini file to use (note: command line options if present override ini file settings)"},
    {Kind::Switch, "k", "key-hook", "Set low level key hook to capture PTT keys event without window focus"},
    {Kind::Switch, "l", "log", "Log messages to a file"},
    {Kind::Switch, "m", "minimize", "Initialize the app to the Windows task bar"},
    {Kind::Option, "n", "nickname", "Player's chosen nickname or callsign"},
    {Kind::Option, "o", "outsiders", "Control how players not in 3D world are heard over radio"},
    {Kind::Option, "p", "port", "Port number to use for server connection (port, port+1 and port+2 are used)"},
    {Kind::Switch, "q", "quick", "Enable certain ambient noises that simulate frequency hopping"},
    {Kind::Option, "s", "server", "Hostname or IP address of voice server"},
    {Kind::Option, "t", "tone", "Activate sidetone and specify mechanism (wave or loop)"},
    {Kind::Option, "u", "uhf", "Frequency to use for UHF; in the presence of 'connect' option autojoin this channel on connect"},
    {Kind::Option, "v", "vhf", "Frequency to use for VHF; in the presence of 'connect' option autojoin this channel on connect"},
    {Kind::Option, "w", "word", "Code word required to gain access to the voice server"},
    {Kind::Switch, "B", "selfblock", "Play 'blocking tone' to self in case I start concurrent talking on the same channel"},
    {Kind::Option, "C", "capture", "Sound device to use for microphone input"},
    {Kind::Switch, "F", "force-local", "Start with the 'force local control' check box enabed"},
    {Kind::Option, "H", "hum-level", "Set gain level for how loud/quiet power coupling hum in dB (-40 to -1, least to most)"},
    {Kind::Switch, "L", "loudness", "Turn on 'loudness' proceesing for incoming voice (more volume but more boomy sound)"},
    {Kind::Switch, "N", "nofx", "Suppress distance/terrain interference and distortion effects in 3D world)"},
    {Kind::Option, "P", "playback", "Sound device to use for sound output"},
    {Kind::Option, "S", "toneVol", "Default volume for sidetone in dB (-6 to +6)"},
    {Kind::Option, "U", "uhfVol", "Default volume for UHF in dB (-6 to +6)"},
    {Kind::Option, "V", "vhfVol", "Default volume for VHF in dB (-6 to +6)"},
    {Kind::Option, "W", "hiss-level", "Set gain level for how loud/quiet radio electronics hiss/noise in dB (-40 to -1, least to most)"},
};

}  // namespace

void AddCommandLineEntries(wxCmdLineParser& parser) {
    for (const Entry& entry : kEntries) {
        // Flags 0 leaves every entry optional; options are registered as strings, so a bad number
        // is not rejected by the parser but later, where the value is parsed.
        if (entry.kind == Kind::Switch)
            parser.AddSwitch(entry.shortName, entry.longName, entry.help, 0);
        else
            parser.AddOption(entry.shortName, entry.longName, entry.help, wxCMD_LINE_VAL_STRING, 0);
    }
}
