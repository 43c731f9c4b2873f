/*
 * Plays WAV samples through kVoices slots whose atomic state (Idle, Playing, Stopping, Done) is
 * the handover between callers and the playback thread. play fills an idle slot under mutex_ and
 * sets it Playing. mixInto, on the stream's thread, adds samples and marks slots Done. reclaim, on
 * a caller's thread, frees Done slots and lets the stream go once every slot is Idle. load keeps
 * read files in a cache keyed by path and checked against the file's stat data.
 */
#include "sound_player.h"

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "sound_system.h"
#include "wav_file.h"

namespace voicelib {

namespace {
constexpr std::chrono::milliseconds kPoll{5};
// A device that stops calling back must not hold a waiting caller forever.
constexpr std::chrono::seconds kStallAllowance{1};
}  // namespace

SoundPlayer::~SoundPlayer() { stop(); }

SoundPlayer::Sound SoundPlayer::load(const char* path, std::string& why) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        why = std::string("cannot open ") + path;
        return nullptr;
    }
    Cached seen;
    seen.device = info.st_dev;
    seen.inode = info.st_ino;
    seen.size = info.st_size;
    // Whole nanoseconds, so a rewrite within the same second still counts as a change: 2 s and 5
    // ns give 2000000005.
    seen.modified = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        const auto found = cache_.find(path);
        // A hit needs device, inode, size and time all to match; a file replaced under the same
        // path gets a new inode and is read again.
        if (found != cache_.end() && found->second.device == seen.device && found->second.inode == seen.inode &&
            found->second.size == seen.size && found->second.modified == seen.modified) {
            return found->second.sound;
        }
    }
    auto samples = std::make_shared<std::vector<int16_t>>();
    // Read outside cacheMutex_, so other loads are not held up by a slow read; two callers may
    // both read the same file, and the later store wins.
    if (!readWavFile(path, *samples, why)) return nullptr;
    seen.sound = std::move(samples);
    std::lock_guard<std::mutex> lock(cacheMutex_);
    // When full and the path is new, the whole cache is dropped; sounds already handed out live on
    // through their shared_ptr.
    if (cache_.size() >= kCachedFiles && cache_.find(path) == cache_.end()) cache_.clear();
    cache_[path] = seen;
    return seen.sound;
}

unsigned SoundPlayer::play(const char* path, bool wait, bool loop, Ear ear) {
    std::string why;
    const Sound sound = load(path, why);
    if (!sound) {
        system_.log().log(VOICE_LOG_WARNING, "cannot play %s: %s", path, why.c_str());
        return VOICE_ERR_SOUND_FILE;
    }
    // An empty file takes no voice and opens no device.
    if (sound->empty()) return VOICE_OK;
    Voice* voice = nullptr;
    uint32_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Turns Done voices into free slots before the search.
        reclaim();
        for (Voice& candidate : voices_) {
            if (candidate.state.load() == Idle && !candidate.sound) {
                voice = &candidate;
                break;
            }
        }
        // All kVoices slots are busy.
        if (!voice) return VOICE_ERR_OUT_OF_MEMORY;
        // The stream is acquired with the first sound and kept until reclaim finds nothing
        // playing.
        if (!stream_) {
            std::shared_ptr<SharedStream> stream;
            const unsigned code = system_.acquireForSounds(stream);
            if (code != VOICE_OK) return code;
            // A stream full of clients cannot take the cues: no sound, and
            // no slot kept for one.
            if (!stream->attach(*this)) {
                system_.log().log(VOICE_LOG_WARNING, "cannot play %s: the playback device takes no more sounds", path);
                return VOICE_ERR_DEVICE_FAILED;
            }
            stream_ = std::move(stream);
        }
        voice->sound = sound;
        voice->path = path;
        // Plain pointer and length, so that the playback thread reads the samples without touching
        // the shared_ptr.
        voice->samples = sound->data();
        voice->length = sound->size();
        voice->at = 0;
        voice->loop = loop;
        voice->ear = ear;
        // Taken before Playing is set: once reclaim bumps the generation, the slot may hold
        // another sound, and the waiter stops.
        generation = voice->generation.load();
        // Stored last: the playback thread reads the other fields only after it sees Playing.
        voice->state.store(Playing);
        // The device may be resting while nothing sounds; it must move blocks again for this one.
        stream_->waker()->wake();
    }
    // Waits outside mutex_, so other plays and stops go on meanwhile.
    if (wait) waitUntilPlayed(*voice, generation, sound->size());
    return VOICE_OK;
}

