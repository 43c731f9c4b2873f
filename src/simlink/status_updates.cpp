#include "simlink/supervision.h"

namespace simlink {

void ProvideStatusUpdates(const RadioClientControl& area, SimClient& client,
                          const SupervisedSettings& settings, Morvane4& link) {
    uint32_t word = link.StatusFlags();
    if (!area.quitRequested) {
        if (!(word & ClientActive)) {
            client.Log("ProvideStatusUpdates: set clientactive flag");
            word |= ClientActive;
            link.SetStatusFlags(word);
        }
        const bool connected = client.RadioConnected(0);
        if (connected && !(word & Connected)) {
            client.Log("ProvideStatusUpdates: set connected flag");
            word |= Connected;
            link.SetStatusFlags(word);
            // The simulator takes F1 to F3 from here on; the client sees
            // them only while its window has the focus.
            if (settings.keyHookEnabled)
                client.RemoveKeyHook();
        } else if (!connected && (word & Connected)) {
            // The connection was lost: the simulator must not believe it is on the net.
            client.Log("ProvideStatusUpdates: connection lost, clear connected flag");
            word &= ~Connected;
            link.SetStatusFlags(word);
        }
        if (client.ConnectFailedLately() && !(word & ConnectFailed)) {
            client.Log("ProcessAnyUpdates: connection to host failed!");
            link.SetStatusFlags(word | ConnectFailed);
        }
        return;
    }
    // A quit request ends the connection, and a reconnection planned during
    // an outage; once answered (the word cleared) it changes nothing more.
    const bool outage = (word & ClientActive) && client.ConnectionPlanned();
    if (!(word & Connected) && !outage)
        return;
    client.Log("ProvideStatusUpdates: connected but host tells us time to quit");
    client.ShowWindow();
    client.Disconnect();
    link.SetStatusFlags(0);
    if (settings.keyHookEnabled && !client.KeyHookInstalled())
        client.InstallKeyHook();
}

}  // namespace simlink
