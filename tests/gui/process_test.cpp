// The client as a whole process: start, single instance, command line,
// settings file beside the executable, log file, close.
#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include "child_process.h"
#include "key_recorder.h"
#include "own_x_server.h"
#include "x11_client_windows.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int kStartTimeoutMs = 15000;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Each test gets its own session (IPC folder) and its own copy of the client
// in a folder of its own, where the settings file and the log file live.
class ClientProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x11.connected()) << "no X display: run through scripts/test";
        session = MakeTempFolder();
        folder = MakeTempFolder();
        client = folder + "/zelm-client";
        std::ifstream source(ZELM_CLIENT, std::ios::binary);
        std::ofstream(client, std::ios::binary) << source.rdbuf();
        chmod(client.c_str(), 0755);
    }

    pid_t Start(const std::vector<std::string>& args, const std::string& ipc = "",
                std::vector<std::string> env = {}) {
        // Sound goes to files in the client's folder: the test machine may have no sound card.
        env.push_back("XDG_RUNTIME_DIR=" + (ipc.empty() ? session : ipc));
        env.push_back("ZELM_AUDIO_DIR=" + folder);
        return StartProcess(client, args, folder, env);
    }

    // Closes the client's main window the way a user does and returns its exit code.
    int Close(pid_t pid) {
        Window main = x11.WaitForWindow(pid, "Zelm Client", kStartTimeoutMs);
        EXPECT_NE(main, None) << "the window never appeared";
        if (main != None)
            x11.RequestClose(main);
        return WaitForExit(pid, 10000);
    }

    // Runs a client that is expected to end by itself, closing any window it
    // shows on the way (a message box is answered like a user would).
    int RunToEnd(pid_t pid) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (Window any = x11.WaitForWindow(pid, "", 100); any != None)
                x11.RequestClose(any);
        }
        return WaitForExit(pid, 0);
    }

    int StartAndClose(const std::vector<std::string>& args) { return Close(Start(args)); }

    X11ClientWindows x11;
    std::string session, folder, client;
};

}  // namespace

TEST_F(ClientProcessTest, ShowsItsWindowAndEndsWithCodeZeroWhenClosed) {
    EXPECT_EQ(StartAndClose({}), 0);
}

TEST_F(ClientProcessTest, MinimizeStartsTheWindowIconic) {
    for (bool minimize : {false, true}) {
        pid_t pid = Start(minimize ? std::vector<std::string>{"-m"} : std::vector<std::string>{});
        Window main = x11.WaitForWindow(pid, "Zelm Client", kStartTimeoutMs);
        ASSERT_NE(main, None);
        EXPECT_EQ(x11.StartsIconic(main), minimize);
        EXPECT_EQ(Close(pid), 0);
    }
}

TEST_F(ClientProcessTest, SecondStartInTheSameSessionIsRefused) {
    pid_t first = Start({});
    ASSERT_NE(x11.WaitForWindow(first, "Zelm Client", kStartTimeoutMs), None);

    pid_t second = Start({});
    Window message = x11.WaitForWindow(second, "Error message", kStartTimeoutMs);
    ASSERT_NE(message, None) << "no message box from the second instance";
    EXPECT_EQ(x11.WaitForWindow(second, "Zelm Client", 0), None);
    x11.RequestClose(message);
    EXPECT_EQ(WaitForExit(second, 10000), 1);

    // Another session runs its own client side by side.
    const std::string otherSession = MakeTempFolder();
    pid_t other = Start({}, otherSession);
    EXPECT_EQ(Close(other), 0);

    EXPECT_EQ(Close(first), 0);  // the first instance was not disturbed
}

TEST_F(ClientProcessTest, CommandLineErrorsAndHelp) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"-x"}, 1},
        {{"-n"}, 1},  // an option without its value
        {{"-h"}, 0},
        {{"--help"}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunToEnd(Start(c.args)), c.exitCode) << c.args[0];
    EXPECT_NE(ReadFile(folder + "/output.txt").find("Unknown option"), std::string::npos)
        << ReadFile(folder + "/output.txt");
}

