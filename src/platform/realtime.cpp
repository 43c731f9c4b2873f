/*
 * Gives a sound thread real-time scheduling. makeThreadRealtime first sets SCHED_RR itself, and
 * asks rtkit on the system bus when the kernel refuses or the policy is not in force. Rtkit owns
 * one private bus connection and one deadline shared by all of its calls. Before asking, the
 * process's RLIMIT_RTTIME is lowered to rtkit's maximum, and the priority is capped at rtkit's
 * MaxRealtimePriority. RealtimeOutcome records the way that worked, the priority read back, and
 * why nothing worked.
 */
#include "platform/realtime.h"

#include <dbus/dbus.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

const char* const kService = "org.freedesktop.RealtimeKit1";
const char* const kObject = "/org/freedesktop/RealtimeKit1";
// The whole exchange with rtkit, so that a bus that does not answer holds a
// sound thread up once, briefly.
constexpr std::chrono::milliseconds kBusTime{1000};

// One private connection to the system bus, closed when done; each call
// gets what is left of kBusTime.
class Rtkit {
public:
    // The deadline is fixed here, so every call through this object shares the one second.
    Rtkit() : deadline_(std::chrono::steady_clock::now() + kBusTime) {
        dbus_error_init(&error_);
        // A private connection is closed in the destructor without touching any shared system-bus
        // connection. Exit on disconnect is turned off so a dropped bus cannot end the process.
        bus_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error_);
        if (bus_) dbus_connection_set_exit_on_disconnect(bus_, FALSE);
    }
    ~Rtkit() {
        if (bus_) {
            dbus_connection_close(bus_);
            dbus_connection_unref(bus_);
        }
        dbus_error_free(&error_);
    }
    Rtkit(const Rtkit&) = delete;
    Rtkit& operator=(const Rtkit&) = delete;

    // A property of rtkit's, as a number; false on any failure.
    bool property(const char* name, int64_t& value) {
        DBusMessage* call = dbus_message_new_method_call(kService, kObject, DBUS_INTERFACE_PROPERTIES, "Get");
        // Get takes the interface name, which for rtkit is the service name itself.
        dbus_message_append_args(call, DBUS_TYPE_STRING, &kService, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusMessage* reply = send(call);
        if (!reply) return false;
        DBusMessageIter outer, variant;
        dbus_message_iter_init(reply, &outer);
        // A Get reply holds one variant; anything else counts as failure.
        const bool found = dbus_message_iter_get_arg_type(&outer) == DBUS_TYPE_VARIANT;
        if (found) {
            dbus_message_iter_recurse(&outer, &variant);
            // number gives -1 for types other than int32 and int64. throughRtkit then reports no
            // priority or no CPU time.
            value = number(variant);
        }
        dbus_message_unref(reply);
        if (!found) fail(std::string("rtkit's ") + name + " is not a value");
        return found;
    }

    bool makeRealtime(uint64_t thread, uint32_t priority) {
        DBusMessage* call = dbus_message_new_method_call(kService, kObject, kService, "MakeThreadRealtime");
        dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &priority, DBUS_TYPE_INVALID);
        DBusMessage* reply = send(call);
        // Only success matters here. On an error reply, send returns null and error_ holds the
        // reason.
        if (reply) dbus_message_unref(reply);
        return reply != nullptr;
    }

    // The D-Bus error's name and message, or our own reason.
    std::string why() const {
        if (!why_.empty()) return why_;
        return dbus_error_is_set(&error_) ? std::string(error_.name) + ": " + error_.message : "no answer";
    }
    void fail(const std::string& why) { why_ = why; }

private:
    DBusMessage* send(DBusMessage* call) {
        // A call that was not built, or a missing bus, both end here, and the call is still
        // released.
        if (!bus_ || !call) {
            if (call) dbus_message_unref(call);
            return nullptr;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                                 std::chrono::steady_clock::now());
        // Whatever remains of the second, at least 1 ms, so a spent deadline never becomes a zero
        // or negative timeout.
        const int timeout = static_cast<int>(std::max<int64_t>(1, left.count()));
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus_, call, timeout, &error_);
        dbus_message_unref(call);
        return reply;
    }

    static int64_t number(DBusMessageIter& value) {
        switch (dbus_message_iter_get_arg_type(&value)) {
            case DBUS_TYPE_INT32: {
                dbus_int32_t n = 0;
                dbus_message_iter_get_basic(&value, &n);
                return n;
            }
            case DBUS_TYPE_INT64: {
                dbus_int64_t n = 0;
                dbus_message_iter_get_basic(&value, &n);
                return n;
            }
            default:
                return -1;
        }
    }

    const std::chrono::steady_clock::time_point deadline_;
    DBusError error_;
    DBusConnection* bus_ = nullptr;
    std::string why_;
};

