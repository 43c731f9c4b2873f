// The playback device's name as the sound server knows it.
#include "sidetone/playback_device_names.h"

#include <gtest/gtest.h>

namespace {

TEST(PlaybackDeviceNames, EachListedNameFindsItsSink) {
    // Each name ending in (hw:N,M) maps to the sink whose last field is N, as the first two cases
    // show: card 0 gives the built-in sink, card 1 the headset.
    const std::vector<sidetone::PulseSink> sinks = {
        {0, "alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", 0},
        {1, "alsa_output.usb-Headset-00.analog-stereo", "USB Headset Analog Stereo", 1},
        {2, "zelmsink", "ZelmSpeakers", -1},
    };
    const struct {
        const char* listed;
        const char* sink;
    } cases[] = {
        {"HDA Intel PCH: ALC892 Analog (hw:0,0)", "Built-in Audio Analog Stereo"},
        {"USB Headset: Audio (hw:1,0)", "USB Headset Analog Stereo"},
        {"pulse", "USB Headset Analog Stereo"},  // the server's default
        {"default", "USB Headset Analog Stereo"},
        {"ZelmSpeakers", "ZelmSpeakers"},
        {"zelmsink", "ZelmSpeakers"},
        // No sink: the name stays as it is and finds nothing later.
        {"HDMI: 3 (hw:2,7)", "HDMI: 3 (hw:2,7)"},
        {"sysdefault", "sysdefault"},
        {"hw:1,0 but not at the end (hw:1,0) x", "hw:1,0 but not at the end (hw:1,0) x"},
    };
    // The third argument is the server's default sink, which "pulse" and "default" resolve to. The
    // listed name is streamed so that a failure shows its case.
    for (const auto& c : cases)
        EXPECT_EQ(sidetone::SinkDescriptionOf(c.listed, sinks, "alsa_output.usb-Headset-00.analog-stereo"), c.sink)
            << c.listed;
}

TEST(PlaybackDeviceNames, TheCardIsReadFromTheEndOfThePortAudioName) {
    EXPECT_EQ(sidetone::AlsaCardOfDevice("HDA Intel PCH: ALC892 Analog (hw:0,0)"), 0);
    // The card number may have more than one digit: (hw:12,7) gives 12.
    EXPECT_EQ(sidetone::AlsaCardOfDevice("HDA NVidia: HDMI 1 (hw:12,7)"), 12);
    // A name with no (hw:N,M) at its end has no card.
    EXPECT_EQ(sidetone::AlsaCardOfDevice("pulse"), -1);
    // AlsaMixerOf hands such a name back unchanged.
    EXPECT_EQ(sidetone::AlsaMixerOf("pulse"), "pulse");
}

}  // namespace