TEST_F(ClientProcessTest, LogSwitchStartsAFreshFileBesideTheExecutable) {
    const std::string log = folder + "/radio-log.txt";
    WriteFile(log, "from an earlier run\n");
    EXPECT_EQ(StartAndClose({}), 0);
    EXPECT_EQ(ReadFile(log), "from an earlier run\n");  // without "log" the file is left alone

    EXPECT_EQ(StartAndClose({"-l"}), 0);
    ASSERT_TRUE(Exists(log));
    EXPECT_EQ(ReadFile(log).find("earlier run"), std::string::npos);
}

// A log file that cannot be opened (a folder in its place) is said once;
// the lines that follow are dropped, not shown one box each.
TEST_F(ClientProcessTest, ALogFileThatCannotBeOpenedIsSaidOnce) {
    ASSERT_EQ(mkdir((folder + "/radio-log.txt").c_str(), 0700), 0);
    // Connecting to a port nobody listens on logs many lines and shows the
    // player one box of its own.
    const pid_t pid = Start({"-l", "-c", "-s", "127.0.0.1", "-p", "9", "-n", "Viper"});
    ASSERT_NE(x11.WaitForWindow(pid, "Zelm Client", kStartTimeoutMs), None);
    const std::vector<std::string> expected = {"Error message", "Error message", "Zelm Client"};
    for (int waited = 0; waited < 10000 && x11.Titles(pid) != expected; waited += 100)
        usleep(100 * 1000);
    // A box per line would come with the lines, at the toolkit's next idle time.
    usleep(2000 * 1000);
    EXPECT_EQ(x11.Titles(pid), expected);  // the log file, and the server not found
    kill(pid, SIGKILL);
    WaitForExit(pid, 10000);
}

// The X server goes away under a running client (it crashed, a remote
// session closed): whichever thread notices, the client ends within 2 s
// with its own exit status, and the simulator reads an inactive client.
TEST_F(ClientProcessTest, LosingTheXServerEndsTheClientCleanly) {
    // With -k the key watch thread has a connection of its own that may
    // notice first.
    for (const bool keyWatch : {false, true}) {
        SCOPED_TRACE(keyWatch ? "with the key watch" : "without the key watch");
        OwnXServer xserver;
        ASSERT_FALSE(xserver.display().empty()) << "Xvfb did not start";
        const std::string log = folder + "/radio-log.txt";
        unlink(log.c_str());
        std::vector<std::string> args = {"-l"};
        if (keyWatch)
            args.push_back("-k");
        const pid_t pid = Start(args, "", {"DISPLAY=" + xserver.display()});
        // Up: the log has said where its data files came from.
        for (int waited = 0; waited < kStartTimeoutMs && ReadFile(log).find("OpenLogFile:") == std::string::npos;
             waited += 100)
            usleep(100 * 1000);
        ASSERT_NE(ReadFile(log).find("OpenLogFile:"), std::string::npos) << ReadFile(folder + "/output.txt");
        if (keyWatch) {
            EXPECT_EQ(ReadFile(log).find("cannot be taken"), std::string::npos) << "the key watch did not start";
        }
        // As if the client had reported itself active to the simulator.
        const std::string statusArea = session + "/MorvaneRcsSharedMemoryArea";
        const uint32_t active = 0xFFFF;
        {
            std::ofstream word(statusArea, std::ios::binary | std::ios::in | std::ios::out);
            word.write(reinterpret_cast<const char*>(&active), sizeof active);
        }
        xserver.Kill();
        const auto lost = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitForExit(pid, 5000), 3);
        EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::seconds(2));
        uint32_t word = active;
        std::ifstream(statusArea, std::ios::binary).read(reinterpret_cast<char*>(&word), sizeof word);
        EXPECT_EQ(word, 0u);
        EXPECT_NE(ReadFile(log).find("EndWithoutDisplay: the X server is gone; the client ends"), std::string::npos)
            << ReadFile(log);
    }
}

