/*
 * Makes test sounds (tones, Hann-windowed click trains and synthesized speech), writes and reads
 * 16-bit PCM WAV files with a 44-byte header, and measures what was played. Measures include RMS
 * and power per 480-sample block, single-frequency levels by Goertzel, loud runs, active and pause
 * levels, and thump windows. The readers accept only files at kRate with the expected channel
 * count. Anything shorter than a header, or otherwise different, gives an empty result or false.
 * loudestRun and medianBlockLevel work on the runs that loudRuns finds from block RMS.
 */
#include "sound_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace soundcheck {

namespace {

// Writes the value little-endian, low byte first, taking the given number of bytes.
void put(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
}

// Reads little-endian by going from the highest byte down and shifting each one in; the callers
// check that the file is at least a header long.
uint32_t get(const std::vector<uint8_t>& data, std::size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | data[at + static_cast<std::size_t>(i)];
    return value;
}

}  // namespace

std::vector<int16_t> tone(double hertz, double seconds, int16_t amplitude) {
    // The count truncates seconds times kRate; sample i is amplitude times sin(2 pi hertz i /
    // kRate).
    std::vector<int16_t> samples(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hertz * static_cast<double>(i) / kRate));
    }
    return samples;
}

void writeWav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels) {
    std::ofstream out(path, std::ios::binary);
    // Each mono sample is written to every channel, so with two channels both ears are equal.
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2 * static_cast<std::size_t>(channels));
    out.write("RIFF", 4);
    // The RIFF size is 36 header bytes after this field plus the data; the byte rate and block
    // align follow from 2 bytes per sample per channel.
    put(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, static_cast<uint32_t>(channels), 2);
    put(out, static_cast<uint32_t>(rate), 4);
    put(out, static_cast<uint32_t>(rate * 2 * channels), 4);
    put(out, static_cast<uint32_t>(2 * channels), 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, dataBytes, 4);
    for (const int16_t sample : samples) {
        for (int c = 0; c < channels; ++c) put(out, static_cast<uint16_t>(sample), 2);
    }
}

std::vector<int16_t> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    // Only mono files at kRate are read; anything else gives no samples.
    if (data.size() < 44 || get(data, 24, 4) != kRate || get(data, 22, 2) != 1) return samples;
    // The data size comes from the header but is capped at what the file holds, so a header that
    // has not been rewritten yet cannot lead past the end. An odd last byte is dropped.
    const std::size_t count = std::min<std::size_t>(get(data, 40, 4), data.size() - 44) / 2;
    samples.resize(count);
    // Casting the 16-bit value back to int16 restores the sign.
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(get(data, 44 + 2 * i, 2));
    return samples;
}

int wavChannels(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> header(44);
    // Gives the channel count from the header, or 0 when the file is shorter than a header or not
    // at kRate.
    if (!in.read(reinterpret_cast<char*>(header.data()), 44) || get(header, 24, 4) != kRate) return 0;
    return static_cast<int>(get(header, 22, 2));
}

bool readStereoWav(const std::string& path, std::vector<int16_t>& left, std::vector<int16_t>& right) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 44 || get(data, 24, 4) != kRate || get(data, 22, 2) != 2) return false;
    // Frames are four bytes, with left at offset 0 and right at offset 2.
    const std::size_t frames = std::min<std::size_t>(get(data, 40, 4), data.size() - 44) / 4;
    left.resize(frames);
    right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = static_cast<int16_t>(get(data, 44 + 4 * i, 2));
        right[i] = static_cast<int16_t>(get(data, 46 + 4 * i, 2));
    }
    return true;
}

double rms(const std::vector<int16_t>& samples, std::size_t from, std::size_t count) {
    double sum = 0;
    std::size_t n = 0;
    // Samples past the end are skipped, and the mean is taken over those present; an empty range
    // gives 0.
    for (std::size_t i = from; i < from + count && i < samples.size(); ++i, ++n) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

double toneLevel(const std::vector<int16_t>& samples, std::size_t from, std::size_t count, double hertz) {
    // Goertzel: the power of one frequency.
    const double coefficient = 2 * std::cos(2 * M_PI * hertz / kRate);
    double s1 = 0;
    double s2 = 0;
    std::size_t n = 0;
    for (std::size_t i = from; i < from + count && i < samples.size(); ++i, ++n) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A negative power from rounding is clamped to 0. Scaling by 2/n makes a pure sine at this
    // frequency read about its amplitude.
    return n ? 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n) : 0;
}

