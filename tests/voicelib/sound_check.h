#pragma once
// Sound for the voice tests: tones and clicks to capture, WAV files to hand
// the file sound mode, and measures of what came out.

#include <cstdint>
#include <string>
#include <vector>

namespace soundcheck {

constexpr int kRate = 48000;

std::vector<int16_t> tone(double hertz, double seconds, int16_t amplitude);
// Writes 16-bit mono PCM at rate (channels copies of each sample).
void writeWav(const std::string& path, const std::vector<int16_t>& samples, int rate = kRate, int channels = 1);
// The samples of a 16-bit mono 48 kHz file (as many as its header counts);
// empty when it cannot be read.
std::vector<int16_t> readWav(const std::string& path);
// The channels of a 16-bit 48 kHz file as its header gives them (0 when it
// cannot be read).
int wavChannels(const std::string& path);
// The two channels of a 16-bit stereo 48 kHz file; false for any other file.
bool readStereoWav(const std::string& path, std::vector<int16_t>& left, std::vector<int16_t>& right);

double rms(const std::vector<int16_t>& samples, std::size_t from, std::size_t count);
// The amplitude of the `hertz` component (Goertzel): a full sine of
// amplitude A whose whole periods fill the span gives A.
double toneLevel(const std::vector<int16_t>& samples, std::size_t from, std::size_t count, double hertz);
// The strongest frequency between 100 Hz and 4 kHz, to about 10 Hz.
double dominantFrequency(const std::vector<int16_t>& samples, std::size_t from, std::size_t count);
// Runs of 10 ms blocks whose level is above threshold, in order: first
// block and count. Quiet gaps of at most `bridge` blocks stay inside a run,
// so that a late packet on a busy machine does not split one transmission.
// Runs shorter than `least` blocks (clicks, cues) are left out.
struct Run {
    std::size_t first = 0;
    std::size_t blocks = 0;
};
std::vector<Run> loudRuns(const std::vector<int16_t>& samples, double threshold, std::size_t bridge = 0,
                          std::size_t least = 1);
// The median level of the run's 10 ms blocks, its first and last `edge` left out.
double medianBlockLevel(const std::vector<int16_t>& samples, const Run& run, std::size_t edge);
// The longest run.
Run loudestRun(const std::vector<int16_t>& samples, double threshold, std::size_t bridge = 0);

// Levels in dB of full scale over 10 ms blocks: of active speech (the
// blocks within 20 dB of the loudest twentieth), and of the pauses (the
// quietest tenth).
double activeLevelDb(const std::vector<int16_t>& samples, std::size_t from, std::size_t count);
double pauseLevelDb(const std::vector<int16_t>& samples, std::size_t from, std::size_t count);
// text spoken by espeak-ng, at 48 kHz; empty when it cannot be made.
std::vector<int16_t> spoken(const std::string& text);

// 10 ms clicks (a 1 kHz burst under a Hann window, peak `amplitude`) every
// `period` samples, digital silence between: `seconds` of it.
std::vector<int16_t> clickTrain(double seconds, int period, int16_t amplitude);
// The 20 ms windows (their indices) that thump, as a headset cracks: clipped
// for 2 ms in a row, or, when audible at all, with most of their energy
// below 40 Hz.
std::vector<std::size_t> thumpWindows(const std::vector<int16_t>& samples);

// A fresh temporary folder (removed by the caller's fixture if wanted).
std::string makeTempFolder(const char* prefix);

}  // namespace soundcheck
