/*
 * Tells whether the simulator runs by checking that its named mutex exists.
 */
#include "simlink/simulator_probe.h"

#include "platform/named_mutex.h"
#include "simlink/control_area.h"

namespace simlink {

bool IsSimulatorRunning() {
    return platform::NamedMutexExists(SIMULATOR_MUTEX_NAME);
}

}  // namespace simlink
