#pragma once
// A control area as a simulator in control would write it.

#include "simlink/control_area.h"

// Control enabled; server "voice.example", word "secret", callsign "FALCON";
// UHF 251000, VHF 124000, GUARD 243000, each at 0 dB with its receiver on;
// AGC on, intercom at 0 dB; no peers.
simlink::RadioClientControl ControlledArea();
