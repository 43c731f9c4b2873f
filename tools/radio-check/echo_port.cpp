/*
 * Runs one echo port: a worker thread loops Step then Wait, connecting with spaced retries, moving
 * onto or creating the frequency channel, and playing back the oldest waiting take. Library
 * callbacks update atomics and mutex-guarded fields and call Poke, so the thread runs Step again
 * without waiting out kIdleLook. Playback writes the take to capture.wav between runs of silence,
 * opens the file capture device on it and counts OnCaptured blocks until the take has gone out.
 * Stop joins the thread before destroying the handler.
 */
#include "echo_port.h"

#include "capture_file.h"
#include "engine/connection_end.h"
#include "engine/retry_delay.h"

#include <random>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kBlockSamples = 480;  // the library's 10 ms
// Silence before the take covers the blocks the capture device plays
// before the transmitter is attached to it; silence after it covers the
// blocks that pass before the end of the take is noticed, so the file's
// loop never starts the take again.
constexpr std::size_t kLeadBlocks = 3;
// At 480 samples a block the lead is 1440 samples (30 ms) and the tail 4800 (100 ms).
constexpr std::size_t kTailBlocks = 10;
// How often a sending port looks at its capture device's progress.
constexpr milliseconds kSendPoll{5};
// Time allowed for the capture device, beyond the take's own length.
constexpr milliseconds kSendSlack{2000};
// Between two requests to join or make the frequency's channel.
constexpr seconds kChannelRequestInterval{3};
// A port with nothing to do looks again this often.
constexpr milliseconds kIdleLook{250};

// Only for log lines: turns a sample count into seconds at Takes::kSampleRate.
double Seconds(std::size_t samples) { return static_cast<double>(samples) / Takes::kSampleRate; }

}  // namespace

EchoPort::EchoPort(PortSettings settings, StationLog& log)
    : settings_(std::move(settings)), nickname_("Radio-Check-" + settings_.label), log_(log),
      refusalLines_(kRefusalLineInterval) {}

// The handler is stored before the device opens, so when only the device fails Stop still destroys
// it; the thread starts only after both succeed.
bool EchoPort::Start() {
    VoiceHandlerId handler = 0;
    unsigned code = voice_spawnNewServerConnectionHandler(0, &handler);
    if (code == VOICE_OK) {
        handler_.store(handler);
        // Received voice reaches onPlaybackVoiceData only while a playback
        // device plays it; what that device plays goes nowhere.
        code = voice_openPlaybackDevice(handler, "file", settings_.listenFolder.c_str());
    }
    if (code != VOICE_OK) {
        log_.Line("%s: cannot listen: %s", settings_.label.c_str(), ErrorText(code).c_str());
        return false;
    }
    thread_ = std::thread(&EchoPort::Run, this);
    return true;
}

// Setting stopping_ under the mutex lets Wait's predicate see it; a second call, as from the
// destructor, finds no joinable thread and a zero handler and does nothing.
void EchoPort::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    const VoiceHandlerId handler = handler_.exchange(0);
    if (handler != 0) voice_destroyServerConnectionHandler(handler);
}

void EchoPort::Run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        Wait(Step());
    }
}

// Handles one of three states per round: not connected, connected but off the frequency, or on it,
// where at most one take is played.
EchoPort::Clock::time_point EchoPort::Step() {
    const Clock::time_point now = Clock::now();
    if (status_.load() != VOICE_STATUS_ESTABLISHED) {
        // Clearing wasOnFrequency_ makes the on-frequency line appear again after the next
        // reconnect.
        wasOnFrequency_ = false;
        takes_.DropAll();
        Connect();
        return now + kIdleLook;
    }
    if (!OnFrequency()) {
        if (wasOnFrequency_) log_.Line("%s: moved off frequency %s", settings_.label.c_str(), kFrequency);
        wasOnFrequency_ = false;
        // Takes heard on the frequency are not played anywhere else.
        takes_.DropAll();
        GoToFrequency();
        return now + kIdleLook;
    }
    if (!wasOnFrequency_) {
        log_.Line("%s: on frequency %s as %s", settings_.label.c_str(), kFrequency, nickname_.c_str());
        wasOnFrequency_ = true;
    }
    Takes::Take take;
    const int slot = takes_.TakeOldest(take);
    if (slot >= 0) PlayBack(slot, take);
    return Clock::now() + kIdleLook;
}

