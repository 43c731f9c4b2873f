/*
 * Reads the client's status word by opening the status area anew on each call, and renders it as
 * eight hex digits followed by the names of the known flag bits it has set.
 */
#include "status_word.h"

#include "platform/shared_memory.h"
#include "simlink/control_area.h"

#include <cstdio>

bool ReadStatusWord(uint32_t& word) {
    platform::SharedMemory status;
    if (status.OpenExisting(simlink::STATUS_AREA_NAME, sizeof(simlink::RadioClientStatus)) !=
        platform::SharedMemory::Result::Ok)
        return false;
    // Only the area's first 32-bit word is read, as a single atomic load.
    word = __atomic_load_n(static_cast<const uint32_t*>(status.data()), __ATOMIC_RELAXED);
    return true;
}

std::string StatusLine(bool present, uint32_t word) {
    if (!present)
        return "status absent";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", word);
    std::string line = std::string("status ") + hex;
    static const struct {
        uint32_t bit;
        const char* name;
    } kBits[] = {{simlink::ClientActive, "ClientActive"},
                 {simlink::Connected, "Connected"},
                 {simlink::ConnectFailed, "ConnectFailed"}};
    // Bits with no entry here show only in the hex value.
    for (const auto& bit : kBits)
        if (word & bit.bit)
            line += std::string(" ") + bit.name;
    return line;
}
