/*
 * Turns PulseAudio sink and source records into PulseDevice values of one shape. ALSA card numbers
 * are read from each record's property list. TellApart then renames equal descriptions so that
 * each device shows under its own text.
 */
#include "platform/pulse_devices.h"

#include "platform/distinct_names.h"

#include <cstdlib>

namespace platform {

namespace {

// A number property, or `absent`.
long NumberProperty(const pa_proplist* properties, const char* key, long absent) {
    const char* text = properties ? pa_proplist_gets(properties, key) : nullptr;
    if (!text || !*text)
        return absent;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Only a text that is wholly a number counts: "3" gives 3, while "3a" gives absent.
    return *end ? absent : value;
}

template <class Info>
PulseDevice Device(const Info& info) {
    PulseDevice device;
    device.index = info.index;
    device.name = info.name ? info.name : "";
    // A device without a description shows its name instead.
    device.description = info.description ? info.description : device.name;
    device.card = static_cast<int>(NumberProperty(info.proplist, "alsa.card", -1));
    return device;
}

}  // namespace

PulseDevice SinkDevice(const pa_sink_info& sink) {
    return Device(sink);
}

PulseDevice SourceDevice(const pa_source_info& source) {
    PulseDevice device = Device(source);
    // A source is a monitor when it records some sink's output.
    device.monitor = source.monitor_of_sink != PA_INVALID_INDEX;
    return device;
}

void TellApart(std::vector<PulseDevice>& devices) {
    std::vector<std::string> names;
    for (const PulseDevice& device : devices)
        names.push_back(device.description);
    names = distinctNames(names);
    // names[i] is matched to devices[i] by position.
    for (std::size_t i = 0; i < devices.size(); ++i)
        devices[i].description = names[i];
}

}  // namespace platform
