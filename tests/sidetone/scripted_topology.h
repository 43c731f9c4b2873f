/*
 * Builds an in-memory endpoint system that the tests script by hand. System lists Endpoints. Each
 * Endpoint gives a Topology whose one connector leads, through a far-side Plug, to the adapter
 * part. From there each Node lists its incoming parts through a fresh List. A Node gives out a
 * Mute or a Level only when one is attached and fails otherwise, so a walker can tell control
 * nodes from plain ones. The controls keep their current values and log every set, and tests read
 * these afterwards to check what was changed and restored.
 */
#pragma once
// An endpoint topology the test writes down: endpoints by name, each with a
// chain of parts; every part knows its incoming parts and may be a mute or a
// level control. Controls record what is set on them.

#include "sidetone/endpoint_api.h"

#include <map>
#include <string>
#include <vector>

namespace scripted {

using namespace sidetone;

struct Mute : AudioMute {
    bool muted = false;
    // Every value given to SetMute, in call order, repeats included.
    std::vector<bool> sets;
    Result GetMute(bool& value) override {
        value = muted;
        return RESULT_OK;
    }
    Result SetMute(bool value) override {
        muted = value;
        sets.push_back(value);
        return RESULT_OK;
    }
};

struct Level : AudioVolumeLevel {
    std::vector<float> levels;  // one per channel
    float minDb = -40, maxDb = 10;
    // Each channel's sets in call order; a channel missing from the map was never set.
    std::map<uint32_t, std::vector<float>> sets;  // by channel
    Result GetChannelCount(uint32_t& count) override {
        count = static_cast<uint32_t>(levels.size());
        return RESULT_OK;
    }
    Result GetLevel(uint32_t channel, float& db) override {
        // at() throws for a channel past levels, so only channels below GetChannelCount's answer
        // can be read.
        db = levels.at(channel);
        return RESULT_OK;
    }
    Result GetLevelRange(uint32_t, float& low, float& high, float& step) override {
        low = minDb;
        high = maxDb;
        step = 0.5f;
        return RESULT_OK;
    }
    Result SetLevel(uint32_t channel, float db) override {
        // Changes the current level as well as logging it, so a later GetLevel reads what was set.
        levels.at(channel) = db;
        sets[channel].push_back(db);
        return RESULT_OK;
    }
};

// Declared ahead because a List holds Nodes and a Node makes Lists.
struct Node;
using NodePtr = std::shared_ptr<Node>;

struct List : PartsList {
    std::vector<NodePtr> parts;
    Result GetCount(uint32_t& count) override {
        count = static_cast<uint32_t>(parts.size());
        return RESULT_OK;
    }
    // Defined after Node, because handing a Node out as a Part needs the complete type.
    Result GetPart(uint32_t index, std::shared_ptr<Part>& part) override;
};

struct Node : Part {
    std::string name;
    std::vector<NodePtr> incoming;
    std::shared_ptr<Mute> mute;
    std::shared_ptr<Level> level;
    Result EnumPartsIncoming(std::shared_ptr<PartsList>& parts) override {
        // A new List on each call holds copies of the shared pointers, so it shows the inputs as
        // they are when it is called.
        auto list = std::make_shared<List>();
        list->parts = incoming;
        parts = list;
        return RESULT_OK;
    }
    Result GetName(std::string& text) override {
        text = name;
        return RESULT_OK;
    }
    Result ActivateMute(std::shared_ptr<AudioMute>& control) override {
        // RESULT_FAIL marks a node with no mute, so the caller can go on to other parts.
        if (!mute)
            return RESULT_FAIL;
        control = mute;
        return RESULT_OK;
    }
    Result ActivateLevel(std::shared_ptr<AudioVolumeLevel>& control) override {
        if (!level)
            return RESULT_FAIL;
        control = level;
        return RESULT_OK;
    }
};

inline Result List::GetPart(uint32_t index, std::shared_ptr<Part>& part) {
    if (index >= parts.size())
        return RESULT_FAIL;
    part = parts[index];
    return RESULT_OK;
}

struct Plug : Connector {
    NodePtr adapterPart;  // set on the endpoint's own connector only
    // True on the connector the topology hands out. GetConnectedTo makes a far side with false,
    // and only that side answers QueryPart.
    bool endpointSide = true;
    Result GetConnectedTo(std::shared_ptr<Connector>& other) override {
        // Each call builds a new far plug that carries the same adapter part.
        auto far = std::make_shared<Plug>();
        far->adapterPart = adapterPart;
        far->endpointSide = false;
        other = far;
        return RESULT_OK;
    }
    Result QueryPart(std::shared_ptr<Part>& part) override {
        // The endpoint's own side has no part to give.
        if (endpointSide)
            return RESULT_FAIL;
        part = adapterPart;
        return RESULT_OK;
    }
};

struct Topology : DeviceTopology {
    NodePtr adapterPart;
    Result GetConnector(uint32_t index, std::shared_ptr<Connector>& connector) override {
        // Only connector 0 exists; any other index fails.
        if (index != 0)
            return RESULT_FAIL;
        auto plug = std::make_shared<Plug>();
        plug->adapterPart = adapterPart;
        connector = plug;
        return RESULT_OK;
    }
};

struct Endpoint : EndpointDevice {
    std::string name;
    NodePtr adapterPart;
    Result OpenPropertyStore() override { return RESULT_OK; }
    Result GetFriendlyName(std::string& text) override {
        text = name;
        return RESULT_OK;
    }
    Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) override {
        auto made = std::make_shared<Topology>();
        made->adapterPart = adapterPart;
        topology = made;
        return RESULT_OK;
    }
};

struct Endpoints : EndpointCollection {
    std::vector<std::shared_ptr<Endpoint>> items;
    Result GetCount(uint32_t& count) override {
        count = static_cast<uint32_t>(items.size());
        return RESULT_OK;
    }
    Result Item(uint32_t index, std::shared_ptr<EndpointDevice>& device) override {
        // at() throws for an index past items instead of returning a failure.
        device = items.at(index);
        return RESULT_OK;
    }
};

struct System : EndpointSystem, DeviceEnumerator {
    std::shared_ptr<Endpoints> endpoints = std::make_shared<Endpoints>();
    Result CreateEnumerator(std::shared_ptr<DeviceEnumerator>& enumerator) override {
        // Aliasing constructor with an empty owner: the pointer refers to this System without
        // owning or freeing it, so the System must outlive every enumerator made here.
        enumerator = std::shared_ptr<DeviceEnumerator>(std::shared_ptr<DeviceEnumerator>{}, this);
        return RESULT_OK;
    }
    Result EnumRenderEndpoints(std::shared_ptr<EndpointCollection>& collection) override {
        collection = endpoints;
        return RESULT_OK;
    }
};

// A part with a name and inputs.
inline NodePtr MakeNode(const std::string& name, std::vector<NodePtr> incoming = {}) {
    auto node = std::make_shared<Node>();
    node->name = name;
    node->incoming = std::move(incoming);
    return node;
}

// A summing node's input: a mute fed by one level control named `name`.
inline NodePtr MakeMonitorInput(const std::string& name, size_t channels) {
    auto level = MakeNode(name);
    level->level = std::make_shared<Level>();
    // Every channel starts at -12 dB.
    level->level->levels.assign(channels, -12.0f);
    // The summing node sees the mute node; the level node sits one step further upstream as its
    // only input.
    auto mute = MakeNode(name + " mute", {level});
    mute->mute = std::make_shared<Mute>();
    // Muted at the start, the state before anyone transmits.
    mute->mute->muted = true;
    return mute;
}

}  // namespace scripted
