#pragma once
// Zelm voice library: server connections, channels and clients over the
// Mumble protocol (TLS over TCP), with a plain C interface.
//
// Conventions for every call:
// - The result is a VoiceResult code: VOICE_OK (0) on success; each other
//   code has its own text from voice_getErrorMessage.
// - Out-parameters are written only when the call succeeds.
// - Texts and lists handed out are owned by the caller and released with
//   voice_freeMemory (a device list: each entry's name and id, the entry,
//   then the list).
// - Unless a call says otherwise it may be made from any thread except an
//   event handler, and it does not block on the network.
// - No C++ exception ever leaves a call.
//
// Identifiers: a server connection handler is a 64-bit id, a client (a user
// on the server) a 16-bit id, a channel a 64-bit id. Channel id 0 means "no
// channel" or, for the channel-creation calls, "the channel being built";
// the server's root channel therefore has id 1.
//
// Events run on the library's own threads (one per connection), never on a
// thread of the caller. A handler may call the query calls (get...) but must
// not destroy its own handler or the library.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t VoiceHandlerId;
typedef uint16_t VoiceClientId;
typedef uint64_t VoiceChannelId;

enum VoiceResult {
    VOICE_OK = 0,
    VOICE_ERR_NOT_CONNECTED = 1,       // no established connection on the handler
    VOICE_ERR_CONNECTING = 2,          // the connection is still being set up
    VOICE_OK_NO_CHANGE = 3,            // success; there was nothing to change
    VOICE_ERR_ALREADY_CONNECTED = 4,   // the handler already has a connection running

    VOICE_ERR_INVALID_ARGUMENT = 0x200,
    VOICE_ERR_NOT_INITIALIZED = 0x201,
    VOICE_ERR_ALREADY_INITIALIZED = 0x202,
    VOICE_ERR_INVALID_HANDLER = 0x203,
    VOICE_ERR_INVALID_CHANNEL = 0x204,
    VOICE_ERR_INVALID_CLIENT = 0x205,
    VOICE_ERR_INVALID_PROPERTY = 0x206,
    VOICE_ERR_READ_ONLY = 0x207,       // the property cannot be changed
    VOICE_ERR_CHANNEL_INCOMPLETE = 0x208,
    VOICE_ERR_INVALID_IDENTITY = 0x209,
    VOICE_ERR_FROM_EVENT = 0x20A,      // the call may not be made from an event handler
    VOICE_ERR_OUT_OF_MEMORY = 0x20B,
    VOICE_ERR_INTERNAL = 0x20C,
    VOICE_ERR_SOUND_NOT_SUPPORTED = 0x20D,

    // Reported with status 0 by onConnectStatusChanged.
    VOICE_ERR_CANNOT_CONNECT = 0x705,  // the server could not be reached (within 5 s)
    VOICE_ERR_TLS_FAILED = 0x706,
    VOICE_ERR_CONNECTION_LOST = 0x707,
    VOICE_ERR_PROTOCOL = 0x708,        // malformed or oversized message from the server
    VOICE_ERR_WRONG_PASSWORD = 0x709,
    VOICE_ERR_NAME_IN_USE = 0x70A,
    VOICE_ERR_INVALID_NAME = 0x70B,
    VOICE_ERR_SERVER_FULL = 0x70C,
    VOICE_ERR_WRONG_VERSION = 0x70D,
    VOICE_ERR_REJECTED = 0x70E,        // any other refusal of the login
    VOICE_ERR_REMOVED = 0x70F,         // kicked or banned from the server

    // Reported by onServerErrorEvent.
    VOICE_ERR_PERMISSION_DENIED = 0x720,
    VOICE_ERR_CHANNEL_NAME_REFUSED = 0x721,
    VOICE_ERR_TEMPORARY_CHANNEL = 0x722,
    VOICE_ERR_MISSING_CERTIFICATE = 0x723,
    VOICE_ERR_CHANNEL_FULL = 0x724,
    VOICE_ERR_NESTING_LIMIT = 0x725,
    VOICE_ERR_SERVER_DENIED = 0x726,   // any other refusal by the server
};

// Connection status values.
enum VoiceStatus {
    VOICE_STATUS_DISCONNECTED = 0,
    VOICE_STATUS_CONNECTING = 1,    // resolving and opening the TCP connection
    VOICE_STATUS_CONNECTED = 2,     // the secure channel is up, logging in
    VOICE_STATUS_ESTABLISHING = 3,  // the server accepted us, channels arrive
    VOICE_STATUS_ESTABLISHED = 4,   // the server's state is complete
};

// Channel properties.
enum VoiceChannelProperty {
    VOICE_CHANNEL_NAME = 0,
    VOICE_CHANNEL_TOPIC = 1,         // Mumble has none: only the channel being built keeps one
    VOICE_CHANNEL_DESCRIPTION = 2,
    VOICE_CHANNEL_PERMANENT = 9,     // 0 or 1
    VOICE_CHANNEL_SEMI_PERMANENT = 10,  // 0 or 1; Mumble treats it as permanent
};

