#pragma once
// Text fields of the control area: read up to their NUL, or to the field's
// end when the simulator left no NUL, never beyond.

#include <cstring>
#include <string>

namespace simlink {

template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace simlink
