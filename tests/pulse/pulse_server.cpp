/*
 * Runs a test's own PulseAudio, or a PipeWire stack of dbus-daemon, pipewire, wireplumber and
 * pipewire-pulse, inside a temporary folder, and talks to it with pactl. The constructor sets
 * PULSE_SERVER and PIPEWIRE_RUNTIME_DIR for this process, so clients reach only this server. Start
 * records each PID in pids_ in start order and waits for sockets to appear and for pactl info to
 * succeed. Stop ends the processes in reverse order, and the destructor also clears the variables
 * and removes the folder.
 */
#include "pulse_server.h"

#include "child_process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Waits up to 5 s for `ready`.
template <class Ready>
bool WaitUntil(Ready&& ready) {
    // 250 tries of 20 ms make the 5 s. A condition already true returns at once, without sleeping.
    for (int tries = 0; tries < 250; ++tries) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    // Splits on whitespace: "module-null-sink sink_name=speakers" becomes two arguments for pactl.
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

}  // namespace

const char* SoundServerName(SoundServerKind kind) {
    return kind == SoundServerKind::PipeWire ? "PipeWire" : "PulseAudio";
}

PulseServer::PulseServer(SoundServerKind kind) : kind_(kind), folder_(MakeTempFolder()) {
    // Never a desktop's server, even before this one runs.
    const std::string socket = kind_ == SoundServerKind::PipeWire ? "/pulse/native" : "/native";
    setenv("PULSE_SERVER", ("unix:" + folder_ + socket).c_str(), 1);
    // PipeWire's own clients find this one's socket there; a PulseAudio
    // leaves it empty, so that they find none.
    setenv("PIPEWIRE_RUNTIME_DIR", folder_.c_str(), 1);
}

PulseServer::~PulseServer() {
    Stop();
    unsetenv("PULSE_SERVER");
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    std::filesystem::remove_all(folder_);
}

bool PulseServer::Start(const std::vector<std::string>& modules) {
    if (kind_ == SoundServerKind::PipeWire)
        return StartPipeWire(modules);
    // Staying in the foreground keeps the started PID the server's own, and no idle exit stops it
    // mid-test. With -n only the native protocol and the given modules are loaded.
    std::vector<std::string> args = {"--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--system=false",
                                     "-n", "--load=module-native-protocol-unix"};
    for (const std::string& module : modules)
        args.push_back("--load=" + module);
    pids_.push_back(StartProcess("/usr/bin/pulseaudio", args, folder_,
                                 {"PULSE_RUNTIME_PATH=" + folder_, "HOME=" + folder_}));
    // Fails if the process could not be started, or if pactl info has not succeeded within 5 s.
    return pids_.back() > 0 && WaitUntil([this] { return Answers(); });
}

bool PulseServer::StartPipeWire(const std::vector<std::string>& modules) {
    const std::string bus = "unix:path=" + folder_ + "/bus";
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + folder_, "HOME=" + folder_,
                                          "DBUS_SESSION_BUS_ADDRESS=" + bus};
    const auto exists = [this](const char* name) { return std::filesystem::exists(folder_ + "/" + name); };
    // Those of a run before this one (a restart) must not count as ready.
    for (const char* socket : {"bus", "pipewire-0", "pipewire-0-manager", "pulse/native"})
        std::filesystem::remove(folder_ + "/" + socket);
    // The bus comes first because every later process is given its address, and pipewire's socket
    // must exist before wireplumber and pipewire-pulse start.
    pids_.push_back(StartProcess("/usr/bin/dbus-daemon", {"--session", "--address=" + bus, "--nofork", "--nopidfile"},
                                 folder_, env));
    if (pids_.back() <= 0 || !WaitUntil([&] { return exists("bus"); }))
        return false;
    pids_.push_back(StartProcess("/usr/bin/pipewire", {}, folder_, env));
    if (pids_.back() <= 0 || !WaitUntil([&] { return exists("pipewire-0"); }))
        return false;
    pids_.push_back(StartProcess("/usr/bin/wireplumber", {}, folder_, env));
    pids_.push_back(StartProcess("/usr/bin/pipewire-pulse", {}, folder_, env));
    // Readiness is judged by pipewire-pulse answering pactl info.
    if (pids_.back() <= 0 || !WaitUntil([this] { return Answers(); }))
        return false;
    // Modules load one at a time once the server answers. The first refusal returns false, and the
    // processes already started stay in pids_ for Stop.
    for (const std::string& module : modules) {
        std::vector<std::string> args = Words(module);
        args.insert(args.begin(), "load-module");
        if (Pactl(args) != 0)
            return false;
    }
    return true;
}

bool PulseServer::Answers() {
    return Pactl({"info"}) == 0;
}

void PulseServer::Stop() {
    // Reverse order ends pipewire-pulse and wireplumber before pipewire, and the bus last.
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
        if (*pid > 0)
            WaitForExit(*pid, 0);  // ends it
    }
    pids_.clear();
}

int PulseServer::Pactl(const std::vector<std::string>& args, std::string* output) {
    const std::string folder = folder_ + "/pactl";
    std::filesystem::create_directories(folder);
    // Removing the old output first means a pactl that writes none leaves `output` empty, not
    // holding an earlier call's text.
    std::filesystem::remove(folder + "/output.txt");
    const pid_t pid = StartProcess("/usr/bin/pactl", args, folder, {});
    // -1 when pactl could not be started. Otherwise its exit code, waited on for up to 5000 ms.
    const int code = pid > 0 ? WaitForExit(pid, 5000) : -1;
    if (output) {
        std::ifstream in(folder + "/output.txt");
        std::ostringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    return code;
}

std::string PulseServer::NullSource(const std::string& name, const std::string& description) const {
    // PipeWire's pulse server has no null source: a virtual one is a null
    // sink of the source class.
    if (kind_ == SoundServerKind::PipeWire)
        return "module-null-sink sink_name=" + name + " media.class=Audio/Source/Virtual" +
               (description.empty() ? "" : " sink_properties=device.description=" + description);
    // NullSource("mic", "Desk") here gives "module-null-source source_name=mic description=Desk".
    return "module-null-source source_name=" + name + (description.empty() ? "" : " description=" + description);
}
