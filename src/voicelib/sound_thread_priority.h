#pragma once
// Real-time scheduling for a sound device's thread, so that a busy machine
// does not hold a block up until the listener hears a gap: the first call
// on a thread asks for it (a round trip on the system bus at worst) and
// logs what the thread got; later calls on that thread return at once.

namespace voicelib {

class Reporter;

// `streams` names the thread in the log: "the playback streams", ...
void raiseSoundThread(const Reporter& log, const char* streams);

}  // namespace voicelib
