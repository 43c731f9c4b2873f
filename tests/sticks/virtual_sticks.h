#pragma once
// SDL virtual joysticks for tests, attached and worked on the reader's own
// thread (SDL's only user), each call waiting for its answer.

#include "sticks/stick_reader.h"

#include <cstdint>

// Each call returns once the reader has looked at the devices since the
// change: their events are in the hands of the reader's sink by then.
class VirtualSticks {
public:
    explicit VirtualSticks(sticks::StickReader& reader) : reader_(reader) {}

    // Attaches a stick; its device number in the reader's events, or -1.
    // Sticks of one name and product have one GUID: identical devices.
    int Attach(const char* name, int buttons, uint16_t product = 0x5a01);
    // Presses or releases `button` (numbered from 1) of an attached stick
    // the reader has opened. False when it cannot.
    bool SetButton(int device, int button, bool pressed);
    // Unplugs it. False when it is not attached.
    bool Detach(int device);

private:
    // Waits for the reader's next look at the devices.
    bool Settle();

    sticks::StickReader& reader_;
};
