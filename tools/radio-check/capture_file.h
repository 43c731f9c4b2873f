#pragma once
// The file the port's capture device plays: a take framed by silence, as a
// 16-bit mono 48 kHz WAV file.

#include <cstddef>
#include <cstdint>
#include <string>

// Writes `lead` silent samples, the take, then `tail` silent samples.
// False when the file cannot be written.
bool WriteCaptureFile(const std::string& path, const int16_t* samples, std::size_t count, std::size_t lead,
                      std::size_t tail);
