// The endpoint path's search and level arithmetic over scripted topologies.
#include "log_lines.h"
#include "scripted_topology.h"
#include "sidetone/endpoint_controls.h"

#include <gtest/gtest.h>

using namespace scripted;

namespace {

// An endpoint "Speakers" whose connector leads through `chain` single-input
// parts to a summing node of `inputs` monitor inputs.
struct Machine {
    System system;
    std::vector<NodePtr> inputs;

    // Inputs feed one part named Sum, and each stage is fed by the one before. The endpoint's
    // adapter part is therefore the last stage, or Sum itself when chain is 0, so the search
    // passes chain single-input parts before it reaches Sum.
    Machine(int chain, int inputCount, size_t channels = 2) {
        for (int i = 0; i < inputCount; ++i)
            inputs.push_back(MakeMonitorInput("Input " + std::to_string(i), channels));
        NodePtr part = MakeNode("Sum", inputs);
        for (int i = 0; i < chain; ++i)
            part = MakeNode("Stage " + std::to_string(i), {part});
        auto endpoint = std::make_shared<Endpoint>();
        endpoint->name = "Speakers";
        endpoint->adapterPart = part;
        system.endpoints->items.push_back(endpoint);
    }
    Mute& MuteOf(int input) { return *inputs[input]->mute; }
    // The level is read from the input's first incoming part, not from the input itself.
    Level& LevelOf(int input) { return *inputs[input]->incoming[0]->level; }
};

struct SearchCase {
    const char* name;
    int chain, inputs;
    const char* device;
    uint32_t index;
    bool found;
    int recursions;      // "count is one so recursing" lines
    const char* line;    // a line the search must log, or null
};

// Each single-input part passed logs one recursion, so the count equals chain when Sum has several
// inputs. With one input, Stage 0, Sum and Input 0 each have one incoming part, which gives 3
// recursions before the part below Input 0 turns out to have none.
const SearchCase kSearchCases[] = {
    {"3-input summing node, index 1", 0, 3, "Speakers", 1, true, 0,
     "GetMixerPartList : found a part with 3 incoming parts so we're done looking"},
    {"the controls of the indexed input", 0, 3, "Speakers", 1, true, 0,
     "GetControlsFromNthPart : found a volume and mute associated with part called >Input 1<"},
    {"two single-input parts before the node", 2, 2, "Speakers", 0, true, 2, nullptr},
    {"four single-input parts before the node", 4, 2, "Speakers", 1, true, 4, nullptr},
    {"an index past the inputs", 0, 3, "Speakers", 3, false, 0,
     "GetControlsFromNthPart : failed to get part 3 from the list"},
    {"a chain ending in a single input", 1, 1, "Speakers", 0, false, 3,
     "GetMixerPartList : zero incoming parts here"},
    {"the endpoint found by its exact name", 0, 2, "Speakers", 0, true, 0,
     "FindAudioEndpoint : Found the eRender Endpoint 0: \"Speakers\""},
};

TEST(EndpointControlsTest, TheSearchWalksUpstreamToTheSummingNode) {
    for (const SearchCase& c : kSearchCases) {
        SCOPED_TRACE(c.name);
        Machine machine(c.chain, c.inputs);
        LogLines log;
        sidetone::EndpointControls controls(machine.system);
        controls.SetUpEndpointControls(c.device, c.index, 1304);
        EXPECT_EQ(controls.HasControls(), c.found);
        EXPECT_EQ(log.Count("GetMixerPartList : count is one so recursing to look at that one"), c.recursions);
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1);
        }
        if (c.found) {
            EXPECT_EQ(log.Count("GetMixerPartList : found a part with"), 1);
            // A match means the search handed back the indexed input's own mute object, compared
            // by pointer.
            EXPECT_EQ(controls.muteControl.get(), machine.inputs[c.index]->mute.get());
        }
    }
}

TEST(EndpointControlsTest, ANameThatMatchesNoEndpointEndsSilently) {
    // Names must match exactly, in case and with no trailing space, and a failed match logs
    // nothing at all.
    for (const char* name : {"", "speakers", "Speakers "}) {
        SCOPED_TRACE(name);
        Machine machine(0, 3);
        LogLines log;
        sidetone::EndpointControls controls(machine.system);
        controls.SetUpEndpointControls(name, 0, 1304);
        EXPECT_FALSE(controls.HasControls());
        EXPECT_EQ(log.Size(), 0u);
    }
}

TEST(EndpointControlsTest, AMuteFedByTwoPartsIsRefused) {
    Machine machine(0, 2);
    // A second incoming part on input 1 means its mute is fed by two parts, which the search
    // refuses and logs with the count.
    machine.inputs[1]->incoming.push_back(MakeNode("extra"));
    LogLines log;
    sidetone::EndpointControls controls(machine.system);
    controls.SetUpEndpointControls("Speakers", 1, 1304);
    EXPECT_FALSE(controls.HasControls());
    EXPECT_EQ(log.Count("GetControlsFromNthPart : count of incoming parts at mute control unexpected result, "
                        "count(2)"),
              1);
}

