/*
 * Runs a child program whose standard input and output are two pipes, and talks to it line by
 * line. Start forks, redirects the child's stdin and stdout and waits for its "ready" line. Send
 * writes one line to the input pipe, and ReadLine keeps output in pending until a newline arrives
 * or a deadline passes. Run adds a unique echo to confirm that earlier commands were carried out.
 * Finish closes the input, waits, and kills the child if it lingers; the destructor calls it with
 * no wait.
 */
#include "sim_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

SimProcess::~SimProcess() {
    if (pid > 0)
        Finish(0);
}

bool SimProcess::Start(const std::string& program) {
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps stray pipe ends out of the exec'd program; the copies dup2 makes as stdin
    // and stdout lose the flag and so survive exec.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        // If execl fails, _exit(127) ends the child without running the parent's exit handlers.
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    // Closing the parent's copy of the child's write end is what lets read return 0 once the child
    // exits.
    close(fromChild[1]);
    input = toChild[1];
    output = fromChild[0];
    // If fork failed, pid is -1 and no ready line is awaited; a child that cannot exec yields an
    // empty line, so Start returns false.
    return pid > 0 && ReadLine() == "ready";
}

bool SimProcess::Send(const std::string& line) {
    std::string text = line + "\n";
    return write(input, text.data(), text.size()) == ssize_t(text.size());
}

std::string SimProcess::ReadLine(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t end;
    while ((end = pending.find('\n')) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{output, POLLIN, 0};
        // The time left is recomputed on each pass, so the whole call keeps one deadline; on a
        // timeout or a poll error, pending is kept for a later call.
        if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0)
            return "";
        char buffer[256];
        ssize_t got = read(output, buffer, sizeof buffer);
        if (got <= 0)
            return "";
        pending.append(buffer, size_t(got));
    }
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    return line;
}

bool SimProcess::Run(const std::string& commands) {
    // serial is shared by every SimProcess, so each token is distinct and an echo left over from
    // an earlier Run cannot match.
    static int serial = 0;
    std::string token = "done " + std::to_string(++serial);
    return Send(commands) && Send("echo " + token) && ReadLine() == token;
}

int SimProcess::Finish(int timeoutMs) {
    if (input >= 0)
        close(input);
    input = -1;
    int status = 0;
    pid_t ended = 0;
    // Checks every 10 ms until the child is reaped or timeoutMs passes; with 0 it checks only
    // once.
    for (int waited = 0; (ended = waitpid(pid, &status, WNOHANG)) == 0 && waited < timeoutMs; waited += 10)
        usleep(10 * 1000);
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = -1;
    close(output);
    output = -1;
    // The result is -1 when the child had to be killed, its exit code when it exited, and
    // otherwise 128 plus the signal number.
    return ended == 0 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}
