#include "sim_stand_in.h"

bool SimStandIn::Start(const std::string& session) {
    return Start(session, TALVEX_SIM, {"-"}, {"XDG_RUNTIME_DIR=" + session}, 10000);
}

bool SimStandIn::Start(const std::string& session, const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, int readyMs) {
    return child_.Start(program, args, session, env) && child_.ReadLine(readyMs) == "ready";
}

bool SimStandIn::WaitStatus(uint32_t word, int timeoutMs) {
    Send("wait-status " + std::to_string(word) + " " + std::to_string(timeoutMs));
    lastReply = child_.ReadLine(timeoutMs + 5000);
    return lastReply.rfind("status ", 0) == 0;  // "timeout status ..." when not reached
}

bool SimStandIn::Sync() {
    Send("echo in step");
    // Fails when the echo does not come back within 10 s.
    return !child_.WaitForLine("in step", 10000).empty();
}
