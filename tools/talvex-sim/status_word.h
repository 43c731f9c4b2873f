#pragma once
#include <cstdint>
#include <string>

// The client's status word, read afresh from its area; false when the client
// has not made the area.
bool ReadStatusWord(uint32_t& word);

// "status 0x00000003 ClientActive Connected", or "status absent".
std::string StatusLine(bool present, uint32_t word);