TEST_F(ClientProcessTest, SettingsFileBesideTheExecutableAndIniFileOption) {
    const std::string log = folder + "/radio-log.txt";
    WriteFile(folder + "/Zelm Client.ini", "log=1\n");
    EXPECT_EQ(StartAndClose({}), 0);
    EXPECT_TRUE(Exists(log)) << "the default settings file was not read";

    unlink(log.c_str());
    WriteFile(folder + "/Zelm Client.ini", "log=0\n");
    WriteFile(folder + "/squadron.ini", "log=1\n");
    EXPECT_EQ(StartAndClose({"-i", "squadron"}), 0);
    EXPECT_TRUE(Exists(log)) << "-i squadron did not read squadron.ini";

    unlink(log.c_str());
    EXPECT_EQ(StartAndClose({}), 0);
    EXPECT_FALSE(Exists(log));
}

// A folder for the simulator that cannot be used is said, and the
// session's folder stays.
TEST_F(ClientProcessTest, RefusedSimulatorFolderKeepsTheSession) {
    const std::string log = folder + "/radio-log.txt";
    WriteFile(folder + "/Zelm Client.ini", "log=1\nipc-folder=simulator\n");
    EXPECT_EQ(StartAndClose({}), 0);
    const std::string text = ReadFile(log);
    const size_t refused = text.find("OnInit: ipc-folder simulator refused: not an absolute path\n");
    const size_t watching = text.find("OnInit: watching " + session + " for the simulator\n");
    ASSERT_NE(refused, std::string::npos) << text;
    ASSERT_NE(watching, std::string::npos) << text;
    EXPECT_LT(refused, watching);
}

