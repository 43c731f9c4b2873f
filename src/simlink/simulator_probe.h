#pragma once

namespace simlink {

// True while the simulator holds its named mutex. Probes afresh at every
// call and never takes the lock. Any thread; does not block.
bool IsSimulatorRunning();

}  // namespace simlink