double dominantFrequency(const std::vector<int16_t>& samples, std::size_t from, std::size_t count) {
    double best = 0;
    double bestLevel = -1;
    // Tries 100 to 4000 Hz in 10 Hz steps; on a tie, the strict comparison keeps the lower
    // frequency.
    for (double hertz = 100; hertz <= 4000; hertz += 10) {
        const double level = toneLevel(samples, from, count, hertz);
        if (level > bestLevel) {
            bestLevel = level;
            best = hertz;
        }
    }
    return best;
}

// Groups loud 480-sample blocks into runs. A run survives up to bridge quiet blocks, and its
// length ends at its last loud block. Example with bridge 1: loud, quiet, loud gives one run of 3
// blocks. Loud, quiet, quiet closes the run at 1 block. Runs shorter than least are dropped.
std::vector<Run> loudRuns(const std::vector<int16_t>& samples, double threshold, std::size_t bridge,
                          std::size_t least) {
    std::vector<Run> runs;
    Run current;
    std::size_t quiet = 0;  // blocks since the current run was last loud
    // A partial block at the end is ignored.
    const std::size_t blocks = samples.size() / 480;
    for (std::size_t b = 0; b < blocks; ++b) {
        if (rms(samples, b * 480, 480) > threshold) {
            if (current.blocks == 0) current.first = b;
            current.blocks = b + 1 - current.first;
            quiet = 0;
        } else if (current.blocks > 0 && ++quiet > bridge) {
            if (current.blocks >= least) runs.push_back(current);
            current = Run{};
        }
    }
    // A run still open at the end is kept too; the blocks > 0 test stops a least of 0 from adding
    // an empty run.
    if (current.blocks >= least && current.blocks > 0) runs.push_back(current);
    return runs;
}

