#include "commands.h"

#include "simlink/area_text.h"
#include "status_word.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <thread>

namespace {

using simlink::RadioChannelControl;
using simlink::RadioClientControl;

// The words after the command word.
class Args {
public:
    // rest keeps the raw text for commands that take free text, while words splits the same text
    // for the typed readers below.
    explicit Args(const std::string& rest) : rest(rest), words(rest) {}

    // The next word as a whole number (decimal, or hex with 0x) in min..max.
    bool Number(long long min, long long max, long long& value) {
        std::string word;
        if (!(words >> word))
            return false;
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hex and, as strtoll does, a leading 0 as octal; "12abc" fails
        // the end check and "300" fails a 0..255 range.
        value = std::strtoll(word.c_str(), &end, 0);
        return *end == '\0' && value >= min && value <= max;
    }
    bool Read(int32_t& value) {
        long long number = 0;
        bool ok = Number(INT32_MIN, INT32_MAX, number);
        value = int32_t(number);
        return ok;
    }
    bool Read(uint8_t& value) {
        long long number = 0;
        bool ok = Number(0, 255, number);
        value = uint8_t(number);
        return ok;
    }
    // "uhf", "vhf", "guard" (or "grd"), or 0 to 2.
    bool Radio(int& radio) {
        std::string word;
        if (!(words >> word))
            return false;
        static const struct {
            const char* name;
            int radio;
        } kNames[] = {{"uhf", 0}, {"0", 0}, {"vhf", 1}, {"1", 1}, {"guard", 2}, {"grd", 2}, {"2", 2}};
        for (const auto& known : kNames) {
            if (word == known.name) {
                radio = known.radio;
                return true;
            }
        }
        return false;
    }
    bool Float(float& value) {
        std::string word;
        if (!(words >> word))
            return false;
        char* end = nullptr;
        value = std::strtof(word.c_str(), &end);
        return *end == '\0';
    }
    bool Word(std::string& word) { return bool(words >> word); }
    bool AtEnd() {
        // Skipping whitespace first sets eof on an empty or fully read stream, so any word left
        // over makes the command fail.
        words >> std::ws;
        return words.eof();
    }

