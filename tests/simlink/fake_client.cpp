/*
 * Implements the recording SimClient. Each action appends a text line to calls, and the engine
 * state that action changes is what the query overrides read back. One supervision pass can
 * therefore be checked both by the calls it made and by the state it left.
 */
#include "fake_client.h"

// settings is declared after the buffers and flags it is given, so they exist first; supervision's
// stored login then lands in the public fields the tests read.
FakeClient::FakeClient()
    : settings{loginServer, loginWord, loginNick, agcShown, simInControl, keyHookEnabled} {}

// Zero stands for a name never joined on that radio, since joined ids start at 100.
uint64_t FakeClient::GetChannelID(const char* name, int radio) {
    auto known = channelIds[radio].find(name);
    return known == channelIds[radio].end() ? 0 : known->second;
}

bool FakeClient::ConnectToHost() {
    calls.push_back("ConnectToHost");
    // Set on every attempt, so a later success clears it.
    connectFailed = !connectSucceeds;
    if (!connectSucceeds) {
        connected[0] = false;  // the other radios keep whatever they had
        return false;
    }
    for (bool& radio : connected)
        radio = true;
    return true;
}

void FakeClient::Disconnect() {
    calls.push_back("Disconnect");
    for (int radio = 0; radio < 3; ++radio)
        connected[radio] = pushTalk[radio] = false;
    // Also drops a planned reconnection, so ConnectionBusy turns false.
    planned = false;
}

void FakeClient::JoinNewChannel(const char* name, int radio) {
    calls.push_back("JoinNewChannel " + std::string(name) + " " + std::to_string(radio));
    // operator[] inserts a zero id for an unknown name, so a new name gets 100 plus the map's new
    // size: the first name on an empty radio map gets 101, the next new one 102.
    uint64_t& id = channelIds[radio][name];
    if (id == 0)
        id = 100 + channelIds[radio].size();
    channel[radio] = id;
}

void FakeClient::SetRadioVolume(int radio, int32_t value) {
    calls.push_back("SetRadioVolume " + std::to_string(radio) + " " + std::to_string(value));
    volume[radio] = value;
}

void FakeClient::SetIntercomVolume(int32_t value) {
    calls.push_back("SetIntercomVolume " + std::to_string(value));
    intercom = value;
}

void FakeClient::MuteRadioVolume(int radio) {
    calls.push_back("MuteRadioVolume " + std::to_string(radio));
    muted[radio] = true;
}

void FakeClient::UnMuteRadioVolume(int radio) {
    calls.push_back("UnMuteRadioVolume " + std::to_string(radio));
    muted[radio] = false;
}

void FakeClient::PushTalk(bool pressed, int radio) {
    calls.push_back("PushTalk " + std::to_string(pressed) + " " + std::to_string(radio));
    pushTalk[radio] = pressed;
}

void FakeClient::SetAGC(bool on) {
    // Only recorded; agcShown changes through settings, not here.
    calls.push_back("SetAGC " + std::to_string(on));
}

void FakeClient::ShowSettingsInControls() {
    calls.push_back("ShowSettingsInControls");
    serverText = loginServer;
    nicknameText = loginNick;
}

void FakeClient::ShowFrequency(int radio, const char* name) {
    calls.push_back("ShowFrequency " + std::to_string(radio) + " " + name);
}

void FakeClient::RemoveKeyHook() {
    calls.push_back("RemoveKeyHook");
    keyHook = false;
}

void FakeClient::InstallKeyHook() {
    calls.push_back("InstallKeyHook");
    keyHook = true;
}

void FakeClient::ConnectIn(const int32_t (&frequencies)[3]) {
    for (int radio = 0; radio < 3; ++radio) {
        connected[radio] = true;
        std::string name = std::to_string(frequencies[radio]);
        // Ids 100 + radio; a later new name on radio 0 then gets 102 by the size rule.
        channelIds[radio][name] = 100 + radio;
        channel[radio] = 100 + radio;
    }
}
