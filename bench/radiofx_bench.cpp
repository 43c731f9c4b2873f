// Cost of the received-voice chain per talker, in 10 ms blocks: with every
// effect on ("loudness", "quick", fuzz 15, static and drop-outs at -20 dB),
// and with the default settings at full strength.
// Time is the thread's processor time, so that other work on a busy machine
// does not count against the chain; and since a busy machine still slows the
// processor's caches and shared core, the run is cut into rounds of half a
// second of voice, and the best round and the median round are both shown.
// Not a test. Run by hand: bench/zelm_radiofx_bench [seconds per run]
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "radiofx/radio_fx.h"

namespace {

constexpr int32_t BLOCK = 480;
constexpr double REAL_TIME = 48000.0;

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void Measure(const char* name, const ReceiveSettings& settings, int32_t attenuation, double seconds) {
    RadioFx fx;
    fx.tables.MakeStartTables(ZELM_ASSETS_DIR "/" + std::string(BLOCKING_SOUND_FILE),
                              ZELM_ASSETS_DIR "/" + std::string(HOP_NOISE_FILE));
    fx.tables.SetHumAndHiss(BuildHumAndHiss(-5, -4));
    if (fx.tables.hopNoise->length == 0)
        std::printf("warning: %s not found; hopping noise is not mixed\n", HOP_NOISE_FILE);

    // A second of voice-like sound, played again and again.
    std::vector<int16_t> voice(48000);
    for (size_t i = 0; i < voice.size(); ++i) {
        const double t = i / REAL_TIME;
        voice[i] = static_cast<int16_t>(6000 * (std::sin(2 * M_PI * 400 * t) + 0.5 * std::sin(2 * M_PI * 1500 * t)) *
                                        (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t)));
    }
    std::vector<int16_t> block(BLOCK);
    ReceivedBlock b;
    b.radio = FX_UHF;
    b.clientId = 20;
    b.ownClientId = 1;
    b.attenuation = attenuation;
    b.samples = block.data();
    b.count = BLOCK;

    constexpr int ROUND = 50;  // blocks
    std::vector<double> rounds;
    const double start = ThreadSeconds();
    size_t at = 0;
    while (ThreadSeconds() - start < seconds) {
        const double roundStart = ThreadSeconds();
        for (int i = 0; i < ROUND; ++i) {
            std::copy(voice.begin() + at, voice.begin() + at + BLOCK, block.begin());
            at = (at + BLOCK) % voice.size();
            fx.ProcessReceivedVoice(b, settings);
        }
        rounds.push_back((ThreadSeconds() - roundStart) / ROUND);
    }
    std::sort(rounds.begin(), rounds.end());
    const double best = rounds.front(), median = rounds[rounds.size() / 2];
    const double blockSeconds = BLOCK / REAL_TIME;
    std::printf("%s: best %.0f x real time (%.2f us per 10 ms block), median %.0f x (%.2f us)\n", name,
                blockSeconds / best, best * 1e6, blockSeconds / median, median * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    ReceiveSettings all;
    all.loudness = all.hoppingNoise = true;
    all.fuzzCount = 15;
    Measure("every effect, fuzz 15, -20 dB", all, -20, seconds);
    Measure("default settings, 0 dB", ReceiveSettings{}, 0, seconds);
    return 0;
}
