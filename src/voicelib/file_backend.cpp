/*
 * Implements the file sound mode, in which a folder stands in for a sound device. Each open device
 * runs a FileStream thread that, on a steady 10 ms clock, either takes a rendered block from the
 * pump and appends it to a WAV writer, or feeds looped samples from a WAV file into the pump.
 * FileBackend checks the folder and opens playback through FilePlaybackStream, which owns the
 * writer and stops the thread before closing it. For capture, FileBackend reads the whole file
 * before the stream starts. A stream stops only when it is destroyed: stop_ is set under the
 * mutex, the thread is woken and then joined.
 */
#include "file_backend.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio_format.h"
#include "reporter.h"
#include "thread_role.h"
#include "wav_file.h"

namespace voicelib {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kBlockTime{kBlockMilliseconds};
// After a longer stall (a suspended machine) the stream goes on from now
// rather than rushing through the missed time.
constexpr std::chrono::seconds kMaxCatchUp{1};
// The playback file's header is rewritten this often (and at the end).
constexpr int kBlocksPerHeader = 50;

// An empty path or a failed stat both count as no folder.
bool isFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One device of the mode: a thread that moves a block every 10 ms of the
// steady clock, between the pump and the sound files.
class FileStream : public DeviceStream {
public:
    FileStream(Direction direction, BlockPump& pump, std::vector<int16_t> capture, WavWriter* playback)
        : direction_(direction), pump_(pump), capture_(std::move(capture)), playback_(playback) {
        // The thread starts only in the body, after every member it uses has been initialized.
        thread_ = std::thread(&FileStream::run, this);
    }
    // stop_ is set under the lock so the wait's predicate cannot miss it, and the join comes
    // before any member is destroyed.
    ~FileStream() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void run() {
        markSoundThread();
        auto next = Clock::now();
        int blocks = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_until returns true only once stop_ is set, so each pass through the loop is a
        // deadline reached. The lock is held only while waiting; steps run unlocked so the
        // destructor can set stop_ at any time.
        while (!wake_.wait_until(lock, next, [this] { return stop_; })) {
            lock.unlock();
            const auto now = Clock::now();
            // Example: after a 5 s suspension next jumps to now, and one block is stepped instead
            // of 500.
            if (now - next > kMaxCatchUp) next = now;
            // A thread woken 30 ms late steps three blocks back to back, so the stream keeps pace
            // with the clock.
            while (next <= now) {
                step();
                next += kBlockTime;
                // The counter only advances for playback streams; every 50th block the header is
                // rewritten.
                if (playback_ && ++blocks % kBlocksPerHeader == 0) playback_->updateHeader();
            }
            lock.lock();
        }
    }

    void step() {
        if (direction_ == Direction::Playback) {
            // The file stays mono until a sound is placed in one ear: until
            // then both channels of the block are the same.
            const bool panned = pump_.render(block_, kMaxChannels).panned;
            // A file once made stereo stays stereo; nothing here turns it back to mono.
            if (panned && playback_->channels() == 1) playback_->makeStereo();
            if (playback_->channels() == 1) {
                // Takes the first sample of each interleaved pair into the first kBlockSamples
                // slots. Copying forward in place works because index i never passes 2i.
                for (int i = 0; i < kBlockSamples; ++i) block_[i] = block_[2 * i];
            }
            playback_->append(block_, static_cast<std::size_t>(kBlockSamples * playback_->channels()));
            return;
        }
        for (int i = 0; i < kBlockSamples; ++i) {
            int16_t& sample = block_[i];
            // With no capture file, every block is silence.
            if (capture_.empty()) {
                sample = 0;
                continue;
            }
            sample = capture_[position_];
            // The position wraps to the start, looping the file.
            if (++position_ == capture_.size()) position_ = 0;  // no division per sample
        }
        pump_.captured(block_);
    }

    const Direction direction_;
    BlockPump& pump_;
    const std::vector<int16_t> capture_;
    std::size_t position_ = 0;
    WavWriter* const playback_;
    int16_t block_[kBlockSamples * kMaxChannels] = {};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// A playback stream owns its file, closed (header final) after its thread.
class FilePlaybackStream : public DeviceStream {
public:
    explicit FilePlaybackStream(BlockPump& pump) : pump_(pump) {}
    bool start(const std::string& path) {
        if (!writer_.open(path)) return false;
        // The stream gets a raw pointer to writer_, so writer_ must outlive it; the destructor
        // ensures this.
        stream_ = std::make_unique<FileStream>(Direction::Playback, pump_, std::vector<int16_t>(), &writer_);
        return true;
    }
    ~FilePlaybackStream() override {
        // The thread stops first, so nothing appends while close writes the final header.
        stream_.reset();
        writer_.close();
    }

private:
    BlockPump& pump_;
    WavWriter writer_;
    std::unique_ptr<FileStream> stream_;
};

}  // namespace

FileBackend::FileBackend(std::string folder, const Reporter& log) : folder_(std::move(folder)), log_(log) {}

std::vector<DeviceInfo> FileBackend::devices(Direction) {
    std::vector<DeviceInfo> list;
    // The folder path fills both fields of the one listed device.
    if (isFolder(folder_)) list.push_back({folder_, folder_});
    return list;
}

unsigned FileBackend::defaultDevice(Direction, DeviceInfo& device) {
    if (!isFolder(folder_)) return VOICE_ERR_NO_DEVICE;
    device = {folder_, folder_};
    return VOICE_OK;
}

unsigned FileBackend::open(Direction direction, const std::string& id, BlockPump& pump,
                           std::unique_ptr<DeviceStream>& stream, std::string& why) {
    // An empty id opens the mode's default folder.
    const std::string folder = id.empty() ? folder_ : id;
    if (!isFolder(folder)) {
        why = "no sound folder " + folder;
        return VOICE_ERR_NO_DEVICE;
    }
    if (direction == Direction::Playback) {
        auto playback = std::make_unique<FilePlaybackStream>(pump);
        if (!playback->start(folder + "/playback.wav")) {
            why = "cannot write " + folder + "/playback.wav";
            return VOICE_ERR_DEVICE_FAILED;
        }
        stream = std::move(playback);
        return VOICE_OK;
    }
    std::vector<int16_t> capture;
    std::string unread;
    // A missing or unreadable capture file is only logged. capture stays empty and the stream
    // plays silence.
    if (!readWavFile(folder + "/capture.wav", capture, unread)) {
        log_.log(VOICE_LOG_INFO, "file capture in %s is silent: %s", folder.c_str(), unread.c_str());
    }
    stream = std::make_unique<FileStream>(Direction::Capture, pump, std::move(capture), nullptr);
    return VOICE_OK;
}

}  // namespace voicelib
