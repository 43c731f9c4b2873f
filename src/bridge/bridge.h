#pragma once
// The bridge between a simulator inside Wine and the client outside: while
// the simulator's named mutex exists it holds the simulator's lock file in
// the IPC folder, and it makes the two areas meet (see AreaMirror).
// It never touches the files while another program holds that lock: a
// simulator on the Linux side owns them then.

#include "area_mirror.h"
#include "lock_file.h"

#include <string>

namespace bridge {

class Bridge {
public:
    // `folder`: the IPC folder, a Linux path. `copyOnly`: never plant, for
    // a simulator that would take an existing area for a second instance.
    Bridge(const std::string& folder, bool copyOnly);

    // False when the folder cannot be reached from this prefix.
    bool ready() const { return ready_; }

    // Every probe period (250 ms): is the simulator there?
    void Probe();
    // Every copy period (10 ms) while copying.
    void Copy();
    bool copying() const { return copying_; }

    // True once, when the quit file has appeared in the folder (it is removed).
    bool QuitRequested();

private:
    void Plant();         // what can be planted; only with the lock held
    void StartCopying();  // what is not planted; only with the lock held
    void SayModes();      // a line for each area whose mode changed

    bool ready_ = false;
    bool copyOnly_;
    std::wstring quitFile_;
    LockFile lock_;
    AreaMirror control_, status_;
    AreaMirror::Mode saidControl_ = AreaMirror::Mode::Idle, saidStatus_ = AreaMirror::Mode::Idle;
    bool simulatorUp_ = false;  // as last seen, with the lock held
    bool copying_ = false;      // something is to be copied while the simulator runs
    bool planted_ = false;      // planting was tried under the lock while idle
    bool saidBusy_ = false;
};

}  // namespace bridge
