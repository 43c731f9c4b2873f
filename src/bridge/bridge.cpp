/*
 * Drives the two areas from the simulator's named mutex. Probe compares the mutex with the last
 * seen state and acts only with the lock file held: it plants while idle, plants then starts
 * copying when the simulator appears, and stops copying and replants when it goes. Copy runs every
 * copy period while copying_ is set and retries areas the simulator made late. SayModes prints
 * only changes, and QuitRequested consumes the quit file.
 */
#include "bridge.h"

#include "platform/named_mutex.h"
#include "simlink/control_area.h"
#include "say.h"
#include "wine_files.h"

namespace bridge {
namespace {

// The control area's mapping is made long enough for any simulator's view
// of it; the client reads its first CONTROL_AREA_SIZE bytes.
constexpr size_t kControlMappingSize = 64 * 1024;
constexpr const char* kQuitFileName = "zelm-bridge.quit";

std::wstring PathIn(const std::string& folder, const std::string& name) {
    return WindowsPath(folder + "/" + name);
}

const char* ModeText(AreaMirror::Mode mode) {
    switch (mode) {
    case AreaMirror::Mode::ZeroCopy:
        return "zero-copy";
    case AreaMirror::Mode::Copying:
        return "copying";
    case AreaMirror::Mode::Idle:
        break;
    }
    return "idle";
}

}  // namespace

Bridge::Bridge(const std::string& folder, bool copyOnly)
    : copyOnly_(copyOnly),
      quitFile_(PathIn(folder, kQuitFileName)),
      lock_(PathIn(folder, std::string(simlink::SIMULATOR_MUTEX_NAME) + ".lock")),
      control_(simlink::CONTROL_AREA_NAME, PathIn(folder, simlink::CONTROL_AREA_NAME), kControlMappingSize,
               AreaMirror::Flow::ToLinux),
      status_(simlink::STATUS_AREA_NAME, PathIn(folder, simlink::STATUS_AREA_NAME),
              sizeof(simlink::RadioClientStatus), AreaMirror::Flow::ToWine) {
    // WindowsPath gives an empty name when the folder cannot be reached, so an empty quit path
    // marks the whole bridge unusable.
    ready_ = !quitFile_.empty();
}

void Bridge::Probe() {
    const bool up = platform::NamedMutexExists(simlink::SIMULATOR_MUTEX_NAME);
    // An unchanged state needs nothing, except while down and not yet planted. For example, up
    // false, simulatorUp_ false, planted_ false and copyOnly_ false falls through to plant once.
    if (up == simulatorUp_ && (up || planted_ || copyOnly_))
        return;
    // The lock comes first: whoever holds it owns the files.
    if (!lock_.TryLock()) {
        // saidBusy_ keeps this to one line for each stretch the lock is busy; taking the lock
        // resets it.
        if (!saidBusy_)
            Say("the simulator's lock is held by another program: its files are left alone");
        saidBusy_ = true;
        return;
    }
    saidBusy_ = false;
    // In this branch the lock is kept for as long as the simulator runs.
    if (up && !simulatorUp_) {
        simulatorUp_ = true;
        Say("simulator up");
        // Areas the simulator already made fail to plant, and earlier plantings stay; StartCopying
        // covers whatever is not ZeroCopy.
        Plant();
        StartCopying();
    } else if (!up && simulatorUp_) {
        simulatorUp_ = false;
        control_.StopCopying();
        status_.StopCopying();
        copying_ = false;
        Say("simulator gone");
        Plant();  // ready for the next start
        // Releasing the lock while the simulator is down lets a Linux-side simulator take the
        // files.
        lock_.Unlock();
    } else {
        Plant();  // idle, before the simulator starts
        lock_.Unlock();
    }
    SayModes();
}

void Bridge::Plant() {
    planted_ = true;
    if (copyOnly_)
        return;
    control_.Plant();
    status_.Plant();
}

void Bridge::StartCopying() {
    // copying_ is set for any unplanted area even when its StartCopying failed, so Copy keeps
    // retrying it.
    copying_ = false;
    for (AreaMirror* area : {&control_, &status_}) {
        if (area->mode() == AreaMirror::Mode::ZeroCopy)
            continue;
        copying_ = true;
        area->StartCopying();
    }
}

void Bridge::Copy() {
    // Without the lock the files belong to another program and are not written.
    if (!copying_ || !lock_.held())
        return;
    // An area the simulator makes after its mutex is taken up on the next period.
    StartCopying();
    control_.Copy();
    status_.Copy();
    SayModes();
}

void Bridge::SayModes() {
    // The references bind to the members, so updating `said` persists between calls.
    const struct {
        AreaMirror& area;
        AreaMirror::Mode& said;
        const char* label;
    } areas[] = {{control_, saidControl_, "control area"}, {status_, saidStatus_, "status word"}};
    for (const auto& entry : areas) {
        const AreaMirror::Mode now = entry.area.mode();
        if (now == entry.said)
            continue;
        entry.said = now;
        Say(std::string(entry.label) + ": " + ModeText(now));
    }
}

bool Bridge::QuitRequested() {
    // A missing file reads as no request. Deleting it makes each request count once.
    if (::GetFileAttributesW(quitFile_.c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    ::DeleteFileW(quitFile_.c_str());
    return true;
}

}  // namespace bridge
