/*
 * Presents PulseAudio sinks through the endpoint interfaces, so that code written against them can
 * walk a sink's monitoring path. The chain runs from the enumerator to a collection of sinks, then
 * to an endpoint, its topology and a pair of connectors, and on to the sink part. The sink part's
 * incoming parts are one mute part per microphone loopback input, followed by a streams part with
 * no control; each mute part leads to a level part of the same input. Every object holds the
 * shared connection, which therefore lives as long as any of them, and each control call asks the
 * server afresh.
 */
#include "sidetone/pulse_endpoint.h"

#include "sidetone/pulse_connection.h"

#include <vector>

namespace sidetone {

namespace {

using Connection = std::shared_ptr<PulseConnection>;

// Streams of clients (this one included) have no module of their own, or
// the server's protocol module.
bool IsMicrophoneLoopback(const PulseSinkInput& input, const std::vector<PulseModule>& modules) {
    // An input whose owner module is not in the list, including PA_INVALID_INDEX for a client's
    // stream, is no loopback.
    for (const PulseModule& module : modules) {
        if (module.index == input.ownerModule)
            return module.name == "module-loopback";
    }
    return false;
}

class PartVector : public PartsList {
public:
    explicit PartVector(std::vector<std::shared_ptr<Part>> parts) : parts_(std::move(parts)) {}
    Result GetCount(uint32_t& count) override {
        count = static_cast<uint32_t>(parts_.size());
        return RESULT_OK;
    }
    Result GetPart(uint32_t index, std::shared_ptr<Part>& part) override {
        // An index out of range fails instead of handing back an empty pointer.
        if (index >= parts_.size())
            return RESULT_FAIL;
        part = parts_[index];
        return RESULT_OK;
    }

private:
    std::vector<std::shared_ptr<Part>> parts_;
};

class InputMute : public AudioMute {
public:
    InputMute(Connection connection, uint32_t input) : connection_(std::move(connection)), input_(input) {}
    Result GetMute(bool& muted) override {
        PulseSinkInput info;
        // The mute is read afresh on each call, so a change made elsewhere is seen; an input that
        // is gone gives the connection's error code.
        const int result = connection_->GetSinkInput(input_, info);
        if (result == 0)
            muted = info.mute;
        return result;
    }
    Result SetMute(bool muted) override { return connection_->SetSinkInputMute(input_, muted); }

private:
    Connection connection_;
    uint32_t input_;
};

class InputLevel : public AudioVolumeLevel {
public:
    InputLevel(Connection connection, uint32_t input) : connection_(std::move(connection)), input_(input) {}
    Result GetChannelCount(uint32_t& count) override {
        PulseSinkInput info;
        const int result = connection_->GetSinkInput(input_, info);
        if (result == 0)
            count = info.volume.channels;
        return result;
    }
    Result GetLevel(uint32_t channel, float& db) override {
        PulseSinkInput info;
        const int result = Channel(channel, info);
        if (result == 0)
            db = static_cast<float>(pa_sw_volume_to_dB(info.volume.values[channel]));
        return result;
    }
    Result GetLevelRange(uint32_t channel, float& minDb, float& maxDb, float& stepDb) override {
        PulseSinkInput info;
        const int result = Channel(channel, info);
        if (result == 0) {
            // The bounds are fixed and the same for every channel; they are not read from the
            // server.
            minDb = INPUT_MIN_DB;
            maxDb = INPUT_MAX_DB;
            stepDb = 0.0f;  // the server's volumes are practically continuous
        }
        return result;
    }
    // The server sets all channels at once: the others keep what they have.
    Result SetLevel(uint32_t channel, float db) override {
        PulseSinkInput info;
        const int result = Channel(channel, info);
        if (result != 0)
            return result;
        // Only the requested channel changes. For example, a stereo input at -6 dB and -6 dB that
        // has channel 1 set to -3 dB is sent as -6 dB and -3 dB.
        info.volume.values[channel] = pa_sw_volume_from_dB(db);
        return connection_->SetSinkInputVolume(input_, info.volume);
    }

private:
    int Channel(uint32_t channel, PulseSinkInput& info) {
        const int result = connection_->GetSinkInput(input_, info);
        // The channel is checked against the current channel count, so values[channel] stays
        // inside the volume's array.
        return result != 0 ? result : channel < info.volume.channels ? 0 : -PA_ERR_INVALID;
    }

