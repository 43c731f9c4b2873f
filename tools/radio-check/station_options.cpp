/*
 * Fills StationOptions from the environment first and then from the command line, so a --word
 * argument overrides a code word taken from ZELM_CODE_WORD; anything it cannot use ends parsing
 * with a message in error.
 */
#include "station_options.h"

#include <cstdlib>

const char* const kStationUsage =
    "usage: radio-check [--host 127.0.0.1] [--port 9987] [--word W] [--prefix P] [--log FILE]\n"
    "Sits on frequency 300000 on ports PORT, PORT+1 and PORT+2 and plays every\n"
    "transmission heard there back once, half a second after it ends. The code\n"
    "word may also be given in the environment variable ZELM_CODE_WORD.\n";

bool ParseStationOptions(int argc, char** argv, StationOptions& options, std::string& error) {
    if (const char* word = std::getenv("ZELM_CODE_WORD")) options.word = word;
    // Options come strictly as name and value pairs, so i steps by two; a last name with no value
    // after it fails instead of reading past argv.
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        const char* value = argv[i + 1];
        if (name == "--host") {
            options.host = value;
        } else if (name == "--word") {
            options.word = value;
        } else if (name == "--prefix") {
            options.prefix = value;
        } else if (name == "--log") {
            options.logPath = value;
        } else if (name == "--port") {
            char* end = nullptr;
            const unsigned long port = std::strtoul(value, &end, 10);
            // Rejects an empty value, trailing characters as in "99x", and ports outside 1..65533;
            // the upper bound leaves room for PORT+2, so 65533 yields ports 65533, 65534 and
            // 65535.
            if (!*value || *end || port < 1 || port > 65533) {
                error = "--port must be 1..65533";
                return false;
            }
            options.port = static_cast<unsigned>(port);
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    if (options.host.empty()) {
        error = "--host must not be empty";
        return false;
    }
    return true;
}
