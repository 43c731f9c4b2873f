#pragma once
// Why a radio's connection ended or could not be made, as the player reads
// it, and whether waiting can mend it.

#include <string>

// The connect wait ran out without an answer (not a library code).
constexpr unsigned CONNECT_TIMED_OUT = 1;
// The known-servers file cannot be trusted, so no certificate can be checked.
constexpr unsigned KNOWN_SERVERS_UNUSABLE = 2;

struct ConnectionEnd {
    std::string text;     // "Refused: wrong code word"
    bool healsByWaiting;  // false: retrying the same login cannot help
};

ConnectionEnd DescribeConnectionEnd(unsigned error);
