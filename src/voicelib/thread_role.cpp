/*
 * Each thread keeps its own role in a thread_local that starts as Caller, so each check answers
 * only for the thread that makes it.
 */
#include "thread_role.h"

namespace voicelib {

namespace {
enum class Role { Caller, Connection, Sound };
thread_local Role role = Role::Caller;
}  // namespace

void markConnectionThread() { role = Role::Connection; }
void markSoundThread() { role = Role::Sound; }
bool onEventThread() { return role != Role::Caller; }
bool onSoundThread() { return role == Role::Sound; }

}  // namespace voicelib
