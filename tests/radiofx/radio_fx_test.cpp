// The received-voice chain: reach, talkers, collisions, self-block, the
// effects in order, hopping noise on UHF only, and tables not yet made.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "radiofx/attenuation.h"
#include "radiofx/buffer_ops.h"
#include "radiofx/radio_fx.h"
#include "test_signals.h"

namespace {

// BLOCK is 480 samples, the 10 ms noted at 48000 samples per second. RunTalker steps through a
// signal by it, and Block caps the last block's count at whatever remains.
constexpr int32_t BLOCK = 480;  // 10 ms
// Block sets ME as ownClientId in every block, so ME is the id of the player's own entry in the
// talker lists.
constexpr uint16_t ME = 1, ALICE = 20, BOB = 30;

// Voice-like: four partials, with a syllable rate of 4 Hz.
std::vector<int16_t> Voice(int32_t count, double peak = 9000) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const double t = i / 48000.0;
        const double partials = std::sin(2 * M_PI * 400 * t) + 0.7 * std::sin(2 * M_PI * 900 * t) +
                                0.5 * std::sin(2 * M_PI * 1500 * t) + 0.3 * std::sin(2 * M_PI * 2500 * t);
        // The four partials sum to at most 1 + 0.7 + 0.5 + 0.3 = 2.5, so peak / 2.5 keeps the
        // result within peak, for example 9000 by default. The 4 Hz envelope swings the level
        // between 0.2 and 1.0.
        out[i] = static_cast<int16_t>(peak / 2.5 * partials * (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t)));
    }
    return out;
}

const std::vector<int16_t>& BlockingTone() {
    // A function-local static, so each test compares output against the same vector the blocking
    // table was built from.
    static const std::vector<int16_t> tone = Tone(1700, 12000, 4800);
    return tone;
}

const std::vector<int16_t>& HopPattern() {
    static const std::vector<int16_t> hop = Tone(2200, 3000, 960);
    return hop;
}

// Every table present, with known content for the blocking tone and hopping noise.
void MakeTables(RadioFx& fx) {
    // Dropout noise at level 0.1 is filled pink with seed 3, and static noise uses seed 4. Fixed
    // seeds let two RadioFx objects built here give equal output for equal input.
    fx.tables.dropoutNoise = std::make_unique<sample>(0.1f);
    fx.tables.dropoutNoise->fillNoise(true, 3u);
    fx.tables.staticNoise = std::make_unique<sample_static>(4u);
    fx.tables.blockingSound = TableOf(BlockingTone());
    fx.tables.hopNoise = TableOf(HopPattern());
    // These are the same hum and hiss levels that FullStrengthChainInOrder rebuilds to predict the
    // chain's output sample for sample.
    fx.tables.SetHumAndHiss(BuildHumAndHiss(-5, -4));
}

ReceivedBlock Block(int radio, uint16_t client, int32_t att, std::vector<int16_t>& samples, uint64_t nowMs = 1000,
                    int32_t at = 0) {
    ReceivedBlock b;
    b.radio = radio;
    b.clientId = client;
    b.ownClientId = ME;
    b.attenuation = att;
    b.nowMs = nowMs;
    // The block points into the caller's vector, and ProcessReceivedVoice writes its result there
    // in place. The vector must therefore outlive the call.
    b.samples = samples.data() + at;
    b.count = std::min<int32_t>(BLOCK, static_cast<int32_t>(samples.size()) - at);
    return b;
}

// Runs a whole signal through the chain, block by block, for one talker.
std::vector<int16_t> RunTalker(RadioFx& fx, int radio, uint16_t client, int32_t att, std::vector<int16_t> signal,
                               const ReceiveSettings& settings) {
    // The signal is taken by value, processed in place and returned, so the caller's input stays
    // intact for comparison.
    for (int32_t at = 0; at < static_cast<int32_t>(signal.size()); at += BLOCK)
        fx.ProcessReceivedVoice(Block(radio, client, att, signal, 1000, at), settings);
    return signal;
}

