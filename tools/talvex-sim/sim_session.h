#pragma once
// What the stand-in holds while it runs: the simulator's lock and its
// control area.

#include "platform/named_mutex.h"
#include "simlink/control_area.h"

#include <memory>

struct SimSession {
    std::unique_ptr<platform::NamedMutex> lock;  // null after "unlock"
    simlink::RadioClientControl* area = nullptr;  // mapped, written in place
    bool failed = false;                          // a command failed or a wait timed out
};