double medianBlockLevel(const std::vector<int16_t>& samples, const Run& run, std::size_t edge) {
    std::vector<double> levels;
    // Leaves out edge blocks at each end, so a run of 2*edge blocks or fewer gives 0.
    for (std::size_t b = run.first + edge; b + edge < run.first + run.blocks; ++b) {
        levels.push_back(rms(samples, b * 480, 480));
    }
    if (levels.empty()) return 0;
    // Moves the upper median to the middle index, e.g. index 2 of 4 levels.
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

Run loudestRun(const std::vector<int16_t>& samples, double threshold, std::size_t bridge) {
    Run best;
    for (const Run& run : loudRuns(samples, threshold, bridge)) {
        // The longest run wins and the earlier one stays on equal length; with no runs the result
        // has 0 blocks.
        if (run.blocks > best.blocks) best = run;
    }
    return best;
}

namespace {

// Mean power of each 10 ms block, in order.
std::vector<double> blockPowers(const std::vector<int16_t>& samples, std::size_t from, std::size_t count) {
    std::vector<double> powers;
    // Only whole blocks that lie inside both the range and the samples are counted.
    for (std::size_t at = from; at + 480 <= std::min(from + count, samples.size()); at += 480) {
        double sum = 0;
        for (std::size_t i = at; i < at + 480; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        powers.push_back(sum / 480);
    }
    return powers;
}

// Power relative to full scale squared, in dB; the 1e-20 keeps silence finite at -200 dB.
double toDb(double power) { return 10 * std::log10(power / (32768.0 * 32768.0) + 1e-20); }

}  // namespace

double activeLevelDb(const std::vector<int16_t>& samples, std::size_t from, std::size_t count) {
    std::vector<double> powers = blockPowers(samples, from, count);
    // With no whole block, the result is -200 dB.
    if (powers.empty()) return toDb(0);
    std::vector<double> sorted = powers;
    std::sort(sorted.begin(), sorted.end());
    // The floor is the 95th-percentile block power divided by 100, i.e. 20 dB below it. With 20
    // blocks the index is 19, the loudest block. Blocks under the floor count as pauses and are
    // left out.
    const double floor = sorted[sorted.size() * 95 / 100] / 100;
    double sum = 0;
    int active = 0;
    for (double power : powers) {
        if (power < floor) continue;
        sum += power;
        ++active;
    }
    return toDb(sum / active);
}

double pauseLevelDb(const std::vector<int16_t>& samples, std::size_t from, std::size_t count) {
    std::vector<double> powers = blockPowers(samples, from, count);
    std::sort(powers.begin(), powers.end());
    // Averages the quietest tenth of the blocks, at least one; with no blocks the sum stays 0,
    // giving -200 dB.
    const std::size_t quiet = std::max<std::size_t>(1, powers.size() / 10);
    double sum = 0;
    for (std::size_t i = 0; i < quiet && i < powers.size(); ++i) sum += powers[i];
    return toDb(sum / static_cast<double>(quiet));
}

std::vector<int16_t> spoken(const std::string& text) {
    const std::string folder = makeTempFolder("zelm-speech");
    const std::string made = folder + "/speech.wav", raw = folder + "/speech.raw";
    // Synthesizes the text with espeak-ng, then sox turns it into raw signed 16-bit little-endian
    // mono at 48000 Hz.
    const std::string command = "espeak-ng -w '" + made + "' '" + text + "' && sox '" + made +
                                "' -t raw -r 48000 -e signed -b 16 -c 1 -L '" + raw + "'";
    std::vector<int16_t> samples;
    // If either command fails there are no samples; the files and the folder are removed either
    // way.
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(raw, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        samples.resize(bytes.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                              static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        }
    }
    std::remove(made.c_str());
    std::remove(raw.c_str());
    rmdir(folder.c_str());
    return samples;
}

std::string makeTempFolder(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    // mkdtemp fills in the X's in place; on failure the result is an empty string.
    const char* made = mkdtemp(pattern.data());
    return made ? made : "";
}

std::vector<int16_t> clickTrain(double seconds, int period, int16_t amplitude) {
    // A click is a 10 ms burst of 1000 Hz under a Hann window, so it starts and ends at zero.
    // Clicks start every period samples, the samples between them stay zero, and a click that
    // would run past the end is left out.
    constexpr int kClick = kRate / 100;
    std::vector<int16_t> samples(static_cast<std::size_t>(seconds * kRate), 0);
    for (std::size_t start = 0; start + kClick <= samples.size(); start += static_cast<std::size_t>(period)) {
        for (int i = 0; i < kClick; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / kClick);
            samples[start + static_cast<std::size_t>(i)] =
                static_cast<int16_t>(amplitude * window * std::sin(2 * M_PI * 1000.0 * i / kRate));
        }
    }
    return samples;
}

namespace {

// A 40 Hz low-pass: a second-order Butterworth section, twice.
std::vector<double> lowPass40(const std::vector<int16_t>& samples) {
    // Bilinear-transform coefficients with Q of sqrt(0.5); running the section twice gives a
    // fourth-order fall-off.
    const double w = std::tan(M_PI * 40 / kRate), q = std::sqrt(0.5);
    const double norm = 1 / (1 + w / q + w * w);
    const double b0 = w * w * norm, b1 = 2 * b0, b2 = b0;
    const double a1 = 2 * (w * w - 1) * norm, a2 = (1 - w / q + w * w) * norm;
    std::vector<double> signal(samples.begin(), samples.end());
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass filters in place and starts from zero state.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& x : signal) {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            x = y;
        }
    }
    return signal;
}

}  // namespace

// Flags a 20 ms window in either of two cases: it holds a run of 2 ms or more at full scale, or it
// is audible (energy above an RMS of 100) with more than half its energy below 40 Hz. Returns
// window indices, so index times 20 gives milliseconds.
std::vector<std::size_t> thumpWindows(const std::vector<int16_t>& samples) {
    constexpr std::size_t kWindow = kRate / 50;  // 20 ms
    constexpr int kClipRun = kRate / 500;        // 2 ms
    constexpr double kAudible = kWindow * 100.0 * 100.0;  // an RMS of 100: -50 dBFS
    // The filter runs over the whole signal at once, so its state carries across window edges.
    const std::vector<double> low = lowPass40(samples);
    std::vector<std::size_t> thumps;
    for (std::size_t start = 0; start + kWindow <= samples.size(); start += kWindow) {
        int run = 0, longest = 0;
        double all = 0, below = 0;
        for (std::size_t i = start; i < start + kWindow; ++i) {
            // The absolute value of -32768 is 32768, so both rails count toward the run.
            run = std::abs(static_cast<int>(samples[i])) >= 32767 ? run + 1 : 0;
            longest = std::max(longest, run);
            all += static_cast<double>(samples[i]) * samples[i];
            below += low[i] * low[i];
        }
        if (longest >= kClipRun || (all > kAudible && below > all / 2)) thumps.push_back(start / kWindow);
    }
    return thumps;
}

}  // namespace soundcheck
