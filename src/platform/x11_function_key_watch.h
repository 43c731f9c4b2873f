#pragma once
// Watches F1, F2 and F3 on the whole X desktop, from a thread of its own with
// a connection of its own to the X server.
//
// The keys are grabbed on the root window, so their presses reach no other
// program. X makes each such press a grab of the whole keyboard until the key
// is released, frozen until the watch answers. The watch keeps the grab while
// only F1-F3 come, so a plain hold shows the focused program nothing at all,
// and replays the first other key to the focused program as if never
// grabbed, which ends the grab: every other key reaches that program as
// usual, the held key's release then too. Presses and releases are followed
// through XInput2 raw events of the root window, which arrive whichever
// window has the focus and whatever grab another program holds, and through
// the events of our own grab (the release that ends it comes only that way).
// Only X11 programs are covered: under Wayland, keys typed into Wayland
// programs never reach the X server.

#include <thread>

struct _XDisplay;  // Xlib's Display, whose macros stay out of this header

namespace platform {

// One byte per change of a key: its number (1..3), with kKeyPressedBit set
// for a press.
const unsigned char kKeyPressedBit = 0x80;
// The last byte the thread writes when the X server went away.
const unsigned char kDisplayLost = 0x7F;

class FunctionKeyWatch {
public:
    ~FunctionKeyWatch() { Stop(); }

    // Connects to the X display `displayName`, grabs the keys and starts the
    // thread, which writes each change of a key to `output`. False, with
    // nothing left behind, when the display cannot be reached, lacks
    // XInput 2.1, or another program holds one of the keys.
    bool Start(const char* displayName, int output);

    // Ends the thread and the connection, which gives the keys back.
    void Stop();

private:
    bool GrabKeys();
    void Run();
    int KeyOf(int keycode) const;
    // Writes a change of `key` (0: not ours) to the output.
    void Report(int key, bool pressed);

    _XDisplay* display_ = nullptr;
    int inputOpcode_ = 0;  // XInput's major opcode, which marks its events
    int codes_[3] = {};
    int output_ = -1;
    bool held_[3] = {};  // the thread's own
    bool lost_ = false;  // the thread's own: its connection broke
    int stop_[2] = {-1, -1};  // a byte written here ends the thread
    std::thread thread_;
};

}  // namespace platform
