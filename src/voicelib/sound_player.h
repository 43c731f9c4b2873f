#pragma once
// Plays WAV files (receiver cues and the like) on the playback device the
// voice plays on (the default one when none is open), mixed with the voice
// of every handler that plays there. The player holds that device while any of its sounds plays;
// a finished one-shot sound lets it go at the next call.
//
// A sound's samples are handed to the playback thread whole; that thread
// only marks a sound done, and the sound is freed here, on a caller's thread.
// Files are read once and kept: a cue played for every transmission costs a
// look at the file's date, not a read of it.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shared_stream.h"

namespace voicelib {

class SoundSystem;

class SoundPlayer : public PlaybackClient {
public:
    explicit SoundPlayer(SoundSystem& system) : system_(system) {}
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Plays a file once (waiting until it has played when wait is set) or
    // looped until stop, in the ears given.
    unsigned play(const char* path, bool wait, bool loop, Ear ear = Ear::Both);
    // Ends every sound and lets the device go.
    void stop();
    // Ends the sounds played from `path`; the others go on.
    void stop(const std::string& path);

    // ---- playback stream thread ----
    bool mixInto(PlaybackMix& mix) override;

private:
    // More sounds at once than the cues of three radios ever need.
    static constexpr std::size_t kVoices = 8;
    enum VoiceState { Idle, Playing, Stopping, Done };
    struct Voice {
        std::atomic<int> state{Idle};
        std::atomic<uint32_t> generation{0};  // counts reuses, for waiters
        std::shared_ptr<const std::vector<int16_t>> sound;  // callers' side owns it
        std::string path;  // callers' side, under mutex_
        const int16_t* samples = nullptr;
        std::size_t length = 0;
        std::size_t at = 0;  // playback thread
        bool loop = false;
        Ear ear = Ear::Both;
    };

    using Sound = std::shared_ptr<const std::vector<int16_t>>;
    // The file's samples, read again only when the file changed; null with
    // why filled when it cannot be read.
    Sound load(const char* path, std::string& why);
    void reclaim();  // under mutex_
    void waitUntilPlayed(Voice& voice, uint32_t generation, std::size_t length);

    SoundSystem& system_;
    std::mutex mutex_;  // callers' side: the voices' sounds and the stream
    std::shared_ptr<SharedStream> stream_;
    Voice voices_[kVoices];

    // Far more files than a client plays.
    static constexpr std::size_t kCachedFiles = 16;
    struct Cached {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modified = 0;  // nanoseconds
        Sound sound;
    };
    std::mutex cacheMutex_;
    std::map<std::string, Cached> cache_;
};

}  // namespace voicelib
