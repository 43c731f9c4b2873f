/*
 * Runs one received block through its radio's talker bookkeeping and then the effect chain, in
 * place. Talkers and filter state are kept per radio index, while one drop-out generator serves
 * all radios. Each early return skips the later stages, so the filter state is left untouched for
 * that block.
 */
#include "radiofx/radio_fx.h"

#include <algorithm>

#include "radiofx/buffer_ops.h"

namespace {

// Below this attenuation a talker is out of reach (in practice the -40).
constexpr int32_t OUT_OF_REACH_DB = -35;

void Silence(int16_t* samples, int32_t count) {
    std::fill(samples, samples + count, int16_t{0});
}

void MixIfPresent(sample* table, const ReceivedBlock& block) {
    if (table)
        table->mix(block.samples, block.count, block.attenuation);
}

}  // namespace

RadioFx::RadioFx() : filterDesign(DesignRadioFilters()) {}

void RadioFx::DesignFilters() {
    filterDesign = DesignRadioFilters();
}

TalkersLeft RadioFx::ProcessReceivedVoice(const ReceivedBlock& block, const ReceiveSettings& settings) {
    TalkersLeft left;
    // An invalid radio or an empty block returns before the silent talkers are even expired.
    if (block.radio < 0 || block.radio >= FX_RADIO_COUNT || block.count <= 0)
        return left;
    int16_t* samples = block.samples;
    const int32_t count = block.count;
    const int32_t att = block.attenuation;
    TalkersMap& radioTalkers = talkers[block.radio];
    // A talker whose stop never came must not make every later one a collision.
    left.silentCount = radioTalkers.ExpireSilent(block.nowMs, block.ownClientId, block.clientId, left.silent);
    if (att < OUT_OF_REACH_DB) {
        Silence(samples, count);
        // outOfReach is set only when RemoveTalker returns exactly 1.
        left.outOfReach = radioTalkers.RemoveTalker(block.clientId) == 1;
        return left;
    }
    radioTalkers.Heard(block.clientId, block.nowMs);

    if (radioTalkers.IsTalking(block.ownClientId)) {
        // The player is transmitting on this radio: a real radio hears nothing.
        if (settings.selfBlock && radioTalkers.EarlierTalkerExists(block.ownClientId)) {
            // When the tone exists it replaces the voice, and the block returns before any effect
            // is applied.
            if (tables.blockingSound)
                tables.blockingSound->copyTo(samples, count);
            return left;
        }
        Silence(samples, count);
        return left;
    }
    // Two remotes heard at once: the blocking tone goes through the chain like voice.
    if (radioTalkers.HeardCount() >= 2 && tables.blockingSound)
        tables.blockingSound->copyTo(samples, count);

    if (settings.loudness) {
        Compress(samples, count);
        Normalize(samples, count);
    }
    if (!settings.noEffects) {
        MixIfPresent(tables.staticNoise.get(), block);
        // The generator advances only while effects are on, and the drop-out noise is mixed over
        // the silenced block.
        if (dropouts.Step(att)) {
            Silence(samples, count);
            MixIfPresent(tables.dropoutNoise.get(), block);
        }
    }
    // At -15 dB or louder no gain is applied, and -30 gives -15 dB. Since att is at least -35
    // here, the cut never exceeds 20 dB.
    ApplyGainDb(samples, count, static_cast<float>(std::min(att + 15, 0)));
    RadioFilterState& state = filterState[block.radio];
    RunCascade(filterDesign.bandPass, state.bandPass, samples, count);
    ApplyGainDb(samples, count, -2.0f);
    RunCascade(filterDesign.notch, state.notch, samples, count);
    ApplyGainDb(samples, count, -2.0f);
    // Signal and fuzz add up. For example, att -20 with fuzz 3 gives level 10, which is one curve
    // application; att 0 with fuzz 15 gives 150, which is fifteen.
    Overdrive(att + 10 * settings.fuzzCount, samples, count);
    MixIfPresent(tables.hissSample.get(), block);
    MixIfPresent(tables.humSample.get(), block);
    if (settings.hoppingNoise && block.radio == FX_UHF)
        MixIfPresent(tables.hopNoise.get(), block);
    return left;
}
