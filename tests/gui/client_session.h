#pragma once
// Whole clients as child processes, each with its own session (IPC folder),
// its own folder with a copy of the program, its log ("-l") and its sound
// files (ZELM_AUDIO_DIR: capture.wav is what it hears from its microphone,
// playback.wav what it plays), against the real voice server of the test
// environment, watched by a listener on that server and driven through
// their windows on the X display.
#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include "server_observer.h"
#include "x11_client_windows.h"

#include <deque>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// One client with its own session, folder (its config folder too) and sound files.
struct Client {
    std::string nickname;
    std::string folder;  // its session, its copy of the program, its log and sound files
    pid_t pid = -1;
    Window window = None;
};

std::string ReadFile(const std::string& path);

class ClientSessionTest : public ::testing::Test {
protected:
    static const int kWaitMs = 15000;

    void SetUp() override;
    // Ends the clients still running; prints their logs when the test failed.
    void TearDown() override;

    // Starts a client logging in to 127.0.0.1:`port` as `nickname` with the
    // server's code word, `extra` options added; `prepare` as for StartWith.
    Client& Start(const std::string& nickname, unsigned port, std::vector<std::string> extra = {},
                  const std::function<void(const std::string& folder)>& prepare = nullptr);
    // Starts a client with these options (besides "-l"); `prepare` may put
    // files into its folder first (the sound devices read capture.wav as
    // they open, at start-up).
    Client& StartWith(const std::string& nickname, const std::vector<std::string>& args,
                      const std::function<void(const std::string& folder)>& prepare = nullptr);

    // The Connect button has the keyboard focus whenever the window is at
    // rest: every action hands it back there, for the push-to-talk keys.
    void PressConnect(const Client& client);
    // Connects a client and waits until all its radios are on the server.
    void ConnectAndWait(const Client& client);

    // Answers a message box of the client and tells whether one came.
    bool DismissBox(const Client& client, const char* caption, int timeoutMs);

    // How many lines of the client's log contain `text`, waiting up to
    // `timeoutMs` for there to be at least `atLeast`.
    int LogCount(const Client& client, const std::string& text, int atLeast = 1, int timeoutMs = kWaitMs);

    // Closes the window as its close box does; the exit code.
    int Close(Client& client);

    X11ClientWindows x11;
    ServerObserver observer;
    // Added to the environment of every client started from here on
    // ("NAME" alone removes NAME).
    std::vector<std::string> clientEnv;

private:
    std::deque<Client> clients_;  // kept until TearDown, which ends any still running
};
