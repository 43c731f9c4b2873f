#pragma once
// A radio link budget for one band: fixed transmitter power, the band's
// receiver sensitivity, and a path loss growing with the fourth power of the
// distance and falling with the antenna heights. Pure arithmetic, read-only
// after construction, safe from any thread.

#include <cstdint>

struct ReceptionModel {
    float sensitivity;    // dBm
    float frequencyTerm;  // 20 log10(band frequency in MHz)
    float transmitPower;  // dBm (10 W)
    float maxLoss;        // beyond this path loss nothing is heard
    float fadeStartLoss;  // from this path loss on the signal fades

    ReceptionModel(float bandMhz, float sensitivityDbm);

    // Attenuation in dB, 0 (full) down to -30, or -40 (nothing), of a talker
    // `range` feet away, the two antennas `height1` and `height2` feet above
    // ground.
    int32_t pathLoss(float range, float height1, float height2) const;
};

// VHF: 121 MHz, -84 dBm. UHF: 308 MHz, -88 dBm (also used for GUARD).
ReceptionModel VhfModel();
ReceptionModel UhfModel();