// rtkit's way; empty when the thread is real-time afterwards, else why not.
std::string throughRtkit(int wanted, pid_t thread) {
    Rtkit rtkit;
    int64_t maxPriority = 0, maxRtTime = 0;
    // Both limits are read before anything is changed, and the first failure's reason is returned.
    if (!rtkit.property("MaxRealtimePriority", maxPriority) || !rtkit.property("RTTimeUSecMax", maxRtTime))
        return rtkit.why();
    // Example: wanted 20 with an rtkit maximum of 10 gives 10. A maximum of 0 or below gives 0.
    const int priority = rtkitPriority(wanted, static_cast<int>(maxPriority));
    if (priority == 0) return "rtkit allows no real-time priority";
    if (maxRtTime <= 0) return "rtkit allows no real-time CPU time";
    rlimit limit{};
    getrlimit(RLIMIT_RTTIME, &limit);
    // Example: an unlimited limit with a maximum of 200000 us becomes 200000 for both the soft and
    // hard limit. A lower limit is kept as it is.
    limit = rtTimeLimitWithin(limit, static_cast<uint64_t>(maxRtTime));
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0)
        return std::string("RLIMIT_RTTIME cannot be lowered: ") + std::strerror(errno);
    if (!rtkit.makeRealtime(static_cast<uint64_t>(thread), static_cast<uint32_t>(priority))) return rtkit.why();
    // rtkit's yes is confirmed by reading the thread's policy back.
    return realtimePriority(thread) > 0 ? "" : "rtkit said yes, but the thread is not real-time";
}

}  // namespace

rlimit rtTimeLimitWithin(rlimit current, uint64_t rtkitMaxUsec) {
    const rlim_t most = static_cast<rlim_t>(rtkitMaxUsec);
    // rlim_t is unsigned, so RLIM_INFINITY is its largest value and min always replaces it with
    // rtkit's maximum.
    return {std::min(current.rlim_cur, most), std::min(current.rlim_max, most)};
}

std::string RealtimeOutcome::describe() const {
    const std::string given = "real-time priority " + std::to_string(priority);
    switch (way) {
        case Way::Direct:
            return given + " (" + policy + ")";
        case Way::Rtkit:
            return given + " through rtkit";
        case Way::None:
            break;
    }
    // Way::None breaks out to here.
    return "no real-time priority: " + why;
}

int realtimePriority(pid_t thread, const char** policyName) {
    sched_param param{};
    int policy = sched_getscheduler(thread);
    // A thread that cannot be queried counts as SCHED_OTHER, so it reports 0.
    if (policy < 0 || sched_getparam(thread, &param) != 0) policy = SCHED_OTHER;
    // Without clearing the flag, a policy set through rtkit would not compare equal to SCHED_RR or
    // SCHED_FIFO.
    policy &= ~SCHED_RESET_ON_FORK;  // rtkit sets it
    const bool realtime = policy == SCHED_RR || policy == SCHED_FIFO;
    if (policyName)
        *policyName = policy == SCHED_RR ? "SCHED_RR" : policy == SCHED_FIFO ? "SCHED_FIFO" : "SCHED_OTHER";
    // Real-time priorities are 1 or more, so 0 means not real-time.
    return realtime ? param.sched_priority : 0;
}

int rtkitPriority(int wanted, int rtkitMax) { return std::max(0, std::min(wanted, rtkitMax)); }

RealtimeOutcome makeThreadRealtime(int priority, pid_t thread) {
    RealtimeOutcome outcome;
    sched_param param{};
    param.sched_priority = priority;
    // A thread that is already real-time is left at whatever priority it has.
    const bool already = realtimePriority(thread) > 0;
    // errno is captured at once, before later calls change it. 0 means either the call succeeded
    // or the thread was already real-time.
    const int refused = already || sched_setscheduler(thread, SCHED_RR, &param) == 0 ? 0 : errno;
    // Success is judged by reading the policy back, not by the call's return.
    if (refused == 0 && realtimePriority(thread) > 0) {
        outcome.way = RealtimeOutcome::Way::Direct;
    } else {
        const std::string rtkit = throughRtkit(priority, thread);
        if (rtkit.empty()) {
            outcome.way = RealtimeOutcome::Way::Rtkit;
        } else {
            // With refused at 0 the call succeeded, but the policy was not in force when read
            // back.
            const std::string direct = refused ? std::strerror(refused) : "not in force";
            outcome.why = "SCHED_RR refused (" + direct + "), and rtkit: " + rtkit;
        }
    }
    // Read back in every case, so the priority and policy describe the thread as it ends up, even
    // after a failure.
    outcome.priority = realtimePriority(thread, &outcome.policy);
    return outcome;
}

// gettid gives the kernel thread id that the sched_ calls and rtkit take.
RealtimeOutcome makeThreadRealtime(int priority) { return makeThreadRealtime(priority, gettid()); }

}  // namespace platform