    const std::string rest;  // everything after the command word, as written

private:
    std::istringstream words;
};

// A text that fills its field exactly is stored without a NUL, so that the
// client's handling of such a field can be tried; a longer one is cut.
bool SetText(char (&field)[simlink::AREA_TEXT_SIZE], const std::string& text) {
    // Always succeeds, so a text command never prints its usage; the whole rest of the line, inner
    // spaces included, becomes the text.
    simlink::SetFieldText(field, text);
    return true;
}

// "RADIO VALUE" into one field of that radio.
template <typename Field>
bool SetRadio(Args& args, SimSession& session, Field RadioChannelControl::*field) {
    int radio = 0;
    Field value{};
    // Field selects the Read overload, so the range follows the field's type: a uint8_t field
    // accepts 0..255 and an int32_t field the whole signed 32-bit range.
    if (!args.Radio(radio) || !args.Read(value) || !args.AtEnd())
        return false;
    // Nothing is stored until the whole line has parsed, so a malformed line leaves the area
    // unchanged.
    session.area->radios[radio].*field = value;
    return true;
}

// "VALUE" into one field of the area.
template <typename Field>
bool SetArea(Args& args, SimSession& session, Field RadioClientControl::*field) {
    Field value{};
    if (!args.Read(value) || !args.AtEnd())
        return false;
    session.area->*field = value;
    return true;
}

bool WaitStatus(Args& args, SimSession& session, std::ostream& out) {
    // timeoutMs is 5000 unless a second number is given; "wait-status 3" waits up to five seconds,
    // while "wait-status 3 0" sets the deadline to now and so checks only once.
    long long wanted = 0, timeoutMs = 5000;
    if (!args.Number(0, UINT32_MAX, wanted))
        return false;
    if (!args.AtEnd() && !args.Number(0, 3600000, timeoutMs))
        return false;
    if (!args.AtEnd())
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint32_t word = 0;
    bool present = ReadStatusWord(word);
    // Polls every 10 ms, and each ReadStatusWord opens the status area afresh, so a client that
    // makes the area after the wait began is still seen.
    while (!(present && word == uint32_t(wanted)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        present = ReadStatusWord(word);
    }
    bool reached = present && word == uint32_t(wanted);
    if (!reached)
        session.failed = true;
    out << (reached ? "" : "timeout ") << StatusLine(present, word) << std::endl;
    return true;
}

struct Command {
    const char* usage;  // its first word is the command
    bool (*run)(Args& args, SimSession& session, std::ostream& out);
};

// Looked up linearly by the first word of usage, and the first match wins; "exit" has no entry
// because RunCommand handles it before the lookup.
const Command kCommands[] = {
    {"server TEXT", [](Args& a, SimSession& s, std::ostream&) { return SetText(s.area->serverAddress, a.rest); }},
    {"word TEXT", [](Args& a, SimSession& s, std::ostream&) { return SetText(s.area->accessWord, a.rest); }},
    {"callsign TEXT", [](Args& a, SimSession& s, std::ostream&) { return SetText(s.area->callsign, a.rest); }},
    {"freq RADIO KHZ",
     [](Args& a, SimSession& s, std::ostream&) { return SetRadio(a, s, &RadioChannelControl::frequency); }},
    {"volume RADIO 0..10000",
     [](Args& a, SimSession& s, std::ostream&) { return SetRadio(a, s, &RadioChannelControl::volume); }},
    {"ptt RADIO 0|1",
     [](Args& a, SimSession& s, std::ostream&) { return SetRadio(a, s, &RadioChannelControl::pushToTalk); }},
    {"receiver RADIO 0|1",
     [](Args& a, SimSession& s, std::ostream&) { return SetRadio(a, s, &RadioChannelControl::receiverOn); }},
    {"control 0|1", [](Args& a, SimSession& s, std::ostream&) { return SetArea(a, s, &RadioClientControl::controlEnabled); }},
    {"quit 0|1", [](Args& a, SimSession& s, std::ostream&) { return SetArea(a, s, &RadioClientControl::quitRequested); }},
    {"world 0|1", [](Args& a, SimSession& s, std::ostream&) { return SetArea(a, s, &RadioClientControl::in3DWorld); }},
    {"agc 0|1", [](Args& a, SimSession& s, std::ostream&) { return SetArea(a, s, &RadioClientControl::agcEnabled); }},
    {"intercom 0..10000",
     [](Args& a, SimSession& s, std::ostream&) { return SetArea(a, s, &RadioClientControl::intercomVolume); }},
    {"peers COUNT", [](Args& a, SimSession& s, std::ostream&) { return SetArea(a, s, &RadioClientControl::peerCount); }},
    {"peer INDEX NAME AGL RANGE FLAGS",
     [](Args& a, SimSession& s, std::ostream&) {
         long long index = 0, flags = 0;
         std::string name;
         simlink::PeerEntry entry{};
         // All six words are checked before anything is written, and index is bounded by
         // PEER_CAPACITY so the write into peers stays inside the array; the name is a single
         // word.
         if (!a.Number(0, simlink::PEER_CAPACITY - 1, index) || !a.Word(name) || !a.Float(entry.agl) ||
             !a.Float(entry.range) || !a.Number(0, UINT32_MAX, flags) || !a.AtEnd())
             return false;
         entry.flags = uint32_t(flags);
         simlink::SetFieldText(entry.name, name);
         s.area->peers[index] = entry;
         return true;
     }},
    {"status",
     [](Args& a, SimSession&, std::ostream& out) {
         uint32_t word = 0;
         bool present = ReadStatusWord(word);
         out << StatusLine(present, word) << std::endl;
         // The status is printed before the trailing-word check, so "status x" prints the status
         // and then its usage.
         return a.AtEnd();
     }},
    {"wait-status VALUE [MS]", WaitStatus},
    {"sleep MS",
     [](Args& a, SimSession&, std::ostream&) {
         long long ms = 0;
         if (!a.Number(0, 3600000, ms) || !a.AtEnd())
             return false;
         std::this_thread::sleep_for(std::chrono::milliseconds(ms));
         return true;
     }},
    {"echo TEXT", [](Args& a, SimSession&, std::ostream& out) { return bool(out << a.rest << std::endl); }},
    {"unlock",
     [](Args& a, SimSession& s, std::ostream&) {
         // Resetting destroys the session's NamedMutex; a later "lock" makes a new one.
         s.lock.reset();
         return a.AtEnd();
     }},
    {"lock",
     [](Args& a, SimSession& s, std::ostream&) {
         // A lock still held is kept as it is; only a null one, after "unlock", is made again.
         if (!s.lock)
             s.lock = std::make_unique<platform::NamedMutex>(simlink::SIMULATOR_MUTEX_NAME);
         // Succeeds only when the held NamedMutex reports Created, the same condition main
         // requires at start.
         return s.lock->state() == platform::NamedMutex::State::Created && a.AtEnd();
     }},
};

// The command word of a usage text.
std::string NameOf(const char* usage) {
    // The command word is everything before the first space, or the whole usage when it has none,
    // as for "status".
    return std::string(usage, std::strcspn(usage, " "));
}

}  // namespace

bool RunCommand(const std::string& line, SimSession& session, std::ostream& out, std::ostream& err) {
    // Blank lines and lines whose first non-blank character is # do nothing and keep the input
    // loop running.
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#')
        return true;
    size_t end = line.find_first_of(" \t\r", start);
    // The name ends at the first space, tab or CR, so "  ptt uhf 1" gives "ptt".
    std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (name == "exit")
        return false;
    std::string rest;
    if (end != std::string::npos) {
        // rest loses leading spaces and tabs and trailing spaces, tabs and CRs while inner spacing
        // is kept; for a line of "echo", a space and a CR, from lands on the CR past to, so the
        // from <= to check leaves rest empty.
        size_t from = line.find_first_not_of(" \t", end);
        size_t to = line.find_last_not_of(" \t\r");
        if (from != std::string::npos && from <= to)
            rest = line.substr(from, to - from + 1);
    }
    for (const Command& command : kCommands) {
        if (NameOf(command.usage) != name)
            continue;
        Args args(rest);
        // A false return prints the usage and fails the session but still returns true, so a
        // scenario keeps running after a bad line.
        if (command.run(args, session, out))
            return true;
        err << "talvex-sim: usage: " << command.usage << std::endl;
        session.failed = true;
        return true;
    }
    err << "talvex-sim: unknown command \"" << name << "\"" << std::endl;
    session.failed = true;
    return true;
}

const char* CommandHelp() {
    return "Commands, one a line (# starts a comment):\n"
           "  server TEXT | word TEXT | callsign TEXT   login texts of the control area\n"
           "  freq RADIO KHZ | volume RADIO 0..10000    RADIO: uhf, vhf, guard (or 0, 1, 2)\n"
           "  ptt RADIO 0|1 | receiver RADIO 0|1\n"
           "  control 0|1 | quit 0|1 | world 0|1 | agc 0|1 | intercom 0..10000\n"
           "  peers COUNT                               peerCount, any integer\n"
           "  peer INDEX NAME AGL RANGE FLAGS           FLAGS: 1 line of sight, 2 flying\n"
           "  status                                    print the client's status word\n"
           "  wait-status VALUE [MS]                    wait (5000 ms) for the word to equal VALUE\n"
           "  sleep MS | echo TEXT | unlock | lock | exit\n";
}