TEST(ReceiveChain, OutOfReachIsSilentAndNotEntered) {
    struct Case {
        int32_t att;
        bool silent;
    };
    // -36 and below are out of reach; -35 is the weakest level still heard and entered as a
    // talker.
    const Case cases[] = {{-40, true}, {-36, true}, {-35, false}, {0, false}};
    for (const Case& c : cases) {
        RadioFx fx;
        MakeTables(fx);
        std::vector<int16_t> samples = Voice(BLOCK);
        fx.ProcessReceivedVoice(Block(1, ALICE, c.att, samples), ReceiveSettings{});
        // A peak of exactly zero means not even hiss or hum was added, so an out-of-reach block is
        // cleared rather than run through the chain.
        EXPECT_EQ(Peak(samples, 0, BLOCK) == 0, c.silent) << c.att;
        EXPECT_EQ(fx.talkers[1].IsTalking(ALICE), !c.silent) << c.att;
    }
}

TEST(ReceiveChain, FullStrengthChainInOrder) {
    RadioFx fx;
    MakeTables(fx);
    const std::vector<int16_t> voice = Voice(4800);
    const std::vector<int16_t> out = RunTalker(fx, 1, ALICE, 0, voice, ReceiveSettings{});

    // 0 dB, band-pass, -2 dB, band-stop, -2 dB, one curve, hiss, hum: no
    // static above -6 dB and no drop-outs at full strength.
    const RadioFilterDesign design = DesignRadioFilters();
    // This is fresh filter state, like a new RadioFx's, so the reference cascades run in step with
    // the chain block after block.
    RadioFilterState state;
    // These tables are built anew, so they start at position 0 just as the ones MakeTables gave
    // fx.
    HumAndHiss humAndHiss = BuildHumAndHiss(-5, -4);
    std::vector<int16_t> expected = voice;
    for (int32_t at = 0; at < 4800; at += BLOCK) {
        int16_t* b = expected.data() + at;
        RunCascade(design.bandPass, state.bandPass, b, BLOCK);
        ApplyGainDb(b, BLOCK, -2);
        RunCascade(design.notch, state.notch, b, BLOCK);
        ApplyGainDb(b, BLOCK, -2);
        // Level 0 gives a single curve, the "one curve" above. In ReferenceOverdrive, levels 0 to
        // 11 never recurse.
        Overdrive(0, b, BLOCK);
        humAndHiss.hissSample->mix(b, BLOCK, 0);
        humAndHiss.humSample->mix(b, BLOCK, 0);
    }
    EXPECT_EQ(out, expected);
}

TEST(ReceiveChain, TwoRemotesGiveTheBlockingToneUntilOneStops) {
    RadioFx fx;
    MakeTables(fx);
    const ReceiveSettings settings;
    std::vector<int16_t> silence(BLOCK, 0);
    fx.ProcessReceivedVoice(Block(1, ALICE, 0, silence), settings);
    EXPECT_EQ(fx.tables.blockingSound->position, 0);  // one talker: voice
    // The silent block was processed in place, so its RMS is the hiss-and-hum floor the later
    // checks compare against.
    const double quiet = Rms(silence, 0, BLOCK);      // hiss and hum alone

    for (int i = 1; i <= 3; ++i) {
        std::vector<int16_t> samples(BLOCK, 0);
        // The blocks alternate Bob, Alice, Bob. With both on radio 1 each block gets the tone, and
        // the position advancing by BLOCK shows the table resumes where it stopped.
        fx.ProcessReceivedVoice(Block(1, i % 2 ? BOB : ALICE, 0, samples), settings);
        EXPECT_EQ(fx.tables.blockingSound->position, i * BLOCK);  // continues from block to block
        EXPECT_GT(Rms(samples, 0, BLOCK), 20 * quiet);
    }
    // On UHF nobody talks: a block there is voice.
    std::vector<int16_t> uhf(BLOCK, 0);
    // Radio 0 has its own talker list, so Alice alone there is no collision and the tone does not
    // advance.
    fx.ProcessReceivedVoice(Block(0, ALICE, 0, uhf), settings);
    EXPECT_EQ(fx.tables.blockingSound->position, 3 * BLOCK);

    // Bob stops: Alice's (silent) voice returns once the filters' ringing
    // from the tone has died away.
    EXPECT_EQ(fx.talkers[1].RemoveTalker(BOB), 1);
    std::vector<int16_t> samples(BLOCK, 0);
    // Five blocks, 50 ms, let the filter ringing decay. Only the last block is measured against
    // 1.5 times the floor.
    for (int i = 0; i < 5; ++i) {
        std::fill(samples.begin(), samples.end(), int16_t{0});
        fx.ProcessReceivedVoice(Block(1, ALICE, 0, samples), settings);
    }
    EXPECT_EQ(fx.tables.blockingSound->position, 3 * BLOCK);
    EXPECT_LT(Rms(samples, 0, BLOCK), 1.5 * quiet);
}

