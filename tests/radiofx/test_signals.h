#pragma once
// Signals and measurements shared by the radio sound simulation's tests.

#include <cstdint>
#include <memory>
#include <vector>

#include "radiofx/sample.h"

// `count` values of a sine of `hz` at 48 kHz with the given peak.
std::vector<int16_t> Tone(double hz, double peak, int32_t count);

// Root mean square of values [from, to).
double Rms(const std::vector<int16_t>& values, size_t from, size_t to);

// Largest magnitude of values [from, to).
int32_t Peak(const std::vector<int16_t>& values, size_t from, size_t to);

// Amplitude of the `hz` component of values [from, to) (a single-bin
// Fourier transform; the range should hold whole periods).
double ToneAmplitude(const std::vector<int16_t>& values, double hz, size_t from, size_t to);

// A table holding exactly `values` (level 1).
std::unique_ptr<sample> TableOf(const std::vector<int16_t>& values);
