#include "capture_file.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::vector<uint8_t> header(uint32_t dataBytes) {
    constexpr uint32_t kRate = 48000;
    std::vector<uint8_t> out;
    for (const char c : std::string("RIFF")) out.push_back(static_cast<uint8_t>(c));
    put32(out, 36 + dataBytes);
    for (const char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
    put32(out, 16);         // format chunk size
    put16(out, 1);          // PCM
    put16(out, 1);          // mono
    put32(out, kRate);
    put32(out, kRate * 2);  // bytes per second
    put16(out, 2);          // bytes per frame
    put16(out, 16);         // bits per sample
    for (const char c : std::string("data")) out.push_back(static_cast<uint8_t>(c));
    put32(out, dataBytes);
    return out;
}

}  // namespace

bool WriteCaptureFile(const std::string& path, const int16_t* samples, std::size_t count, std::size_t lead,
                      std::size_t tail) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    const std::vector<uint8_t> head = header(static_cast<uint32_t>((lead + count + tail) * sizeof(int16_t)));
    const std::vector<int16_t> lead_silence(lead), tail_silence(tail);
    // Samples are little-endian on every machine we build for.
    bool written = std::fwrite(head.data(), 1, head.size(), file.get()) == head.size() &&
                   std::fwrite(lead_silence.data(), sizeof(int16_t), lead, file.get()) == lead &&
                   std::fwrite(samples, sizeof(int16_t), count, file.get()) == count &&
                   std::fwrite(tail_silence.data(), sizeof(int16_t), tail, file.get()) == tail;
    return std::fclose(file.release()) == 0 && written;
}
