/*
 * Maps each result code to a fixed English text through one table that is searched linearly. The
 * table and its element count are visible outside this file.
 */
#include "result_text.h"

#include "voice_lib.h"

namespace voicelib {

// The texts are string literals with static storage, so the returned pointers stay valid for the
// whole process and must not be freed, unlike the copies giveText hands out. Lookup stops at the
// first match, so if a code appeared twice, the later entry would never be returned. Apart from
// that, the order of entries has no effect.
const ResultText kResultTexts[] = {
    {VOICE_OK, "ok"},
    {VOICE_ERR_NOT_CONNECTED, "not connected to a server"},
    {VOICE_ERR_CONNECTING, "the connection is still being set up"},
    {VOICE_OK_NO_CHANGE, "ok, nothing to change"},
    {VOICE_ERR_ALREADY_CONNECTED, "a connection is already running on this handler"},
    {VOICE_ERR_INVALID_ARGUMENT, "invalid argument"},
    {VOICE_ERR_NOT_INITIALIZED, "the voice library is not started"},
    {VOICE_ERR_ALREADY_INITIALIZED, "the voice library is already started"},
    {VOICE_ERR_INVALID_HANDLER, "no such server connection handler"},
    {VOICE_ERR_INVALID_CHANNEL, "no such channel"},
    {VOICE_ERR_INVALID_CLIENT, "no such client"},
    {VOICE_ERR_INVALID_PROPERTY, "no such property"},
    {VOICE_ERR_READ_ONLY, "this property cannot be changed"},
    {VOICE_ERR_CHANNEL_INCOMPLETE, "the channel to create has no name"},
    {VOICE_ERR_INVALID_IDENTITY, "the identity is not a valid private key"},
    {VOICE_ERR_FROM_EVENT, "this call may not be made from an event handler"},
    {VOICE_ERR_OUT_OF_MEMORY, "out of memory"},
    {VOICE_ERR_INTERNAL, "internal error in the voice library"},
    {VOICE_ERR_INVALID_MODE, "no such sound mode"},
    {VOICE_ERR_NO_DEVICE, "no such sound device"},
    {VOICE_ERR_DEVICE_FAILED, "the sound device cannot be opened"},
    {VOICE_ERR_DEVICE_NOT_OPEN, "no capture device is open on this handler"},
    {VOICE_ERR_DEVICE_ALREADY_OPEN, "a sound device of this kind is already open on this handler"},
    {VOICE_ERR_SOUND_FILE, "the sound file is missing or not a 16-bit PCM WAV file"},
    {VOICE_ERR_CANNOT_CONNECT, "the server could not be reached"},
    {VOICE_ERR_TLS_FAILED, "the secure connection to the server could not be set up"},
    {VOICE_ERR_CONNECTION_LOST, "the connection to the server was lost"},
    {VOICE_ERR_PROTOCOL, "the server sent a malformed or oversized message"},
    {VOICE_ERR_WRONG_PASSWORD, "wrong server password"},
    {VOICE_ERR_NAME_IN_USE, "the nickname is already in use on the server"},
    {VOICE_ERR_INVALID_NAME, "the server does not accept this nickname"},
    {VOICE_ERR_SERVER_FULL, "the server is full"},
    {VOICE_ERR_WRONG_VERSION, "the server does not accept this client version"},
    {VOICE_ERR_REJECTED, "the server refused the login"},
    {VOICE_ERR_REMOVED, "removed from the server by its administrators"},
    {VOICE_ERR_SERVER_CHANGED, "the server's certificate is not the one it had before"},
    {VOICE_ERR_PERMISSION_DENIED, "permission denied"},
    {VOICE_ERR_CHANNEL_NAME_REFUSED, "the server refused the channel name"},
    {VOICE_ERR_TEMPORARY_CHANNEL, "not allowed on a temporary channel"},
    {VOICE_ERR_MISSING_CERTIFICATE, "the server wants a client certificate for this"},
    {VOICE_ERR_CHANNEL_FULL, "the channel is full"},
    {VOICE_ERR_NESTING_LIMIT, "channels may not be nested this deep"},
    {VOICE_ERR_SERVER_DENIED, "the server refused the request"},
};
// The count comes from the array itself, so adding or removing an entry keeps it right without
// touching this line.
const std::size_t kResultTextCount = sizeof kResultTexts / sizeof kResultTexts[0];

const char* resultText(unsigned code) {
    // A plain scan over the 43 entries: no sorting is needed, and any order works.
    for (const ResultText& entry : kResultTexts) {
        if (entry.code == code) return entry.text;
    }
    // Any code not in the table gets this one shared text instead of null, so a caller can always
    // print the result directly.
    return "unknown result code";
}

}  // namespace voicelib