// Collisions count only talkers heard lately: one whose stop was lost, who
// has not been heard yet or who went out of reach is no second station.
TEST(ReceiveChain, OnlyTalkersHeardLatelyCollide) {
    struct Step {
        uint16_t client;
        int32_t att;
        uint64_t ms;
        bool startEvent;  // entered by its start, no block yet
    };
    struct Case {
        const char* name;
        std::vector<Step> before;  // then a block of BOB at 2000 ms
        bool tone;
        std::vector<uint16_t> silentLeft;
        bool aliceTalking;
    };
    // Bob's block comes at 2000 ms. Alice heard 400 ms earlier still collides; heard 500 ms
    // earlier she is dropped and reported silent. A start 100 ms back is kept, while one 600 ms
    // back with no block is dropped.
    const Case cases[] = {
        {"Alice heard just before", {{ALICE, 0, 1600, false}}, true, {}, true},
        {"Alice's stop lost", {{ALICE, 0, 1500, false}}, false, {ALICE}, false},
        {"Alice started, not yet heard", {{ALICE, 0, 1900, true}}, false, {}, true},
        {"Alice started but never heard", {{ALICE, 0, 1400, true}}, false, {ALICE}, false},
        {"Alice went out of reach", {{ALICE, 0, 1900, false}, {ALICE, -40, 1910, false}}, false, {}, false},
        {"the player's own entry stays", {{ME, 0, 100, true}, {ALICE, 0, 1990, false}}, false, {}, true},
    };
    for (const Case& c : cases) {
        RadioFx fx;
        MakeTables(fx);
        for (const Step& step : c.before) {
            if (step.startEvent) {
                fx.talkers[1].AddTalker(step.client, step.ms);
                continue;
            }
            std::vector<int16_t> samples = Voice(BLOCK);
            const TalkersLeft left = fx.ProcessReceivedVoice(Block(1, step.client, step.att, samples, step.ms), {});
            EXPECT_EQ(left.outOfReach, step.att == -40) << c.name;
        }
        // Any advance of the blocking table's position during Bob's block means the tone was mixed
        // in.
        const int toneAt = fx.tables.blockingSound->position;
        std::vector<int16_t> samples = Voice(BLOCK);
        const TalkersLeft left = fx.ProcessReceivedVoice(Block(1, BOB, 0, samples, 2000), {});
        EXPECT_EQ(fx.tables.blockingSound->position != toneAt, c.tone) << c.name;
        // The silent ids are compared as a vector, so their order counts too.
        EXPECT_EQ(std::vector<uint16_t>(left.silent, left.silent + left.silentCount), c.silentLeft) << c.name;
        EXPECT_EQ(fx.talkers[1].IsTalking(ALICE), c.aliceTalking) << c.name;
        EXPECT_TRUE(fx.talkers[1].IsTalking(BOB)) << c.name;
    }
}