void SoundPlayer::waitUntilPlayed(Voice& voice, uint32_t generation, std::size_t length) {
    // Sound length plus allowance: with kSampleRate at 48000, 24000 samples give 500 ms, so the
    // wait ends after 1.5 s at most; a looped sound is waited for one length only.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(length * 1000 / kSampleRate) +
                       kStallAllowance;
    while (voice.generation.load() == generation && voice.state.load() != Done &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(kPoll);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Frees the finished sound and, when nothing else plays, lets the device go now rather than at
    // the next call.
    reclaim();
}

void SoundPlayer::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Voice& voice : voices_) {
        // Only Playing voices move; Idle and Done ones stay as they are.
        int playing = Playing;
        voice.state.compare_exchange_strong(playing, Stopping);
    }
    // Detached, the stream's thread no longer looks at the voices.
    if (stream_) stream_->detach(*this);
    for (Voice& voice : voices_) {
        // After detach, mixInto no longer runs, so the Stopping voices it would have marked are
        // marked here.
        if (voice.state.load() == Stopping) voice.state.store(Done);
    }
    // reclaim frees them and resets stream_; its second detach finds no slot to clear.
    reclaim();
}

void SoundPlayer::stop(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The playback thread marks them done at its next block; they are freed
    // at a later call.
    for (Voice& voice : voices_) {
        int playing = Playing;
        if (voice.path == path)
            voice.state.compare_exchange_strong(playing, Stopping);
    }
    // Frees only voices that are already Done; the ones just stopped are freed at a later call.
    reclaim();
}

// Frees finished sounds; lets the device go when nothing plays.
void SoundPlayer::reclaim() {
    bool playing = false;
    for (Voice& voice : voices_) {
        if (voice.state.load() == Done) {
            voice.sound.reset();
            voice.samples = nullptr;
            // Bumped before Idle, so a waiter sees the reuse before play can fill the slot again.
            voice.generation.fetch_add(1);
            voice.state.store(Idle);
        }
        playing = playing || voice.state.load() != Idle;
    }
    // Any Playing or Stopping voice keeps the device; Done ones have just become Idle above.
    if (playing || !stream_) return;
    stream_->detach(*this);
    stream_.reset();
}

bool SoundPlayer::mixInto(PlaybackMix& mix) {
    bool playing = false;
    for (Voice& voice : voices_) {
        const int state = voice.state.load();
        // A stopped voice adds nothing this block and is left for reclaim.
        if (state == Stopping) voice.state.store(Done);
        if (state != Playing) continue;
        playing = true;
        // One panned voice makes the whole mix count as panned.
        mix.panned = mix.panned || voice.ear != Ear::Both;
        int32_t* const out = mix.of(voice.ear);
        for (int i = 0; i < kBlockSamples; ++i) {
            // A 1000-sample one-shot in 480-sample blocks plays 40 samples in its third block,
            // then goes Done with the rest silent; a looped one wraps to 0 mid-block.
            if (voice.at == voice.length) {
                if (!voice.loop) {
                    voice.state.store(Done);
                    break;
                }
                voice.at = 0;
            }
            out[i] += voice.samples[voice.at++];
        }
    }
    // True while any voice sounded this block, which keeps the device awake.
    return playing;
}

}  // namespace voicelib