void EchoPort::Connect() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // connecting_ keeps a second attempt from starting while one is pending and is cleared by
        // OnStatus on disconnect; givenUp_ blocks attempts until restart, and retryAt_ holds the
        // backoff.
        if (connecting_ || givenUp_ || Clock::now() < retryAt_) return;
        connecting_ = true;
    }
    const unsigned code =
        voice_startConnection(handler_.load(), settings_.identity.c_str(), settings_.host.c_str(), settings_.port,
                              nickname_.c_str(), nullptr, "", settings_.password.c_str());
    // An immediate failure goes through OnStatus so it clears connecting_ and gets the same
    // logging and backoff as a failure reported later.
    if (code != VOICE_OK) OnStatus(VOICE_STATUS_DISCONNECTED, code);
}

void EchoPort::OnStatus(int status, unsigned error) {
    status_.store(status);
    if (status == VOICE_STATUS_ESTABLISHED) {
        log_.Line("%s: connected to %s port %u", settings_.label.c_str(), settings_.host.c_str(), settings_.port);
        std::lock_guard<std::mutex> lock(mutex_);
        lastError_ = 0;
        failedAttempts_ = 0;
    } else if (status == VOICE_STATUS_DISCONNECTED) {
        // Cleared so OnFrequency stays false until OnChannel finds the channel on the next
        // connection.
        frequencyChannel_.store(0);
        std::lock_guard<std::mutex> lock(mutex_);
        connecting_ = false;
        // A refusal that waiting cannot mend (a wrong code word, a ban) is
        // not tried again: retrying would only feed the server's autoban.
        const bool heals = error == VOICE_OK || DescribeConnectionEnd(error).healsByWaiting;
        const std::string why = error ? ErrorText(error) : "closed";
        if (stopping_) {
            // The station's own end: nothing to say or plan.
        } else if (!heals) {
            givenUp_ = true;
            log_.Line("%s: not connected: %s; not trying again until the station is restarted",
                      settings_.label.c_str(), why.c_str());
        } else {
            // Said once, not at every attempt of a long outage.
            if (error != lastError_) {
                log_.Line("%s: not connected: %s; trying again after 1 s, doubling up to 30 s",
                          settings_.label.c_str(), why.c_str());
            }
            thread_local std::minstd_rand random{std::random_device{}()};
            const double spread = std::uniform_real_distribution<double>(-1.0, 1.0)(random);
            // failedAttempts_ counts failures since the last established connection, starting at 0
            // for the first retry; spread, drawn from [-1, 1) by a per-thread generator seeded
            // once, goes to RetryDelayMs with it.
            retryAt_ = Clock::now() + milliseconds(RetryDelayMs(failedAttempts_++, spread));
        }
        // Reset to 0 on connection, so the first failure after a good connection is logged even
        // when it repeats the earlier error.
        lastError_ = error;
    }
    Poke();
}

void EchoPort::OnChannel(VoiceChannelId channel) {
    char* name = nullptr;
    if (voice_getChannelVariableAsString(handler_.load(), channel, VOICE_CHANNEL_NAME, &name) != VOICE_OK) return;
    // Only a channel named exactly kFrequency is remembered; the library's string is freed after
    // the compare.
    if (std::string(name) == kFrequency) frequencyChannel_.store(channel);
    voice_freeMemory(name);
    Poke();
}

void EchoPort::OnChannelDeleted(VoiceChannelId channel) {
    VoiceChannelId expected = channel;
    // Clears the remembered channel only if it is the one deleted; other deletions leave it.
    frequencyChannel_.compare_exchange_strong(expected, 0);
    Poke();
}

