#pragma once
// Sound systems say a lot on stderr while PortAudio probes them: JACK when
// no JACK server runs, ALSA's plugins for each card they miss. None of it
// is meant for the player's terminal. A QuietProbe holds the process's
// stderr in a file of its own for the length of one call and hands back
// what was written, so the caller can put it in its log instead.
//
// stderr is the whole process's: anything another thread writes meanwhile
// is caught too. Use it on a start-up path, around a short call.

#include <string>
#include <vector>

namespace platform {

class QuietProbe {
public:
    QuietProbe();
    ~QuietProbe();
    QuietProbe(const QuietProbe&) = delete;
    QuietProbe& operator=(const QuietProbe&) = delete;

    // Gives stderr back and returns the distinct lines written meanwhile, in
    // order, at most kMaxLines of them. Later calls return nothing.
    std::vector<std::string> finish();

    static constexpr std::size_t kMaxLines = 20;
    static constexpr std::size_t kMaxBytes = 64 * 1024;  // read of what was caught

private:
    int saved_ = -1;   // the real stderr, while it is held
    int caught_ = -1;  // the file that stands in for it
};

}  // namespace platform