struct LevelCase {
    float minDb, maxDb;
    int32_t volume;
    float expected;
};

TEST(EndpointControlsTest, VolumeMapsLinearlyOntoTheChannelRange) {
    // The level is maxDb minus the range times volume / 10000. For example, 10 - 50 × 0.1304 =
    // 3.48; volume 0 gives maxDb and 10000 gives minDb.
    const LevelCase cases[] = {
        {-40, 10, 1304, 3.48f}, {-40, 10, 0, 10}, {-40, 10, 10000, -40}, {-40, 0, 5000, -20},
    };
    for (const LevelCase& c : cases)
        EXPECT_NEAR(sidetone::EndpointLevelDb({c.minDb, c.maxDb, 0}, c.volume), c.expected, 1e-4f)
            << c.minDb << ".." << c.maxDb << " at " << c.volume;
}

TEST(EndpointControlsTest, OnlyTheFirstTwoChannelsAreReadSetAndRestored) {
    struct Case {
        size_t channels;
        uint32_t used;
    };
    // Only the first two channels are used, so a six-channel level reports two, and its other
    // channels are never set.
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{6, 2}}) {
        SCOPED_TRACE(c.channels);
        Machine machine(0, 2, c.channels);
        Level& level = machine.LevelOf(0);
        level.levels.assign(c.channels, -7.0f);
        sidetone::EndpointControls controls(machine.system);
        controls.SetUpEndpointControls("Speakers", 0, 1304);
        ASSERT_TRUE(controls.HasControls());
        EXPECT_EQ(controls.channelCount, c.used);
        controls.SetEndpointLevels(1304);
        controls.Release();
        EXPECT_EQ(level.sets.size(), c.used);
        for (uint32_t channel = 0; channel < c.used; ++channel) {
            // Set at the search, again, then put back.
            ASSERT_EQ(level.sets[channel].size(), 3u);
            // Index 1 is the SetEndpointLevels call at 1304, matching the 3.48 dB of the -40 .. 10
            // case, and index 2 is Release putting back the -7 found.
            EXPECT_NEAR(level.sets[channel][1], 3.48f, 1e-4f);
            EXPECT_EQ(level.sets[channel][2], -7.0f);
        }
    }
}

TEST(EndpointControlsTest, ReleasePutsBackTheMuteFoundAtTheSearch) {
    for (bool found : {false, true}) {
        SCOPED_TRACE(found);
        Machine machine(0, 2);
        // The mute is set to the state under test before the search and flipped after it. Release
        // must put back the state seen at the search and drop the controls.
        machine.MuteOf(0).muted = found;
        sidetone::EndpointControls controls(machine.system);
        controls.SetUpEndpointControls("Speakers", 0, 1304);
        controls.SetMonitorMute(!found);
        controls.Release();
        EXPECT_EQ(machine.MuteOf(0).muted, found);
        EXPECT_FALSE(controls.HasControls());
    }
}

TEST(EndpointControlsTest, TheStateIsSavedAtTheFirstSearchOfEachMonitor) {
    // One channel per input keeps savedLevels to a single value per monitor.
    Machine machine(0, 2, 1);
    machine.MuteOf(0).muted = false;
    machine.LevelOf(0).levels = {-7.0f};
    machine.MuteOf(1).muted = false;
    machine.LevelOf(1).levels = {-3.0f};
    sidetone::EndpointControls controls(machine.system);
    const struct {
        const char* step;
        uint32_t index;
        bool savedMute;
        float savedDb;
    } steps[] = {
        {"first search", 0, false, -7.0f},
        // The client muted it and set its level meanwhile: still as found first.
        {"the same monitor again", 0, false, -7.0f},
        {"another monitor", 1, false, -3.0f},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // Each search asks for monitor s.index at volume 5000. Muting after it checks that a
        // repeat search of the same monitor keeps the state first saved, while a new monitor saves
        // its own.
        controls.SetUpEndpointControls("Speakers", s.index, 5000);
        ASSERT_TRUE(controls.HasControls());
        controls.SetMonitorMute(true);
        EXPECT_EQ(controls.savedMute, s.savedMute);
        EXPECT_EQ(controls.savedLevels[0], s.savedDb);
    }
    // Restore puts back the last searched monitor's saved mute and level and, unlike Release,
    // keeps the controls.
    controls.Restore();
    EXPECT_FALSE(machine.MuteOf(1).muted);
    EXPECT_EQ(machine.LevelOf(1).levels[0], -3.0f);
    EXPECT_TRUE(controls.HasControls()) << "Restore keeps the controls";
}

}  // namespace
