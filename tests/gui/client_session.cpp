/*
 * Runs whole clients as child processes for session tests and watches them from outside. Start and
 * StartWith give each client a fresh temporary folder holding its own copy of the program, its own
 * runtime, audio and config folders set through the environment, and a log through "-l"; they then
 * wait for its window on the X display. Tests act through that window with PressConnect,
 * DismissBox and Close. They check results through the server observer and through the client's
 * log, which LogCount rereads until enough lines match. TearDown kills any client the test did not
 * close.
 */
#include "client_session.h"

#include "child_process.h"
#include "voice_server.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// A missing file gives an empty string, which PressConnect takes to mean the client is not
// logging.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ClientSessionTest::SetUp() {
    ASSERT_TRUE(x11.connected()) << "no X display: run through scripts/test";
    ASSERT_TRUE(observer.Connect(VoiceServer::basePort(), VoiceServer::password()));
}

void ClientSessionTest::TearDown() {
    for (Client& client : clients_) {
        if (client.pid > 0)
            WaitForExit(client.pid, 0);  // kills what a failed test left behind
        if (HasFailure())
            std::cerr << "--- log of " << client.nickname << ":\n" << ReadFile(client.folder + "/radio-log.txt");
    }
}

Client& ClientSessionTest::Start(const std::string& nickname, unsigned port, std::vector<std::string> extra,
                                 const std::function<void(const std::string& folder)>& prepare) {
    std::vector<std::string> args = {"-s", "127.0.0.1", "-p", std::to_string(port), "-n", nickname, "-w",
                                      VoiceServer::kWord};
    args.insert(args.end(), extra.begin(), extra.end());
    return StartWith(nickname, args, prepare);
}

Client& ClientSessionTest::StartWith(const std::string& nickname, const std::vector<std::string>& args,
                                     const std::function<void(const std::string& folder)>& prepare) {
    // A deque keeps references to earlier clients valid as more are added, so each returned
    // Client& stays usable.
    Client& client = clients_.emplace_back(Client{nickname, MakeTempFolder()});
    if (prepare)
        prepare(client.folder);
    const std::string program = client.folder + "/zelm-client";
    std::ifstream source(ZELM_CLIENT, std::ios::binary);
    // Each client runs its own copy from its own folder.
    std::ofstream(program, std::ios::binary) << source.rdbuf();
    chmod(program.c_str(), 0755);
    std::vector<std::string> all = {"-l"};
    all.insert(all.end(), args.begin(), args.end());
    // A separate XDG_RUNTIME_DIR per folder keeps the clients' sessions apart. clientEnv is added
    // last, so its entries are applied after these.
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + client.folder, "ZELM_AUDIO_DIR=" + client.folder,
                                    "XDG_CONFIG_HOME=" + client.folder + "/config"};
    env.insert(env.end(), clientEnv.begin(), clientEnv.end());
    client.pid = StartProcess(program, all, client.folder, env);
    client.window = x11.WaitForWindow(client.pid, "Zelm Client", kWaitMs);
    return client;
}

// On a loaded machine a client may not yet have taken the focus when the
// key comes, and the key is lost. It is pressed again only when the client
// has not logged the press within 5 s: a second press that landed would
// undo the first.
void ClientSessionTest::PressConnect(const Client& client) {
    const char* press = "ConnectButton: ";
    // With atLeast 0 and no timeout, this reads the log once and returns the current count.
    const int before = LogCount(client, press, 0, 0);
    const bool logging = !ReadFile(client.folder + "/radio-log.txt").empty();
    for (int attempt = 0; attempt < 3; ++attempt) {
        x11.Focus(client.window);
        x11.Tap("space");
        // An empty log cannot confirm the press, so one press is all. Otherwise the loop ends once
        // the count rises, waiting up to 5 s after each of at most three presses.
        if (!logging || LogCount(client, press, before + 1, 5000) > before) return;
    }
}

void ClientSessionTest::ConnectAndWait(const Client& client) {
    PressConnect(client);
    // Waits until the radio named with the "-GRD" suffix is seen on the server at 243000.
    ASSERT_TRUE(observer.WaitForClientIn(2, client.nickname + "-GRD", "243000", kWaitMs));
}

// The toolkit leaves the title out when it is its default, "Message": such a
// box is found as the client's other window.
bool ClientSessionTest::DismissBox(const Client& client, const char* caption, int timeoutMs) {
    const bool untitled = std::string(caption) == "Message";
    // Passing client.window excludes the main window, so an untitled box is found as the client's
    // other window.
    Window box = x11.WaitForWindow(client.pid, untitled ? "" : caption, timeoutMs, client.window);
    if (box != None)
        x11.RequestClose(box);
    return box != None;
}

int ClientSessionTest::LogCount(const Client& client, const std::string& text, int atLeast, int timeoutMs) {
    int count = 0;
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
        std::istringstream lines(ReadFile(client.folder + "/radio-log.txt"));
        count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.find(text) != std::string::npos;
        if (count >= atLeast)
            break;
        usleep(100 * 1000);
    }
    return count;
}

int ClientSessionTest::Close(Client& client) {
    x11.RequestClose(client.window);
    int code = WaitForExit(client.pid, 10000);
    // pid -1 tells TearDown this client has already ended.
    client.pid = -1;
    return code;
}