// True only when the frequency channel is known and the station's own client sits in it; any
// failed lookup counts as off.
bool EchoPort::OnFrequency() const {
    const VoiceHandlerId handler = handler_.load();
    const VoiceChannelId frequency = frequencyChannel_.load();
    VoiceClientId self = 0;
    VoiceChannelId channel = 0;
    return frequency != 0 && voice_getClientID(handler, &self) == VOICE_OK &&
           voice_getChannelOfClient(handler, self, &channel) == VOICE_OK && channel == frequency;
}

void EchoPort::GoToFrequency() {
    const Clock::time_point now = Clock::now();
    // At most one request every 3 s, whether or not the last one worked, giving a move or creation
    // time to show up through OnChannel.
    if (now < nextChannelRequest_) return;
    nextChannelRequest_ = now + kChannelRequestInterval;
    const VoiceHandlerId handler = handler_.load();
    const VoiceChannelId frequency = frequencyChannel_.load();
    VoiceClientId self = 0;
    unsigned code = voice_getClientID(handler, &self);
    if (code == VOICE_OK && frequency != 0) {
        code = voice_requestClientMove(handler, self, frequency, "", "radio-check-join");
    } else if (code == VOICE_OK) {
        // Temporary, as the players' own: the server removes it once empty.
        const unsigned steps[] = {
            voice_setChannelVariableAsString(handler, 0, VOICE_CHANNEL_NAME, kFrequency),
            voice_setChannelVariableAsInt(handler, 0, VOICE_CHANNEL_PERMANENT, 0),
            voice_setChannelVariableAsInt(handler, 0, VOICE_CHANNEL_SEMI_PERMANENT, 0),
            voice_flushChannelCreation(handler, 0, "radio-check-create"),
        };
        // All of the array's calls have already run, in order, before this loop; it only keeps the
        // first failure, so results OK, A, OK, B end with A.
        for (const unsigned step : steps) code = code == VOICE_OK ? step : code;
    }
    if (code != VOICE_OK) {
        log_.Line("%s: cannot go to frequency %s: %s", settings_.label.c_str(), kFrequency,
                  ErrorText(code).c_str());
    }
}

void EchoPort::OnTalk(int status, int isReceivedWhisper, VoiceClientId client) {
    const VoiceHandlerId handler = handler_.load();
    VoiceClientId self = 0;
    // The station's own talk status, and any talk status while its own id is unknown, are ignored.
    if (voice_getClientID(handler, &self) != VOICE_OK || client == self) return;
    if (status == 0) {
        // An end of talking reaches takes_ without the channel checks below.
        takes_.End(client, Clock::now());
        Poke();
        return;
    }
    // Only voice said to the frequency, by someone on it, while the station
    // is on it too.
    VoiceChannelId channel = 0;
    if (isReceivedWhisper || !OnFrequency() || voice_getChannelOfClient(handler, client, &channel) != VOICE_OK ||
        channel != frequencyChannel_.load()) {
        return;
    }
    const std::string talker = Nickname(client);
    if (!takes_.Begin(client, talker)) {
        // One line per talker a minute: a talker who keys up without end
        // does not grow the log without end.
        if (refusalLines_.Due(talker, Clock::now())) {
            log_.Line("%s: not recording %s: %d transmissions already wait (said once a minute)",
                      settings_.label.c_str(), talker.c_str(), Takes::kSlots);
        }
    }
}

void EchoPort::PlayBack(int slot, const Takes::Take& take) {
    // Waits until kReplyDelay after the take ended, looping because a Poke ends a Wait early;
    // leaving the air ends the wait too.
    const Clock::time_point due = take.ended + kReplyDelay;
    while (Clock::now() < due && StillOnAir()) Wait(due);
    const double length = Seconds(take.length);
    std::string why;
    if (!StillOnAir()) {
        why = "left the frequency";
    } else if (Transmit(take, why)) {
        log_.Line("%s: played back %s (%.2f s%s)", settings_.label.c_str(), take.talker.c_str(), length,
                  take.length == Takes::kMaxSamples ? ", cut to the longest kept" : "");
    }
    // why stays empty only after a full transmission; each failure path of Transmit sets it.
    if (!why.empty()) {
        log_.Line("%s: did not play back %s (%.2f s): %s", settings_.label.c_str(), take.talker.c_str(), length,
                  why.c_str());
    }
    // The slot is released whatever the outcome.
    takes_.Release(slot);
}

