#include "pulse_server.h"

#include "child_process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

PulseServer::PulseServer() : folder_(MakeTempFolder()) {
    // Never a desktop's server, even before this one runs.
    setenv("PULSE_SERVER", ("unix:" + folder_ + "/native").c_str(), 1);
}

PulseServer::~PulseServer() {
    Stop();
    unsetenv("PULSE_SERVER");
    std::filesystem::remove_all(folder_);
}

bool PulseServer::Start(const std::vector<std::string>& modules) {
    std::vector<std::string> args = {"--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--system=false",
                                     "-n", "--load=module-native-protocol-unix"};
    for (const std::string& module : modules)
        args.push_back("--load=" + module);
    pid_ = StartProcess("/usr/bin/pulseaudio", args, folder_,
                        {"PULSE_RUNTIME_PATH=" + folder_, "HOME=" + folder_});
    for (int tries = 0; pid_ > 0 && tries < 250; ++tries) {
        if (Pactl({"info"}) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void PulseServer::Stop() {
    if (pid_ > 0)
        WaitForExit(pid_, 0);  // ends it
    pid_ = -1;
}

int PulseServer::Pactl(const std::vector<std::string>& args, std::string* output) {
    const std::string folder = folder_ + "/pactl";
    std::filesystem::create_directories(folder);
    std::filesystem::remove(folder + "/output.txt");
    const pid_t pid = StartProcess("/usr/bin/pactl", args, folder, {});
    const int code = pid > 0 ? WaitForExit(pid, 5000) : -1;
    if (output) {
        std::ifstream in(folder + "/output.txt");
        std::ostringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    return code;
}
