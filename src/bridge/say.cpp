#include "say.h"

#include <cstdio>

namespace bridge {

void Say(const std::string& line) {
    std::printf("zelm-bridge: %s\n", line.c_str());
    std::fflush(stdout);  // a pipe, as often as not: nothing may wait in a buffer
}

void Complain(const std::string& line) {
    std::fprintf(stderr, "zelm-bridge: %s\n", line.c_str());
}

}  // namespace bridge
