#pragma once
// What the sound server says about the inputs of the null sink
// "ZelmSpeakers", read and set through the server's own connection.

#include "sidetone/pulse_connection.h"

#include <vector>

class PulseState {
public:
    struct Input {
        uint32_t index = 0;
        bool mute = false;
        std::vector<float> db;  // per channel
        uint32_t ownerModule = PA_INVALID_INDEX;  // the module that made it
    };
    std::vector<Input> inputs;  // in the order they were made

    // False while the server, the sink or its inputs are not there.
    bool Read() {
        int error = 0;
        auto connection = sidetone::PulseConnection::Connect(error);
        std::vector<sidetone::PulseSink> sinks;
        if (!connection || connection->ListSinks(sinks) != 0)
            return false;
        for (const sidetone::PulseSink& sink : sinks) {
            std::vector<sidetone::PulseSinkInput> found;
            if (sink.description != "ZelmSpeakers" || connection->ListSinkInputs(sink.index, found) != 0)
                continue;
            inputs.clear();
            for (const sidetone::PulseSinkInput& input : found) {
                Input& added = inputs.emplace_back(
                    Input{input.index, input.mute, {}, input.ownerModule});
                for (uint8_t c = 0; c < input.volume.channels; ++c)
                    added.db.push_back(static_cast<float>(pa_sw_volume_to_dB(input.volume.values[c])));
            }
            return true;
        }
        return false;
    }

    // Sets input number `position` (after a Read) on every channel.
    bool Set(size_t position, bool mute, float db) {
        int error = 0;
        auto connection = sidetone::PulseConnection::Connect(error);
        sidetone::PulseSinkInput input;
        if (!connection || position >= inputs.size() || connection->GetSinkInput(inputs[position].index, input) != 0)
            return false;
        pa_cvolume_set(&input.volume, input.volume.channels, pa_sw_volume_from_dB(db));
        return connection->SetSinkInputMute(input.index, mute) == 0 &&
               connection->SetSinkInputVolume(input.index, input.volume) == 0;
    }
};
