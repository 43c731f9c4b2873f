#include "simlink/simulator_probe.h"
#include "simlink/supervision.h"

namespace simlink {

void CheckTimerTick(Morvane4& link, bool forceLocal, SimClient& client, SupervisedSettings& settings) {
    if (!forceLocal && IsSimulatorRunning()) {
        // Not yet made by the simulator: the next tick tries again.
        if (link.IsOpen() || !link.Open())
            return;
        client.StartUpdateTimer();
        settings.simInControl = true;
        client.DisableAllControls();
        client.Log("OnMv4CheckTimer: Talvex is taking over at this point...");
        return;
    }
    if (link.IsOpen())
        link.Close();
    if (!settings.simInControl)
        return;
    client.StopUpdateTimer();
    settings.simInControl = false;
    // Whatever is connected or planned ends with the simulator's control.
    if (client.ConnectionBusy())
        client.Disconnect();
    client.EnableControlsForConnection();
    client.Log("OnMv4CheckTimer: Talvex is releasing client control now...");
}

void UpdateTimerTick(Morvane4& link, SimClient& client, SupervisedSettings& settings) {
    // One copy per tick: the simulator rewrites the area at any moment, and a
    // value caught half-written differs and is set right on a later tick.
    RadioClientControl area;
    if (!IsSimulatorRunning() || !link.ReadControl(&area))
        return;
    ProcessAnyUpdates(area, client, settings, link);
    ProvideStatusUpdates(area, client, settings, link);
}

}  // namespace simlink
