/*
 * Counts connections to each host within a sliding window of WINDOW_MS. Spend records a time,
 * WaitBefore tells how long to wait before `count` more fit under `limit`, and Refund takes back
 * the latest record. Each host's deque holds times oldest first, trimmed by Expire on each
 * WaitBefore and Spend.
 */
#include "engine/connection_budget.h"

#include <algorithm>

void ConnectionBudget::Expire(std::deque<int64_t>& spent, int64_t nowMs) const {
    // An entry exactly WINDOW_MS old is dropped. The loop stops at the first live entry, so it
    // relies on times pushed in nondecreasing order.
    while (!spent.empty() && spent.front() + WINDOW_MS <= nowMs)
        spent.pop_front();
}

int64_t ConnectionBudget::WaitBefore(const std::string& host, int count, int limit, int64_t nowMs) {
    // A limit of 0 or less means no limit.
    if (limit <= 0)
        return 0;
    std::deque<int64_t>& spent = spent_[host];
    Expire(spent, nowMs);
    // For example, with limit 4, three spent times 10, 20 and 30, and count 2: wanted is 2 and
    // over is 1, so the wait is 10 + WINDOW_MS - nowMs.
    const int wanted = std::min(std::max(count, 1), limit);
    const int over = static_cast<int>(spent.size()) + wanted - limit;
    if (over <= 0)
        return 0;
    // The `over` oldest connections must leave the window first.
    return spent[static_cast<size_t>(over - 1)] + WINDOW_MS - nowMs;
}

void ConnectionBudget::Spend(const std::string& host, int64_t nowMs) {
    std::deque<int64_t>& spent = spent_[host];
    Expire(spent, nowMs);
    spent.push_back(nowMs);
}

void ConnectionBudget::Refund(const std::string& host) {
    auto found = spent_.find(host);
    if (found != spent_.end() && !found->second.empty())
        found->second.pop_back();
}
