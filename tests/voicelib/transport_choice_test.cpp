#include "transport_choice.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace voicelib;

namespace {

using Reason = TransportChoice::Reason;
using std::chrono::milliseconds;

struct Switch {
    int atMs;
    Reason reason;
};

struct Run {
    std::vector<Switch> switches;
    std::vector<int> pins;  // when the server was turned to the tunnel
};

// Runs the rules for seconds of 10 ms steps: pings go out when due and are
// answered 20 ms later when udpWorks said so as they went; voice flows
// while talking says so; the server is turned to the tunnel when due.
Run simulate(int seconds, const std::function<bool(int ms, int ping)>& udpWorks,
             const std::function<bool(int ms)>& talking) {
    const auto start = TransportChoice::Clock::time_point() + std::chrono::hours(1);
    TransportChoice choice(start);
    Run run;
    std::vector<int> answersDue;
    int pings = 0;
    for (int ms = 0; ms <= seconds * 1000; ms += 10) {
        const auto now = start + milliseconds(ms);
        for (auto it = answersDue.begin(); it != answersDue.end();) {
            if (*it <= ms) {
                choice.answered(now);
                it = answersDue.erase(it);
            } else {
                ++it;
            }
        }
        if (talking(ms)) choice.voiceFlowed(now);
        if (now >= choice.nextPing()) {
            choice.pinged(now);
            if (udpWorks(ms, pings++)) answersDue.push_back(ms + 20);
        }
        const Reason reason = choice.update(now);
        if (reason != Reason::None) run.switches.push_back({ms, reason});
        if (now >= choice.nextPin()) {
            choice.pinned(now);
            run.pins.push_back(ms);
        }
    }
    return run;
}

}  // namespace

TEST(TransportChoice, SwitchesAsThePathWorksAndFails) {
    const auto always = [](int) { return true; };
    const auto never = [](int) { return false; };
    // Quiet, pings go at 0 (deciding), then every 5 s.
    const struct {
        const char* name;
        std::function<bool(int, int)> udpWorks;
        std::function<bool(int)> talking;
        std::vector<Switch> expected;  // atMs as the latest allowed
    } cases[] = {
        {"UDP works", [](int, int) { return true; }, always, {{100, Reason::FirstAnswer}}},
        {"UDP never works", [](int, int) { return false; }, always, {}},
        {"dies while talking, heals",
         [](int ms, int) { return ms < 10000 || ms >= 20000; },
         always,
         {{100, Reason::FirstAnswer}, {13000, Reason::Silent}, {22100, Reason::AnswersAgain}}},
        // The ping at 10000 is the first lost; two more follow, a second apart.
        {"dies while quiet", [](int ms, int) { return ms < 10000; }, never,
         {{100, Reason::FirstAnswer}, {13000, Reason::Silent}}},
        {"every 20th answer lost", [](int, int ping) { return ping % 20 != 19; }, always,
         {{100, Reason::FirstAnswer}}},
        {"one answer lost while quiet", [](int ms, int) { return ms != 10000; }, never,
         {{100, Reason::FirstAnswer}}},
        {"two answers in a row lost while quiet", [](int ms, int) { return ms != 10000 && ms != 11000; }, never,
         {{100, Reason::FirstAnswer}}},
        {"one answer in an outage brings nothing back",
         [](int ms, int) { return ms < 10000 || (ms >= 15000 && ms < 16000); },
         always,
         {{100, Reason::FirstAnswer}, {13000, Reason::Silent}}},
    };
    for (const auto& c : cases) {
        const auto got = simulate(30, c.udpWorks, c.talking).switches;
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].reason, c.expected[i].reason) << c.name << " #" << i;
            EXPECT_LE(got[i].atMs, c.expected[i].atMs) << c.name << " #" << i;
            if (i > 0) {
                EXPECT_GT(got[i].atMs, got[i - 1].atMs) << c.name;
            }
        }
    }
}

// The server, which learns our address from the pings that reach it, sends
// over UDP until something tunnelled turns it: while pings go unanswered on
// TCP, it is turned a second after the first, and again every 3 s.
TEST(TransportChoice, TurnsTheServerToTheTunnelWhileNothingComesBack) {
    const auto never = [](int) { return false; };
    const struct {
        const char* name;
        std::function<bool(int, int)> udpWorks;
        std::vector<int> pins;
    } cases[] = {
        {"UDP works", [](int, int) { return true; }, {}},
        {"nothing comes back", [](int, int) { return false; }, {1000, 4000, 7000, 10000}},
        {"dies", [](int ms, int) { return ms < 5000; }, {8000}},
        {"the first answer late", [](int, int ping) { return ping > 0; }, {1000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(simulate(10, c.udpWorks, never).pins, c.pins) << c.name;
    }
}

TEST(TransportChoice, PingsQuicklyWhileDecidingTalkingOrMissingAndSlowlyWhenQuiet) {
    const auto start = TransportChoice::Clock::time_point() + std::chrono::hours(1);
    TransportChoice choice(start);
    choice.pinged(start);
    EXPECT_EQ(choice.nextPing() - start, TransportChoice::kQuickPing) << "deciding";
    choice.answered(start + milliseconds(20));
    ASSERT_EQ(choice.update(start + milliseconds(20)), Reason::FirstAnswer);
    choice.pinged(start + milliseconds(1000));
    EXPECT_EQ(choice.nextPing() - start, milliseconds(1000) + TransportChoice::kQuickPing) << "not answered yet";
    choice.answered(start + milliseconds(1020));
    EXPECT_EQ(choice.nextPing() - start, milliseconds(1000) + TransportChoice::kQuietPing) << "quiet on UDP";
    choice.voiceFlowed(start + milliseconds(1500));
    EXPECT_EQ(choice.nextPing() - start, milliseconds(1000) + TransportChoice::kVoicePing) << "voice flows";
}
