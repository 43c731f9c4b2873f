/*
 * Builds a zeroed control area with control on, a full login set through SetFieldText, and all
 * three radios tuned, at volume 1304 and receiving.
 */
#include "area_builder.h"

#include "simlink/area_text.h"

#include <cstring>

simlink::RadioClientControl ControlledArea() {
    simlink::RadioClientControl area;
    // Zeroing first leaves peerCount, the keys and every unset byte at 0.
    std::memset(&area, 0, sizeof area);
    area.controlEnabled = 1;
    simlink::SetFieldText(area.serverAddress, "voice.example");
    simlink::SetFieldText(area.accessWord, "secret");
    simlink::SetFieldText(area.callsign, "FALCON");
    const int32_t frequencies[3] = {251000, 124000, 243000};
    for (int radio = 0; radio < 3; ++radio) {
        area.radios[radio].frequency = frequencies[radio];
        area.radios[radio].volume = 1304;
        area.radios[radio].receiverOn = 1;
    }
    area.agcEnabled = 1;
    area.intercomVolume = 1304;
    return area;
}
