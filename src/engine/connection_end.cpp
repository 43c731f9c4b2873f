/*
 * Turns the code a connection ended with, whether from the voice library or one of the two local
 * codes, into the words the player reads and whether retrying the same login later may succeed.
 */
#include "engine/connection_end.h"

#include "voicelib/voice_lib.h"

ConnectionEnd DescribeConnectionEnd(unsigned error) {
    switch (error) {
    case VOICE_ERR_WRONG_PASSWORD: return {"Refused: wrong code word", false};
    case VOICE_ERR_NAME_IN_USE: return {"Refused: name in use", true};
    case VOICE_ERR_INVALID_NAME: return {"Refused: invalid name", false};
    case VOICE_ERR_SERVER_FULL: return {"Refused: server full", true};
    case VOICE_ERR_WRONG_VERSION: return {"Refused: wrong version", false};
    case VOICE_ERR_REJECTED: return {"Refused by the server", false};
    case VOICE_ERR_REMOVED: return {"Refused: kicked or banned", false};
    case VOICE_ERR_SERVER_CHANGED: return {"Refused: the server's identity changed", false};
    case VOICE_ERR_TLS_FAILED: return {"Refused: secure connection failed", true};
    case VOICE_ERR_CANNOT_CONNECT: return {"Server unreachable", true};
    case KNOWN_SERVERS_UNUSABLE: return {"Refused: the known-servers file is unusable", false};
    case CONNECT_TIMED_OUT: return {"No answer from the server", true};
    case VOICE_ERR_PROTOCOL: return {"Connection lost: bad data from the server", true};
    // Any code not listed, a plain loss among them, reads as a lost connection that waiting may
    // mend.
    default: return {"Connection lost", true};
    }
}
