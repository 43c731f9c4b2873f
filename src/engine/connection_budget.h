#pragma once
// The connections this client has made to each server host in the last two
// minutes. A stock Mumble server counts every TCP connection from an address,
// good logins included and across its virtual servers, and ignores the
// address for minutes once it sees too many: the client never makes more
// than the limit within the window. GUI thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <string>

class ConnectionBudget {
public:
    static constexpr int64_t WINDOW_MS = 120000;

    // How long to wait before `count` more connections to `host` fit within
    // `limit`; 0 when they fit now. A limit of 0 (or less) is no limit; a
    // count above the limit is taken as the limit.
    int64_t WaitBefore(const std::string& host, int count, int limit, int64_t nowMs);
    // A connection to `host` reached the server (or may have).
    void Spend(const std::string& host, int64_t nowMs);
    // The latest connection to `host` never reached it: it is not counted.
    void Refund(const std::string& host);

private:
    void Expire(std::deque<int64_t>& spent, int64_t nowMs) const;

    std::map<std::string, std::deque<int64_t>> spent_;  // oldest first
};
