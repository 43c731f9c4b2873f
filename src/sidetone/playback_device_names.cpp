/*
 * Maps a playback device name, as the voice library lists it, to the sink description or ALSA card
 * name that the sound server or ALSA uses, and falls back to the name itself whenever nothing
 * matches. AlsaCardOfDevice pulls the card number out of a trailing "(hw:N,M)", SinkOf picks a
 * sink by that card, by the server's default or by name, and the other functions build on these
 * two.
 */
#include "sidetone/playback_device_names.h"

#include <alsa/asoundlib.h>
#include <cstdlib>
#include <regex>

namespace sidetone {

int AlsaCardOfDevice(const std::string& device) {
    // The pattern is anchored at the end, so "Speakers (hw:1,0)" yields card 1 while a name with
    // "(hw:1,0)" anywhere else yields -1; being static, it is compiled once.
    static const std::regex kHardware(R"(\(hw:(\d+),\d+\)$)");
    std::smatch match;
    if (!std::regex_search(device, match, kHardware))
        return -1;
    return std::atoi(match[1].str().c_str());
}

const PulseSink* SinkOf(const std::string& device, const std::vector<PulseSink>& sinks,
                        const std::string& defaultSink) {
    const int card = AlsaCardOfDevice(device);
    const bool serverDefault = device == "pulse" || device == "default";
    for (const PulseSink& sink : sinks) {
        // A card number takes precedence: a hardware device matches only by card, never by name,
        // and the first sink of that card wins.
        const bool match = card >= 0 ? sink.card == card
                           : serverDefault ? sink.name == defaultSink
                                           : sink.name == device || sink.description == device;
        if (match)
            return &sink;
    }
    return nullptr;
}

std::string SinkDescriptionOf(const std::string& device, const std::vector<PulseSink>& sinks,
                              const std::string& defaultSink) {
    const PulseSink* sink = SinkOf(device, sinks, defaultSink);
    return sink ? sink->description : device;
}

std::string SoundServerSinkOf(const std::string& device) {
    int error = 0;
    const std::shared_ptr<PulseConnection> connection = PulseConnection::Connect(error);
    std::vector<PulseSink> sinks;
    std::string defaultSink;
    // A failure to connect or of either request gives back the device unchanged, the same result
    // as no match.
    if (!connection || connection->ListSinks(sinks) != 0 || connection->DefaultSinkName(defaultSink) != 0)
        return device;
    return SinkDescriptionOf(device, sinks, defaultSink);
}

std::string AlsaMixerOf(const std::string& device) {
    const int card = AlsaCardOfDevice(device);
    char* name = nullptr;
    if (card < 0 || snd_card_get_name(card, &name) != 0)
        return device;
    std::string found = name;
    std::free(name);
    return found;
}

}  // namespace sidetone
