#pragma once
// What the voice engine shows in the window. The window implements it; tests
// use a recording fake. All calls come on the GUI thread except
// ShowErrorMessage and ConnectionChanged, which may come from a library
// thread.

#include <string>

// The state of the three connections as the window shows it.
struct ConnectionPicture {
    bool radioUp[3] = {};       // connected: its controls are usable
    bool transmitting[3] = {};  // its "Active" box is ticked
    bool busy = false;          // connected, connecting or planned: Connect stops it
    std::string status;         // the status box's text
};

class EngineView {
public:
    virtual ~EngineView() = default;

    // The connections changed: the Connect button ("Disconnect" while
    // anything is connected, connecting or planned), each radio's controls,
    // its "Active" box and the status text.
    virtual void ShowConnection(const ConnectionPicture& picture) = 0;
    // A connection came up or ended: call the engine's FollowConnections
    // soon on the GUI thread.
    virtual void ConnectionChanged() = 0;
    // Call the engine's Tick about once a second while on.
    virtual void RunConnectionTimer(bool on) = 0;
    // The volume text of a radio's "Vol:" box (radio 0 and 1) and of the
    // intercom box.
    virtual void ShowRadioVolume(int radio, const char* text) = 0;
    virtual void ShowIntercomVolume(const char* text) = 0;
    virtual void EnableDeviceLists(bool on) = 0;
    // A modal "Error message" box; from a library thread it is shown later
    // on the GUI thread.
    virtual void ShowErrorMessage(const char* text) = 0;
};
