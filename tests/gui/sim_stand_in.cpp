#include "sim_stand_in.h"

#include "child_process.h"

#include <csignal>
#include <poll.h>
#include <unistd.h>

bool SimStandIn::Start(const std::string& session) {
    signal(SIGPIPE, SIG_IGN);  // a stand-in that has ended makes a write fail, not the test
    pid_ = StartPipedProcess(TALVEX_SIM, {"-"}, session, {"XDG_RUNTIME_DIR=" + session}, toSim_, fromSim_);
    return pid_ > 0 && ReadLine(10000) == "ready";
}

void SimStandIn::Send(const std::string& commands) {
    const std::string text = commands + "\n";
    for (size_t done = 0; done < text.size();) {
        ssize_t written = write(toSim_, text.data() + done, text.size() - done);
        if (written <= 0)
            return;
        done += size_t(written);
    }
}

bool SimStandIn::WaitStatus(uint32_t word, int timeoutMs) {
    Send("wait-status " + std::to_string(word) + " " + std::to_string(timeoutMs));
    lastReply = ReadLine(timeoutMs + 5000);
    return lastReply.rfind("status ", 0) == 0;  // "timeout status ..." when not reached
}

std::string SimStandIn::ReadLine(int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd ready{fromSim_, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0)
            continue;
        char buffer[256];
        ssize_t got = read(fromSim_, buffer, sizeof buffer);
        if (got <= 0)
            return "";  // it has ended
        pending_.append(buffer, size_t(got));
    }
    return "";
}

void SimStandIn::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        WaitForExit(pid_, 5000);
        pid_ = -1;
    }
    for (int* fd : {&toSim_, &fromSim_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}
