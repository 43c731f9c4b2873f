/*
 * Starts a child with pipes to its standard input and output, writes lines to it, and splits what
 * it prints into lines. pending_ holds bytes read past the last returned line, and seen keeps
 * every line returned. ReadLine polls in 50 ms steps until its deadline, and the end of the
 * child's output sets ended_, which WaitForLine uses to stop early. End sends a signal, waits, and
 * closes both pipes; the destructor does this through Stop.
 */
#include "line_child.h"

#include "child_process.h"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <unistd.h>

bool LineChild::Start(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                      const std::vector<std::string>& env) {
    signal(SIGPIPE, SIG_IGN);  // a child that has ended makes a write fail, not the test
    pid_ = StartPipedProcess(program, args, folder, env, toChild_, fromChild_);
    ended_ = false;
    return pid_ > 0;
}

void LineChild::Send(const std::string& lines) {
    const std::string text = lines + "\n";
    for (size_t done = 0; done < text.size();) {
        ssize_t written = write(toChild_, text.data() + done, text.size() - done);
        // A failed write, such as EPIPE once the child has ended, drops the rest of the text
        // without reporting it.
        if (written <= 0)
            return;
        done += size_t(written);
    }
}

std::string LineChild::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Buffered lines are returned before the deadline is checked, so a timeout of 0 still
        // yields them.
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();  // Windows programs may end lines so
            seen.push_back(line);
            return line;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return "";
        pollfd ready{fromChild_, POLLIN, 0};
        // The short poll lets the loop recheck the deadline; a poll error also just loops.
        if (poll(&ready, 1, 50) <= 0)
            continue;
        char buffer[256];
        ssize_t got = read(fromChild_, buffer, sizeof buffer);
        // A read of 0 means the child's output has closed; bytes after the last newline stay in
        // pending_ and are never returned.
        if (got <= 0) {
            ended_ = true;
            return "";
        }
        pending_.append(buffer, size_t(got));
    }
}

std::string LineChild::WaitForLine(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now())
                                 .count());
        if (left < 0)
            return "";
        const std::string line = ReadLine(left);
        // An empty result also means a timeout or an ended child, so an empty line never matches.
        if (!line.empty() && line.find(text) != std::string::npos)
            return line;
        if (ended_ && pending_.empty())
            return "";
    }
}

bool LineChild::Said(const std::string& text, int timeoutMs) {
    // Lines already read by earlier calls count too, so the order of calls does not hide a line.
    for (const std::string& line : seen)
        if (line.find(text) != std::string::npos)
            return true;
    return !WaitForLine(text, timeoutMs).empty();
}

int LineChild::End(int signal, int timeoutMs) {
    int code = -1;
    if (pid_ > 0) {
        kill(pid_, signal);
        code = WaitForExit(pid_, timeoutMs);
        // Resetting the PID stops a second End, or the destructor's Stop, from signalling a PID
        // the system may have reused.
        pid_ = -1;
    }
    CloseFds();
    return code;
}

void LineChild::Stop() {
    End(SIGTERM, 5000);
}

void LineChild::CloseFds() {
    // Each descriptor is set to -1 after closing, so calling this again closes nothing twice.
    for (int* fd : {&toChild_, &fromChild_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}