TEST(ReceiveChain, TransmittingPlayerHearsSilenceOrBlockingTone) {
    enum Heard { Silence, RawTone, VoiceUnchanged };
    struct Case {
        const char* name;
        bool selfBlock, remoteFirst, blockingTable;
        Heard heard;
    };
    // Only a remote that started first, with selfBlock set, yields the tone. It is copied raw,
    // equal to the table's first BLOCK values with no filtering. An empty blocking table leaves
    // the voice entirely unprocessed despite -10 attenuation.
    const Case cases[] = {
        {"remote first, selfblock", true, true, true, RawTone},
        {"remote first", false, true, true, Silence},
        {"player first, selfblock", true, false, true, Silence},
        {"player first", false, false, true, Silence},
        {"remote first, selfblock, no tone file", true, true, false, VoiceUnchanged},
    };
    for (const Case& c : cases) {
        RadioFx fx;
        MakeTables(fx);
        if (!c.blockingTable)
            fx.tables.blockingSound = std::make_unique<sample>(0.5f);  // as from a missing file
        // The start times 100 and 200 decide who counts as first.
        fx.talkers[0].AddTalker(c.remoteFirst ? ALICE : ME, 100);
        fx.talkers[0].AddTalker(c.remoteFirst ? ME : ALICE, 200);
        ReceiveSettings settings;
        settings.selfBlock = c.selfBlock;
        const std::vector<int16_t> voice = Voice(BLOCK);
        std::vector<int16_t> samples = voice;
        fx.ProcessReceivedVoice(Block(0, ALICE, -10, samples, 300), settings);
        switch (c.heard) {
        case Silence:
            EXPECT_EQ(Peak(samples, 0, BLOCK), 0) << c.name;
            break;
        case RawTone:
            EXPECT_EQ(samples, std::vector<int16_t>(BlockingTone().begin(), BlockingTone().begin() + BLOCK))
                << c.name;
            break;
        case VoiceUnchanged:
            EXPECT_EQ(samples, voice) << c.name;
            break;
        }
    }
}

TEST(ReceiveChain, HoppingNoiseOnUhfOnly) {
    ReceiveSettings hopping;
    hopping.hoppingNoise = true;
    hopping.noEffects = true;  // no random drop-outs between the two runs
    ReceiveSettings plain = hopping;
    plain.hoppingNoise = false;
    // Every radio index is tried, and the output must differ only on FX_UHF.
    for (int radio = 0; radio < FX_RADIO_COUNT; ++radio) {
        RadioFx withHop, without;
        MakeTables(withHop);
        MakeTables(without);
        const std::vector<int16_t> a = RunTalker(withHop, radio, ALICE, -5, Voice(4800), hopping);
        const std::vector<int16_t> b = RunTalker(without, radio, ALICE, -5, Voice(4800), plain);
        EXPECT_EQ(a != b, radio == FX_UHF) << radio;
    }
}

TEST(ReceiveChain, TablesNotYetMadeAreSkipped) {
    RadioFx fx;  // no tables at all
    ReceiveSettings all;
    all.loudness = all.hoppingNoise = all.selfBlock = true;
    all.fuzzCount = 15;
    // Blocks run at the default 1000 ms.
    fx.talkers[0].AddTalker(BOB, 10);  // a collision, without a blocking tone
    const std::vector<int16_t> voice = Voice(4800);
    const std::vector<int16_t> out = RunTalker(fx, 0, ALICE, 0, voice, all);

    const RadioFilterDesign design = DesignRadioFilters();
    RadioFilterState state;
    std::vector<int16_t> expected = voice;
    // Loudness puts Compress and Normalize ahead of the band-pass. No table mix appears, and the
    // expected overdrive level is 150 where the default settings gave 0.
    for (int32_t at = 0; at < 4800; at += BLOCK) {
        int16_t* b = expected.data() + at;
        Compress(b, BLOCK);
        Normalize(b, BLOCK);
        RunCascade(design.bandPass, state.bandPass, b, BLOCK);
        ApplyGainDb(b, BLOCK, -2);
        RunCascade(design.notch, state.notch, b, BLOCK);
        ApplyGainDb(b, BLOCK, -2);
        Overdrive(150, b, BLOCK);
    }
    EXPECT_EQ(out, expected);
}

TEST(ReceiveChain, LoudnessRaisesQuietVoice) {
    ReceiveSettings loud;
    loud.loudness = true;
    RadioFx a, b;
    MakeTables(a);
    MakeTables(b);
    const std::vector<int16_t> plain = RunTalker(a, 1, ALICE, 0, Voice(9600, 1500), ReceiveSettings{});
    const std::vector<int16_t> raised = RunTalker(b, 1, ALICE, 0, Voice(9600, 1500), loud);
    // More than 6 dB means the loud run's RMS is above twice the plain one for a voice peaking at
    // 1500.
    EXPECT_GT(20 * std::log10(Rms(raised, 0, 9600) / Rms(plain, 0, 9600)), 6.0);
}