// Client properties.
enum VoiceClientProperty {
    VOICE_CLIENT_NICKNAME = 1,
    VOICE_CLIENT_INPUT_DEACTIVATED = 10,  // own client only: 1 = do not send voice
};

// Levels of onLibraryLogMessage. Level 0 is given only when the library can
// no longer work at all.
enum VoiceLogLevel {
    VOICE_LOG_CRITICAL = 0,
    VOICE_LOG_ERROR = 1,
    VOICE_LOG_WARNING = 2,
    VOICE_LOG_INFO = 3,
    VOICE_LOG_DEBUG = 4,
};

// A sound device: two texts owned by the caller once handed out.
struct VoiceDevice {
    char* name;
    char* id;
};

typedef void (*VoiceUnusedSlot)(void);

// The event record: 50 slots, each empty (null) or a handler. Arguments not
// described are informative. Texts passed to handlers live only for the call.
struct VoiceEvents {
    // 0: status is a VoiceStatus; error is 0 or, with status 0, the cause.
    void (*onConnectStatusChanged)(VoiceHandlerId handler, int status, unsigned error);
    VoiceUnusedSlot slot1;
    // 2: a channel the server has while the connection is being made (before
    // status 4); the root channel comes first.
    void (*onNewChannelEvent)(VoiceHandlerId handler, VoiceChannelId channel, VoiceChannelId parent);
    // 3: a channel that appears once the connection is established, whoever
    // made it.
    void (*onNewChannelCreatedEvent)(VoiceHandlerId handler, VoiceChannelId channel, VoiceChannelId parent);
    // 4: the server removed a channel. Mumble does not say who did; the
    // invoker is client 0, "server".
    void (*onChannelDeleted)(VoiceHandlerId handler, VoiceChannelId channel, VoiceClientId invoker,
                             const char* invokerName);
    VoiceUnusedSlot slot5, slot6, slot7, slot8;
    // 9: a client (this connection's own too) changed channel; a client that
    // leaves the server moves to channel 0.
    void (*onClientMoveEvent)(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId oldChannel,
                              VoiceChannelId newChannel);
    // 10: a client appears once the connection is established.
    void (*onNewClient)(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId channel);
    // 11: never raised: Mumble does not tell a time-out from a departure.
    void (*onClientMoveTimeoutEvent)(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId oldChannel,
                                     VoiceChannelId newChannel, int visibility, const char* timeoutMessage);
    VoiceUnusedSlot slot12, slot13, slot14, slot15, slot16, slot17, slot18;
    // 19: the server refused a request. returnCode is the one given with the
    // request that caused it, or "" when none is known.
    void (*onServerErrorEvent)(VoiceHandlerId handler, const char* errorMessage, unsigned error,
                               const char* returnCode, const char* extraMessage);
    VoiceUnusedSlot slot20, slot21;
    // 22: status 1 = the client started talking, 0 = stopped.
    void (*onTalkStatusChanged)(VoiceHandlerId handler, int status, int isReceivedWhisper, VoiceClientId client);
    VoiceUnusedSlot slot23, slot24, slot25, slot26, slot27, slot28, slot29, slot30, slot31, slot32, slot33;
    // 34: a block of a talker's voice about to be played: mono 48 kHz 16-bit
    // samples, which the handler may change in place.
    void (*onPlaybackVoiceData)(VoiceHandlerId handler, VoiceClientId client, short* samples, int sampleCount,
                                int channels);
    VoiceUnusedSlot slot35, slot36;
    // 37: a block of captured voice; flags bit value 2 is set when it is going
    // to be sent. Samples may be changed in place.
    void (*onCapturedVoiceData)(VoiceHandlerId handler, short* samples, int sampleCount, int channels,
                                int* flags);
    VoiceUnusedSlot slot38, slot39;
    // 40: a line of the library's own log (level is a VoiceLogLevel); handler
    // is the connection it concerns, or 0.
    void (*onLibraryLogMessage)(const char* message, int level, VoiceHandlerId handler);
    VoiceUnusedSlot slot41, slot42, slot43, slot44, slot45, slot46, slot47, slot48, slot49;
};

// ---- Library ----

// Starts the library with a copy of the event record. rareEvents, logTypes,
// logFolder and resourcesFolder are accepted for compatibility and unused
// (rareEvents must be null). Call before anything else, from one thread.
unsigned voice_initClientLib(const struct VoiceEvents* events, const void* rareEvents, int logTypes,
                             const char* logFolder, const char* resourcesFolder);
// Stops every connection (each reports status 0), waits for their threads
// and forgets every handler. Blocks up to about a second per connection.
unsigned voice_destroyClientLib(void);
// A new identity: the PEM text of a new EC P-256 private key (about 250
// characters). Keep it secret; it is what the server knows the client by.
unsigned voice_createIdentity(char** result);
// The text of a result code; unknown codes have a text of their own.
// May be called at any time, even before voice_initClientLib.
unsigned voice_getErrorMessage(unsigned error, char** result);
// Releases a text or list handed out by this library; null is allowed.
unsigned voice_freeMemory(void* pointer);

