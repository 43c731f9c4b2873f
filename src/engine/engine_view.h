#pragma once
// What the voice engine shows in the window. The window implements it; tests
// use a recording fake. All calls come on the GUI thread except
// ShowErrorMessage, which may come from a library thread.

class EngineView {
public:
    virtual ~EngineView() = default;

    // The radio's connection is established (enable its controls; UHF also
    // turns the Connect button into "Disconnect").
    virtual void ShowRadioConnected(int radio) = 0;
    // The radio's connection has ended.
    virtual void ShowRadioDisconnected(int radio) = 0;
    // The volume text of a radio's "Vol:" box (radio 0 and 1) and of the
    // intercom box.
    virtual void ShowRadioVolume(int radio, const char* text) = 0;
    virtual void ShowIntercomVolume(const char* text) = 0;
    virtual void EnableDeviceLists(bool on) = 0;
    // A modal "Error message" box; from a library thread it is shown later
    // on the GUI thread.
    virtual void ShowErrorMessage(const char* text) = 0;
};
