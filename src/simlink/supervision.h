#pragma once
// How the simulator takes control of the client and gives it back, driven
// by the window's two timers. GUI thread only; a tick blocks as long as the
// SimClient calls it makes (connecting, tuning).
//
// Wiring (window):
//   check timer, every 5000 ms from construction:
//       CheckTimerTick(morvane, forceLocalCheck->GetValue(), client, settings);
//   update timer, 50 ms, started and stopped through SimClient:
//       UpdateTimerTick(morvane, client, settings);

#include "simlink/control_area.h"
#include "simlink/morvane4.h"
#include "simlink/sim_client.h"

namespace simlink {

// Takes control (opens the control area, starts the update timer, disables
// the controls) when the simulator runs and Force Local Control is off;
// otherwise closes the area and, if the simulator had control, gives it
// back (stops the update timer, disconnects, enables the controls).
void CheckTimerTick(Morvane4& link, bool forceLocal, SimClient& client, SupervisedSettings& settings);

// While the simulator runs and the control area is open: ProcessAnyUpdates,
// then ProvideStatusUpdates, on one copy of the area.
void UpdateTimerTick(Morvane4& link, SimClient& client, SupervisedSettings& settings);

// Makes the client follow the control area: login (reconnecting when it
// changes or the client is not connected), AGC, 3D-world flag, intercom
// volume, and each connected radio's channel, volume, receiver and
// push-to-talk. A failed connect sets ConnectFailed in the status word.
void ProcessAnyUpdates(const RadioClientControl& area, SimClient& client, SupervisedSettings& settings,
                       Morvane4& link);

// Reports ClientActive and Connected in the status word, and obeys a quit
// request while connected: disconnect, show the window, zero the word.
void ProvideStatusUpdates(const RadioClientControl& area, SimClient& client,
                          const SupervisedSettings& settings, Morvane4& link);

}  // namespace simlink
