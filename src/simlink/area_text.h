#pragma once
// Text fields of the control area.

#include <algorithm>
#include <cstring>
#include <string>

namespace simlink {

// Read up to the field's NUL, or to its end when the simulator left no NUL;
// never beyond.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Written as a simulator may write it: cut to the field, and without a NUL
// when it fills the field exactly. For the simulator stand-in and tests.
template <size_t N>
void SetFieldText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

}  // namespace simlink
