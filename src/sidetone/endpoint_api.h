#pragma once
// The audio endpoints and their device topology, as the endpoint path of the
// sidetone walks them: a playback endpoint, its connector, the parts
// upstream of it, and the mute and level controls of a part. Each call gives
// a result, negative on failure, and writes its out-parameter only on
// success. Objects are shared: whoever holds one keeps what it needs alive.
// The sound server's implementation is pulse_endpoint.h; tests script their
// own. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>

namespace sidetone {

using Result = int;
constexpr Result RESULT_OK = 0;
constexpr Result RESULT_FAIL = -1;  // a step that finds nothing to go on with

class AudioMute {
public:
    virtual ~AudioMute() = default;
    virtual Result GetMute(bool& muted) = 0;
    virtual Result SetMute(bool muted) = 0;
};

// Per-channel levels in dB.
class AudioVolumeLevel {
public:
    virtual ~AudioVolumeLevel() = default;
    virtual Result GetChannelCount(uint32_t& count) = 0;
    virtual Result GetLevel(uint32_t channel, float& db) = 0;
    virtual Result GetLevelRange(uint32_t channel, float& minDb, float& maxDb, float& stepDb) = 0;
    virtual Result SetLevel(uint32_t channel, float db) = 0;
};

class Part;

class PartsList {
public:
    virtual ~PartsList() = default;
    virtual Result GetCount(uint32_t& count) = 0;
    virtual Result GetPart(uint32_t index, std::shared_ptr<Part>& part) = 0;
};

// A node of the signal path.
class Part {
public:
    virtual ~Part() = default;
    virtual Result EnumPartsIncoming(std::shared_ptr<PartsList>& parts) = 0;
    virtual Result GetName(std::string& name) = 0;
    virtual Result ActivateMute(std::shared_ptr<AudioMute>& mute) = 0;
    virtual Result ActivateLevel(std::shared_ptr<AudioVolumeLevel>& level) = 0;
};

class Connector {
public:
    virtual ~Connector() = default;
    virtual Result GetConnectedTo(std::shared_ptr<Connector>& other) = 0;
    virtual Result QueryPart(std::shared_ptr<Part>& part) = 0;
};

class DeviceTopology {
public:
    virtual ~DeviceTopology() = default;
    virtual Result GetConnector(uint32_t index, std::shared_ptr<Connector>& connector) = 0;
};

class EndpointDevice {
public:
    virtual ~EndpointDevice() = default;
    virtual Result OpenPropertyStore() = 0;
    // UTF-8; needs the property store open.
    virtual Result GetFriendlyName(std::string& name) = 0;
    virtual Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) = 0;
};

class EndpointCollection {
public:
    virtual ~EndpointCollection() = default;
    virtual Result GetCount(uint32_t& count) = 0;
    virtual Result Item(uint32_t index, std::shared_ptr<EndpointDevice>& device) = 0;
};

class DeviceEnumerator {
public:
    virtual ~DeviceEnumerator() = default;
    // The active playback endpoints.
    virtual Result EnumRenderEndpoints(std::shared_ptr<EndpointCollection>& endpoints) = 0;
};

// Reaches the sound system: each enumerator made is a session of its own,
// which lasts while anything obtained through it is held.
class EndpointSystem {
public:
    virtual ~EndpointSystem() = default;
    virtual Result CreateEnumerator(std::shared_ptr<DeviceEnumerator>& enumerator) = 0;
};

}  // namespace sidetone