TEST(ReceiveChain, BadRadioOrEmptyBlockIsUntouched) {
    RadioFx fx;
    MakeTables(fx);
    // Both radio indexes are rejected and leave the block untouched.
    for (int radio : {-1, 3}) {
        std::vector<int16_t> samples = Voice(BLOCK);
        const std::vector<int16_t> before = samples;
        fx.ProcessReceivedVoice(Block(radio, ALICE, 0, samples), ReceiveSettings{});
        EXPECT_EQ(samples, before);
    }
    std::vector<int16_t> none(1, 5);
    ReceivedBlock empty = Block(0, ALICE, -40, none);
    // A zero count at -40 changes no sample and enters no talker on radio 0.
    empty.count = 0;
    fx.ProcessReceivedVoice(empty, ReceiveSettings{});
    EXPECT_EQ(none[0], 5);
    EXPECT_EQ(fx.talkers[0].Count(), 0);
}

// From the simulator's figures to the sound: a talker on VHF 40 nm away is
// heard band-limited, quieter and with static; at 80 nm not at all.
int32_t VhfAttenuation(float nm) {
    AttenuationQuery q;
    q.nameKnown = q.peerFound = true;
    // Range is nautical miles times feet per nautical mile. Both stations are at 1000 ft, and the
    // peer has line of sight.
    q.peer = {1000, nm * 6076.12f, PEER_HAS_LOS | PEER_IS_AIRCRAFT};
    q.own = {1000, 0, PEER_IS_AIRCRAFT};
    // Radio 1 is the VHF radio, matching DistantTalkerOnVhf's runs on radio 1.
    q.radio = 1;
    return CalculateAttenuation(q, VhfModel(), UhfModel()).att;
}

TEST(ReceiveChain, DistantTalkerOnVhf) {
    const int32_t near = VhfAttenuation(5), far = VhfAttenuation(40), gone = VhfAttenuation(80);
    // ASSERT stops the test at once, since every later expectation assumes these three
    // attenuations.
    ASSERT_EQ(near, 0);
    ASSERT_EQ(far, -23);
    ASSERT_EQ(gone, -40);
    ReceiveSettings clean;
    clean.noEffects = true;
    // n is one second of samples; ToneAmplitude reads only the second half, after the filters have
    // settled.
    const int32_t n = 48000;
    auto run = [&](int32_t att, const ReceiveSettings& s, std::vector<int16_t> voice) {
        RadioFx fx;
        MakeTables(fx);
        return RunTalker(fx, 1, ALICE, att, std::move(voice), s);
    };
    // Band-limited: what is left of a 150 Hz voice lies over 30 dB below
    // what is left of a 1500 Hz one.
    const double low = ToneAmplitude(run(near, clean, Tone(150, 9000, n)), 150, n / 2, n);
    const double mid = ToneAmplitude(run(near, clean, Tone(1500, 9000, n)), 1500, n / 2, n);
    EXPECT_LT(20 * std::log10(low / mid), -30.0);
    // Quieter: -8 dB before the filters, less after the overdrive curve.
    const double nearRms = Rms(run(near, clean, Voice(n)), 0, n);
    const double farRms = Rms(run(far, clean, Voice(n)), 0, n);
    // The -23 attenuation lands between -4 and -8.5 dB in RMS on clean runs.
    EXPECT_LT(20 * std::log10(farRms / nearRms), -4.0);
    EXPECT_GT(20 * std::log10(farRms / nearRms), -8.5);
    // With static (and drop-outs): far from the clean rendering.
    const std::vector<int16_t> noisy = run(far, ReceiveSettings{}, Voice(n));
    const std::vector<int16_t> cleanFar = run(far, clean, Voice(n));
    double difference = 0;
    for (int32_t i = 0; i < n; ++i)
        difference += std::pow(noisy[i] - cleanFar[i], 2.0);
    // The RMS difference must exceed 20% of the far voice's RMS.
    EXPECT_GT(std::sqrt(difference / n), 0.2 * farRms);
    // Out of reach: nothing.
    const std::vector<int16_t> silent = run(gone, ReceiveSettings{}, Voice(n));
    EXPECT_EQ(Peak(silent, 0, n), 0);
}

}  // namespace