    Connection connection_;
    uint32_t input_;
};

// An input of the sink: its mute part, fed by its level part. Where the
// level part's sound comes from is not followed.
class InputPart : public Part {
public:
    InputPart(Connection connection, PulseSinkInput input, bool mute)
        : connection_(std::move(connection)), input_(std::move(input)), mute_(mute) {}
    Result EnumPartsIncoming(std::shared_ptr<PartsList>& parts) override {
        std::vector<std::shared_ptr<Part>> upstream;
        // A mute part has exactly one upstream part, the level part of the same input; a level
        // part has none, so the walk stops there.
        if (mute_)
            upstream.push_back(std::make_shared<InputPart>(connection_, input_, false));
        parts = std::make_shared<PartVector>(std::move(upstream));
        return RESULT_OK;
    }
    // The input's number tells two loopbacks of the same name apart.
    Result GetName(std::string& name) override {
        // For example, an input named "loopback" with index 42 becomes "loopback #42 mute" for its
        // mute part and "loopback #42" for its level part.
        const std::string input = input_.name + " #" + std::to_string(input_.index);
        name = mute_ ? input + " mute" : input;
        return RESULT_OK;
    }
    Result ActivateMute(std::shared_ptr<AudioMute>& mute) override {
        // Each part carries one control: the mute part refuses a level and the level part refuses
        // a mute.
        if (!mute_)
            return RESULT_FAIL;
        mute = std::make_shared<InputMute>(connection_, input_.index);
        return RESULT_OK;
    }
    Result ActivateLevel(std::shared_ptr<AudioVolumeLevel>& level) override {
        if (mute_)
            return RESULT_FAIL;
        level = std::make_shared<InputLevel>(connection_, input_.index);
        return RESULT_OK;
    }

private:
    Connection connection_;
    PulseSinkInput input_;
    bool mute_;
};

// Everything else the sink plays, summed with the monitors: no control.
class StreamsPart : public Part {
public:
    Result EnumPartsIncoming(std::shared_ptr<PartsList>& parts) override {
        // Always an empty list, so a walk ends at this part.
        parts = std::make_shared<PartVector>(std::vector<std::shared_ptr<Part>>());
        return RESULT_OK;
    }
    Result GetName(std::string& name) override {
        name = "streams";
        return RESULT_OK;
    }
    Result ActivateMute(std::shared_ptr<AudioMute>&) override { return RESULT_FAIL; }
    Result ActivateLevel(std::shared_ptr<AudioVolumeLevel>&) override { return RESULT_FAIL; }
};

// The sink, summing its monitors and the streams; it is no control itself.
class SinkPart : public Part {
public:
    SinkPart(Connection connection, PulseSink sink) : connection_(std::move(connection)), sink_(std::move(sink)) {}
    // Only the microphone loopbacks: streams that clients (this one
    // included) play are no monitor, and switching them would silence them.
    Result EnumPartsIncoming(std::shared_ptr<PartsList>& parts) override {
        std::vector<PulseSinkInput> inputs;
        std::vector<PulseModule> modules;
        // Both lists are fetched on every call, so inputs added or removed since the last walk are
        // reflected; if either request fails, its code is returned and no list is made.
        int result = connection_->ListSinkInputs(sink_.index, inputs);
        if (result == 0)
            result = connection_->ListModules(modules);
        if (result != 0)
            return result;
        std::vector<std::shared_ptr<Part>> found;
        for (PulseSinkInput& input : inputs) {
            if (IsMicrophoneLoopback(input, modules))
                found.push_back(std::make_shared<InputPart>(connection_, std::move(input), true));
        }
        // The streams part always comes last, after the loopbacks in index order.
        found.push_back(std::make_shared<StreamsPart>());
        parts = std::make_shared<PartVector>(std::move(found));
        return RESULT_OK;
    }
    Result GetName(std::string& name) override {
        name = sink_.name;
        return RESULT_OK;
    }
    Result ActivateMute(std::shared_ptr<AudioMute>&) override { return RESULT_FAIL; }
    Result ActivateLevel(std::shared_ptr<AudioVolumeLevel>&) override { return RESULT_FAIL; }

private:
    Connection connection_;
    PulseSink sink_;
};

// The endpoint's side of the connector leads to the sink's side, which is
// the sink itself.
class SinkConnector : public Connector {
public:
    SinkConnector(Connection connection, PulseSink sink, bool endpointSide)
        : connection_(std::move(connection)), sink_(std::move(sink)), endpointSide_(endpointSide) {}
    Result GetConnectedTo(std::shared_ptr<Connector>& other) override {
        // Only the endpoint side is connected; asking the sink side fails, so a walk cannot lead
        // back to the endpoint.
        if (!endpointSide_)
            return RESULT_FAIL;
        other = std::make_shared<SinkConnector>(connection_, sink_, false);
        return RESULT_OK;
    }
    Result QueryPart(std::shared_ptr<Part>& part) override {
        // The endpoint side has no part; the sink part is reached only through the sink side.
        if (endpointSide_)
            return RESULT_FAIL;
        part = std::make_shared<SinkPart>(connection_, sink_);
        return RESULT_OK;
    }

private:
    Connection connection_;
    PulseSink sink_;
    bool endpointSide_;
};

class SinkTopology : public DeviceTopology {
public:
    SinkTopology(Connection connection, PulseSink sink) : connection_(std::move(connection)), sink_(std::move(sink)) {}
    Result GetConnector(uint32_t index, std::shared_ptr<Connector>& connector) override {
        // A sink has a single connector, at index 0.
        if (index != 0)
            return RESULT_FAIL;
        connector = std::make_shared<SinkConnector>(connection_, sink_, true);
        return RESULT_OK;
    }

private:
    Connection connection_;
    PulseSink sink_;
};

class SinkEndpoint : public EndpointDevice {
public:
    SinkEndpoint(Connection connection, PulseSink sink) : connection_(std::move(connection)), sink_(std::move(sink)) {}
    // There is nothing to open: the friendly name is the description kept from the sink list.
    Result OpenPropertyStore() override { return RESULT_OK; }
    Result GetFriendlyName(std::string& name) override {
        name = sink_.description;
        return RESULT_OK;
    }
    Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) override {
        topology = std::make_shared<SinkTopology>(connection_, sink_);
        return RESULT_OK;
    }

private:
    Connection connection_;
    PulseSink sink_;
};

class SinkCollection : public EndpointCollection {
public:
    SinkCollection(Connection connection, std::vector<PulseSink> sinks)
        : connection_(std::move(connection)), sinks_(std::move(sinks)) {}
    Result GetCount(uint32_t& count) override {
        count = static_cast<uint32_t>(sinks_.size());
        return RESULT_OK;
    }
    Result Item(uint32_t index, std::shared_ptr<EndpointDevice>& device) override {
        if (index >= sinks_.size())
            return RESULT_FAIL;
        // Each call makes a new endpoint around a copy of the sink, taken from the list fetched
        // when the collection was made.
        device = std::make_shared<SinkEndpoint>(connection_, sinks_[index]);
        return RESULT_OK;
    }

private:
    Connection connection_;
    std::vector<PulseSink> sinks_;
};

class SinkEnumerator : public DeviceEnumerator {
public:
    explicit SinkEnumerator(Connection connection) : connection_(std::move(connection)) {}
    Result EnumRenderEndpoints(std::shared_ptr<EndpointCollection>& endpoints) override {
        std::vector<PulseSink> sinks;
        // The sinks are listed when the endpoints are enumerated; on failure the output is left
        // untouched.
        const int result = connection_->ListSinks(sinks);
        if (result == 0)
            endpoints = std::make_shared<SinkCollection>(connection_, std::move(sinks));
        return result;
    }

private:
    Connection connection_;
};

class PulseEndpointSystem : public EndpointSystem {
public:
    Result CreateEnumerator(std::shared_ptr<DeviceEnumerator>& enumerator) override {
        int error = 0;
        // Each enumerator opens its own connection, which everything reached through it then
        // shares.
        Connection connection = PulseConnection::Connect(error);
        if (!connection)
            return error;
        enumerator = std::make_shared<SinkEnumerator>(std::move(connection));
        return RESULT_OK;
    }
};

}  // namespace

std::unique_ptr<EndpointSystem> MakePulseEndpointSystem() {
    return std::make_unique<PulseEndpointSystem>();
}

bool PulseServerAnswers() {
    int error = 0;
    // The connection made only for this check is dropped at once, which closes it.
    return PulseConnection::Connect(error) != nullptr;
}

}  // namespace sidetone