bool EchoPort::Transmit(const Takes::Take& take, std::string& why) {
    const VoiceHandlerId handler = handler_.load();
    const std::string file = settings_.captureFolder + "/capture.wav";
    if (!WriteCaptureFile(file, take.samples, take.length, kLeadBlocks * kBlockSamples,
                          kTailBlocks * kBlockSamples)) {
        why = "cannot write " + file;
        return false;
    }
    // Blocks to wait for: the lead plus the take rounded up. A 1000-sample take needs (1000 + 479)
    // / 480 = 3 blocks, 6 with the lead, so the deadline is 60 ms plus the 2 s slack; the tail
    // blocks are not awaited.
    const std::size_t blocks = kLeadBlocks + (take.length + kBlockSamples - 1) / kBlockSamples;
    const Clock::time_point deadline = Clock::now() + milliseconds(10 * blocks) + kSendSlack;
    // Input is turned on only for the take; VOICE_OK_NO_CHANGE from the flush is accepted as well.
    unsigned code = voice_setClientSelfVariableAsInt(handler, VOICE_CLIENT_INPUT_DEACTIVATED, 0);
    if (code == VOICE_OK) code = voice_flushClientSelfUpdates(handler, nullptr);
    if (code == VOICE_OK || code == VOICE_OK_NO_CHANGE) {
        code = voice_openCaptureDevice(handler, "file", settings_.captureFolder.c_str());
    }
    if (code == VOICE_OK) {
        // Reset before activation so the count covers only this take's blocks.
        capturedBlocks_.store(0);
        code = voice_activateCaptureDevice(handler);
    }
    bool whole = code == VOICE_OK;
    if (!whole) why = ErrorText(code);
    while (whole && static_cast<std::size_t>(capturedBlocks_.load()) < blocks) {
        if (!StillOnAir()) {
            why = "left the frequency";
        } else if (Clock::now() > deadline) {
            why = "the capture device stalled";
        }
        // The loop stops once a reason is set, after one more poll sleep.
        whole = why.empty();
        std::this_thread::sleep_for(kSendPoll);
    }
    // Input is turned off and the device closed on every path, results ignored, so the port does
    // not keep sending after a take.
    voice_setClientSelfVariableAsInt(handler, VOICE_CLIENT_INPUT_DEACTIVATED, 1);
    voice_flushClientSelfUpdates(handler, nullptr);
    voice_closeCaptureDevice(handler);
    return whole;
}

// Stopping ends waits and transmissions at their next check.
bool EchoPort::StillOnAir() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return false;
    }
    return status_.load() == VOICE_STATUS_ESTABLISHED && OnFrequency();
}

void EchoPort::Wait(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A poke made before the wait makes it return at once; clearing poked_ lets one Poke cut short
    // one Wait.
    wake_.wait_until(lock, until, [this] { return stopping_ || poked_; });
    poked_ = false;
}

void EchoPort::Poke() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        poked_ = true;
    }
    wake_.notify_all();
}

std::string EchoPort::Nickname(VoiceClientId client) const {
    char* name = nullptr;
    // A failed lookup falls back to the client id; a found name is copied before the library's
    // memory is freed.
    if (voice_getClientVariableAsString(handler_.load(), client, VOICE_CLIENT_NICKNAME, &name) != VOICE_OK) {
        return "client " + std::to_string(client);
    }
    std::string copy = name;
    voice_freeMemory(name);
    return copy;
}

std::string EchoPort::ErrorText(unsigned error) const {
    char* text = nullptr;
    if (voice_getErrorMessage(error, &text) != VOICE_OK) return "error " + std::to_string(error);
    std::string copy = text;
    voice_freeMemory(text);
    return copy;
}
