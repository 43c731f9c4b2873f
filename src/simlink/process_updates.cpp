#include "simlink/area_text.h"
#include "simlink/log_format.h"
#include "simlink/supervision.h"

#include <cstdio>
#include <cstring>

namespace simlink {
namespace {

constexpr int32_t GUARD_FREQUENCY = 243000;
constexpr int UHF = 0, GUARD = 2;

// Follows one login text of the area. The area's text is compared as it
// would be stored (cut to fit), so a text that fills its field does not
// differ again on every tick. `format` gets the new value, then the old.
bool FollowLoginText(const char (&field)[AREA_TEXT_SIZE], char (&member)[LOGIN_TEXT_SIZE], const char* format,
                     SimClient& client) {
    char wanted[LOGIN_TEXT_SIZE];
    CopyLoginText(wanted, FieldText(field));
    if (std::strcmp(wanted, member) == 0)
        return false;
    client.Log(LogFormat(format, wanted, member));
    std::memcpy(member, wanted, sizeof wanted);
    return true;
}

// Only the first LOGIN_WORD_MAX characters count; no log line for the word.
bool FollowLoginWord(const char (&field)[AREA_TEXT_SIZE], char (&member)[LOGIN_TEXT_SIZE]) {
    if (std::strncmp(field, member, LOGIN_WORD_MAX) == 0)
        return false;
    CopyLoginWord(member, FieldText(field));
    return true;
}

void Reconnect(SimClient& client, Morvane4& link) {
    client.Log("ProcessAnyUpdates: handling the re-connect");
    if (client.ConnectionBusy())
        client.Disconnect();
    client.ShowSettingsInControls();
    client.Log(LogFormat("ProcessAnyUpdates: ui controls updated host: %s, nick: %s",
                         client.ServerText().c_str(), client.NicknameText().c_str()));
    if (!client.ConnectToHost() && !client.ConnectionDeferred()) {
        client.Log("ProcessAnyUpdates: connection to host failed!");
        link.SetStatusFlags(link.StatusFlags() | ConnectFailed);
    }
}

// A UHF radio on 243000 with its receiver on stands for GUARD: GUARD is heard
// and the UHF key transmits on GUARD. GUARD's own key is never read.
void FollowRadios(const RadioChannelControl (&radios)[3], SimClient& client, bool& guardKeyedByUhf) {
    bool uhfOnGuard = false;
    for (int radio = UHF; radio <= GUARD; ++radio) {
        if (!client.RadioConnected(radio))
            continue;
        const RadioChannelControl& wanted = radios[radio];
        if (radio == UHF && wanted.frequency == GUARD_FREQUENCY)
            uhfOnGuard = wanted.receiverOn != 0;

        char name[16];
        std::snprintf(name, sizeof name, "%d", wanted.frequency);
        uint64_t id = client.GetChannelID(name, radio);
        if (id == 0 || id != client.CurrentChannel(radio)) {
            client.JoinNewChannel(name, radio);
            if (radio != GUARD)  // GUARD has no frequency box
                client.ShowFrequency(radio, name);
        }

        if (wanted.volume != client.RadioVolume(radio))
            client.SetRadioVolume(radio, wanted.volume);

        bool heard = wanted.receiverOn != 0 || (radio == GUARD && uhfOnGuard);
        if (heard && client.Muted(radio))
            client.UnMuteRadioVolume(radio);
        else if (!heard && !client.Muted(radio))
            client.MuteRadioVolume(radio);

        if (radio == GUARD)
            continue;
        int target = radio == UHF && uhfOnGuard ? GUARD : radio;
        bool pressed = wanted.pushToTalk != 0;
        if (client.PushTalkPressed(target) != pressed)
            client.PushTalk(pressed, target);
        if (radio != UHF)
            continue;
        // UHF left GUARD (tuned away, receiver off) while its key held GUARD.
        if (!uhfOnGuard && guardKeyedByUhf && client.PushTalkPressed(GUARD))
            client.PushTalk(false, GUARD);
        guardKeyedByUhf = uhfOnGuard && pressed;
    }
}

}  // namespace

void ProcessAnyUpdates(const RadioClientControl& area, SimClient& client, SupervisedSettings& settings,
                       Morvane4& link) {
    if (!area.controlEnabled)
        return;
    bool reconnect = false;
    if (FollowLoginText(area.serverAddress, settings.loginServer,
                        "ProcessAnyUpdates: re-connect because of IP address - is in Talvex(%s) was in client(%s)",
                        client))
        reconnect = true;
    if (FollowLoginText(area.callsign, settings.loginNick,
                        "ProcessAnyUpdates: re-connect because of nick - is in Talvex(%s) was in client(%s)", client))
        reconnect = true;
    if (FollowLoginWord(area.accessWord, settings.loginWord))
        reconnect = true;
    // Nothing connected, connecting or planned: the wish is stated again.
    // The client keeps to its back-off and its refusals from there.
    if (!client.ConnectionOnHold())
        reconnect = true;

    if (area.agcEnabled != settings.agcShown) {
        client.SetAGC(area.agcEnabled != 0);
        settings.agcShown = area.agcEnabled;
    }
    if (reconnect)
        Reconnect(client, link);
    client.Set3DWorld(area.in3DWorld != 0);
    if (area.intercomVolume != client.IntercomLevel())
        client.SetIntercomVolume(area.intercomVolume);
    FollowRadios(area.radios, client, settings.guardKeyedByUhf);
}

}  // namespace simlink
