#pragma once
// Marks the library's own threads, from which the caller's event handlers
// run: connection threads, and the sound devices' threads. Calls that wait
// for such a thread may not be made from it.

namespace voicelib {

void markConnectionThread();
void markSoundThread();
// A connection or sound device thread.
bool onEventThread();
bool onSoundThread();

}  // namespace voicelib