// ---- Server connection handlers ----

// A new handler, not connected. port is unused (pass 0).
unsigned voice_spawnNewServerConnectionHandler(int port, VoiceHandlerId* result);
// Stops the handler's connection (status 0 is reported before this returns)
// and forgets the handler. Blocks until its thread has ended.
unsigned voice_destroyServerConnectionHandler(VoiceHandlerId handler);

// ---- Sound devices (not available yet: VOICE_ERR_SOUND_NOT_SUPPORTED) ----

unsigned voice_getDefaultCaptureMode(char** result);
unsigned voice_getDefaultPlayBackMode(char** result);
// A null-terminated array of device pointers.
unsigned voice_getCaptureDeviceList(const char* mode, struct VoiceDevice*** result);
unsigned voice_getPlaybackDeviceList(const char* mode, struct VoiceDevice*** result);
unsigned voice_getDefaultCaptureDevice(const char* mode, struct VoiceDevice** result);
unsigned voice_getDefaultPlaybackDevice(const char* mode, struct VoiceDevice** result);
// device null or "" = the mode's default device.
unsigned voice_openCaptureDevice(VoiceHandlerId handler, const char* mode, const char* device);
unsigned voice_openPlaybackDevice(VoiceHandlerId handler, const char* mode, const char* device);
unsigned voice_closeCaptureDevice(VoiceHandlerId handler);
unsigned voice_closePlaybackDevice(VoiceHandlerId handler);
// Makes the handler's capture device the one that records; VOICE_OK_NO_CHANGE
// when it already is.
unsigned voice_activateCaptureDevice(VoiceHandlerId handler);

// ---- Connection ----

// Starts connecting in the background and returns at once; progress comes
// through onConnectStatusChanged. identity is a text from
// voice_createIdentity; host a name or address; nickname at most 128 bytes;
// defaultChannel (a null-terminated path) must be null; channelPassword is
// unused; serverPassword may be null. The library keeps copies of the texts
// and wipes the identity and password copies once used.
unsigned voice_startConnection(VoiceHandlerId handler, const char* identity, const char* host, unsigned port,
                               const char* nickname, const char** defaultChannel, const char* channelPassword,
                               const char* serverPassword);
// Closes the connection in the background; status 0 with error 0 follows.
// quitMessage is unused: Mumble has no leaving message.
unsigned voice_stopConnection(VoiceHandlerId handler, const char* quitMessage);
// The handler's VoiceStatus.
unsigned voice_getConnectionStatus(VoiceHandlerId handler, int* result);
// The client id the server gave this connection (from status 4 on).
unsigned voice_getClientID(VoiceHandlerId handler, VoiceClientId* result);

// ---- Channels and clients ----

// A channel's text property (name, topic, description), or that of the
// channel being built when channel is 0.
unsigned voice_getChannelVariableAsString(VoiceHandlerId handler, VoiceChannelId channel, size_t property,
                                          char** result);
// Sets a property of the channel being built (channel must be 0).
unsigned voice_setChannelVariableAsString(VoiceHandlerId handler, VoiceChannelId channel, size_t property,
                                          const char* value);
unsigned voice_setChannelVariableAsInt(VoiceHandlerId handler, VoiceChannelId channel, size_t property,
                                       int value);
// Asks the server to create the channel being built under parent (0 = top
// level) and starts a new one. Without a persistence flag the channel is
// temporary: the server moves us into it and removes it once empty.
// returnCode (may be null) comes back with onServerErrorEvent on refusal.
unsigned voice_flushChannelCreation(VoiceHandlerId handler, VoiceChannelId parent, const char* returnCode);
// Asks the server to move a client into a channel; the move shows up as
// onClientMoveEvent. password is unused (Mumble uses access tokens).
unsigned voice_requestClientMove(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId channel,
                                 const char* password, const char* returnCode);
// A client's nickname (VOICE_CLIENT_NICKNAME).
unsigned voice_getClientVariableAsString(VoiceHandlerId handler, VoiceClientId client, size_t property,
                                         char** result);

// ---- Own client and sound settings ----

// Sets an own-client property to be applied by voice_flushClientSelfUpdates.
// Only VOICE_CLIENT_INPUT_DEACTIVATED (0 or 1) exists.
unsigned voice_setClientSelfVariableAsInt(VoiceHandlerId handler, size_t property, int value);
// Applies the own-client changes; VOICE_OK_NO_CHANGE when there were none.
// Works with or without a connection. returnCode is unused (nothing goes to
// the server).
unsigned voice_flushClientSelfUpdates(VoiceHandlerId handler, const char* returnCode);
// Voice pre-processor ("agc", "vad", ...) and playback ("volume_modifier")
// settings: not available yet (VOICE_ERR_SOUND_NOT_SUPPORTED).
unsigned voice_setPreProcessorConfigValue(VoiceHandlerId handler, const char* name, const char* value);
unsigned voice_setPlaybackConfigValue(VoiceHandlerId handler, const char* name, const char* value);

#ifdef __cplusplus
}
#endif