// Sound goes to the real sound systems here, as for a player: PortAudio
// probes ALSA, its plugins and JACK, and none of what they say may reach the
// terminal, with or without a sound server.
TEST_F(ClientProcessTest, StartsQuietlyOnTheTerminal) {
    const std::string pulseFolder = MakeTempFolder();
    const std::string pulseEnv[] = {"PULSE_RUNTIME_PATH=" + pulseFolder, "HOME=" + pulseFolder};
    const pid_t pulse = StartProcess("/usr/bin/pulseaudio",
                                     {"--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n",
                                      "--load=module-native-protocol-unix", "--load=module-null-sink"},
                                     pulseFolder, {pulseEnv[0], pulseEnv[1]});
    for (int waited = 0; waited < 5000 && !Exists(pulseFolder + "/native"); waited += 20)
        usleep(20 * 1000);
    ASSERT_TRUE(Exists(pulseFolder + "/native")) << "pulseaudio made no socket";
    struct Case {
        const char* what;
        std::string pulseServer;
        bool noDevice;
    } cases[] = {
        {"no sound server", "unix:" + folder + "/no-such-socket", true},
        {"PulseAudio", "unix:" + pulseFolder + "/native", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink((folder + "/output.txt").c_str());
        // "NAME" alone removes the variable: no sound files instead of devices.
        const pid_t pid = StartProcess(client, {}, folder,
                                       {"XDG_RUNTIME_DIR=" + session, "ZELM_AUDIO_DIR", "PULSE_SERVER=" + c.pulseServer});
        ASSERT_NE(x11.WaitForWindow(pid, "Zelm Client", kStartTimeoutMs), None);
        // Without a device the player is told in a window, not on the terminal.
        const Window told = x11.WaitForWindow(pid, "Zelm-client Information", c.noDevice ? kStartTimeoutMs : 1000);
        EXPECT_EQ(told != None, c.noDevice);
        if (told != None)
            x11.RequestClose(told);
        EXPECT_EQ(Close(pid), 0);
        EXPECT_EQ(ReadFile(folder + "/output.txt"), "");
    }
    kill(pulse, SIGTERM);
    WaitForExit(pulse, 5000);
}

// With "key-hook", the log says what the desktop keeps from the client.
TEST_F(ClientProcessTest, KeyHookLogsWhatTheDesktopKeepsFromIt) {
    const std::string wayland = "InstallKeyHook: Wayland session";
    const std::string refused = "InstallKeyHook: F1 to F3 cannot be taken";
    const std::string x11Session[] = {"WAYLAND_DISPLAY=", "XDG_SESSION_TYPE=x11"};
    struct Case {
        const char* what;
        std::vector<std::string> env;
        bool anotherHoldsF1;
        bool waylandNoted, refusalNoted;
    } cases[] = {
        {"X11 session", {x11Session[0], x11Session[1]}, false, false, false},
        {"Wayland session", {"WAYLAND_DISPLAY=wayland-zelm-test", x11Session[1]}, false, true, false},
        {"F1 held by another program", {x11Session[0], x11Session[1]}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyRecorder another;
        if (c.anotherHoldsF1) {
            ASSERT_TRUE(another.GrabKey("F1"));
        }
        const pid_t pid = Start({"-l", "-k"}, "", c.env);
        EXPECT_NE(x11.WaitForWindow(pid, "Zelm Client", kStartTimeoutMs), None);
        // The keys are taken, or the refusal is logged, as the window shows.
        const auto settled = [&] {
            return x11.KeyGrabbedElsewhere("F2") ||
                   ReadFile(folder + "/radio-log.txt").find(refused) != std::string::npos;
        };
        for (int waited = 0; waited < kStartTimeoutMs && !settled(); waited += 100)
            usleep(100 * 1000);
        // A refusal leaves no key taken.
        EXPECT_EQ(x11.KeyGrabbedElsewhere("F2"), !c.refusalNoted);
        EXPECT_EQ(Close(pid), 0);
        const std::string log = ReadFile(folder + "/radio-log.txt");
        const size_t at = log.find(wayland);
        EXPECT_EQ(at != std::string::npos, c.waylandNoted) << log;
        EXPECT_EQ(log.find(wayland, at + 1), std::string::npos) << "said more than once";
        EXPECT_EQ(log.find(refused) != std::string::npos, c.refusalNoted) << log;
    }
}

// A logout, `kill` or a terminal ends the client as closing its window does:
// status 0 within 2 s, its log written, also while a message box waits for
// an answer (here the server not found).
TEST_F(ClientProcessTest, EndingSignalsEndItAsClosingTheWindowDoes) {
    struct Case {
        int signal;
        const char* name;
        bool box;
    } cases[] = {
        {SIGTERM, "SIGTERM", false},
        {SIGINT, "SIGINT", false},
        {SIGHUP, "SIGHUP", false},
        {SIGTERM, "SIGTERM", true},
    };
    const std::string log = folder + "/radio-log.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.box ? " behind a message box" : ""));
        unlink(log.c_str());
        std::vector<std::string> args = {"-l"};
        if (c.box)
            args.insert(args.end(), {"-c", "-s", "127.0.0.1", "-p", "9", "-n", "Viper"});
        const pid_t pid = Start(args);
        ASSERT_NE(x11.WaitForWindow(pid, "Zelm Client", kStartTimeoutMs), None);
        if (c.box) {
            ASSERT_NE(x11.WaitForWindow(pid, "Error message", kStartTimeoutMs), None);
        }
        // Up: the log has said where its data files came from.
        for (int waited = 0; waited < kStartTimeoutMs && ReadFile(log).find("OpenLogFile:") == std::string::npos;
             waited += 100)
            usleep(100 * 1000);
        kill(pid, c.signal);
        const auto sent = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitForExit(pid, 5000), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
        EXPECT_NE(ReadFile(log).find(std::string("EndAsked: ") + c.name + "; the client ends"), std::string::npos)
            << ReadFile(log);
    }
}
