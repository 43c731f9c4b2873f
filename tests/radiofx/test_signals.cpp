/*
 * Builds test signals and measures them. Tone samples a sine at a fixed 48 kHz rate, and Rms, Peak
 * and ToneAmplitude read the half-open range [from, to) of such values. TableOf hands values to a
 * sample table at level 1 through setFromPcm with one channel.
 */
#include "test_signals.h"

#include <cmath>
#include <cstdlib>

std::vector<int16_t> Tone(double hz, double peak, int32_t count) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(std::lround(peak * std::sin(2 * M_PI * hz * i / 48000.0)));
    return out;
}

double Rms(const std::vector<int16_t>& values, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(values[i]) * values[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

int32_t Peak(const std::vector<int16_t>& values, size_t from, size_t to) {
    int32_t peak = 0;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::abs(static_cast<int32_t>(values[i])));
    return peak;
}

double ToneAmplitude(const std::vector<int16_t>& values, double hz, size_t from, size_t to) {
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i) {
        re += values[i] * std::cos(2 * M_PI * hz * i / 48000.0);
        im += values[i] * std::sin(2 * M_PI * hz * i / 48000.0);
    }
    // The factor 2 turns the bin's magnitude into a peak. Over whole periods, a sine of peak A
    // sums to A·N/2, so Tone(1000, 8000, 480), ten periods long, measures about 8000.
    return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

std::unique_ptr<sample> TableOf(const std::vector<int16_t>& values) {
    auto table = std::make_unique<sample>(1.0f);
    table->setFromPcm(values.data(), static_cast<int32_t>(values.size()), 1);
    return table;
}
