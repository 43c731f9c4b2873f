#pragma once
// The bridge's own lines, one per change, on standard output.

#include <string>

namespace bridge {

void Say(const std::string& line);
void Complain(const std::string& line);  // standard error

}  // namespace bridge
