#pragma once
// Zelm voice library: server connections, channels and clients over the
// Mumble protocol (TLS over TCP), sound devices and Opus voice, with a plain
// C interface.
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
// Events run on the library's own threads, never on a thread of the caller:
// connection events on the connection's thread (one per handler), the two
// voice data events on the sound device's thread (one per open device,
// shared by the handlers that opened it). A handler may call the query calls
// (get...) and the settings calls but must not destroy its own handler or
// the library. Voice data handlers run on the audio path: they must return
// quickly, take no lock held for long and make no device or sound-file call.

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
    VOICE_ERR_INVALID_MODE = 0x20D,         // no such sound mode
    VOICE_ERR_NO_DEVICE = 0x20E,            // no such sound device, or the mode has no default one
    VOICE_ERR_DEVICE_FAILED = 0x20F,        // the sound device exists but cannot be opened
    VOICE_ERR_DEVICE_NOT_OPEN = 0x210,      // the handler has no capture device open
    VOICE_ERR_DEVICE_ALREADY_OPEN = 0x211,  // the handler has a device of that kind open
    VOICE_ERR_SOUND_FILE = 0x212,           // the sound file is missing or not 16-bit PCM WAV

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
    VOICE_ERR_SERVER_CHANGED = 0x710,  // the server's certificate is not the one expected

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
    // 1: the same, raised right after it, with the number of the connection
    // whose status it is (see voice_getConnectionNumber): a status 0 stored
    // before a new connection was started still names the one that ended.
    void (*onConnectionStatusChanged)(VoiceHandlerId handler, unsigned connection, int status, unsigned error);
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
    // 22: status 1 = the client started talking (its first voice packet),
    // 0 = stopped (its last packet, or a quarter second without any). Each
    // transmission comes as start, its blocks (onPlaybackVoiceData), stop:
    // the stop follows the last block played or dropped, no block follows
    // it, and late packets of a stopped transmission are dropped. Also for
    // the own client, as its voice goes out. isReceivedWhisper is 1 for
    // voice sent to us alone rather than to the channel. Connection thread.
    void (*onTalkStatusChanged)(VoiceHandlerId handler, int status, int isReceivedWhisper, VoiceClientId client);
    VoiceUnusedSlot slot23, slot24, slot25, slot26, slot27, slot28, slot29, slot30, slot31, slot32, slot33;
    // 34: a 10 ms block of a talker's voice about to be played: mono 48 kHz
    // 16-bit samples, which the handler may change in place; the handler's
    // "volume_modifier" applies afterwards, then the mix. Playback device's
    // thread; samples live only for the call.
    void (*onPlaybackVoiceData)(VoiceHandlerId handler, VoiceClientId client, short* samples, int sampleCount,
                                int channels);
    VoiceUnusedSlot slot35, slot36;
    // 37: a 10 ms block of captured (and pre-processed) voice of an
    // activated capture device; flags bit value 2 is set when it is going to
    // be sent. samples is the handler's own copy: changing it does not change
    // what is sent. Capture device's thread; samples live only for the call.
    void (*onCapturedVoiceData)(VoiceHandlerId handler, short* samples, int sampleCount, int channels,
                                int* flags);
    VoiceUnusedSlot slot38, slot39;
    // 40: a line of the library's own log (level is a VoiceLogLevel); handler
    // is the connection it concerns, or 0.
    void (*onLibraryLogMessage)(const char* message, int level, VoiceHandlerId handler);
    // 41: the sound server of the "PipeWire" or "PulseAudio" mode went away (working 0: no
    // device of it works) or is back (1). Raised on the library's sound
    // thread, or on the caller's while the mode starts.
    void (*onSoundStatusChanged)(int working);
    VoiceUnusedSlot slot42, slot43, slot44, slot45, slot46, slot47, slot48, slot49;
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

// ---- Sound devices ----
//
// A mode is a family of devices: "file" (below), "PipeWire" (PipeWire's own
// streams), "PulseAudio" (the sound server: PulseAudio, or PipeWire's pulse
// server) or one of PortAudio's host APIs by its name ("ALSA", ...). The
// default mode is "PipeWire" when PipeWire answers with audio devices as the
// library starts, else "PulseAudio" when a sound server answers, else
// PortAudio's default host API. A device id is a text of its mode: the
// server's name of a sink or source for "PipeWire" and "PulseAudio" (the same
// names in both; listed under its description, monitors of sinks left out;
// the server's default is the mode's), the device's name for
// PortAudio (the first device of that name opens), a folder path for "file".
// mode null or "" = the default mode. PortAudio starts with the first call
// that needs it; its device lists are those of that moment. A machine
// without devices lists none, and opening fails with VOICE_ERR_NO_DEVICE.
//
// A "PipeWire" or "PulseAudio" device that goes away while open (a headset unplugged) is
// reported through onLibraryLogMessage (level VOICE_LOG_WARNING, handler 0),
// and its stream goes on with the server's default device until the device
// comes back, when the stream returns to it. No call waits longer than 2 s
// for the sound server. When the server goes away (or answers nothing as the
// library starts) onSoundStatusChanged(0) is raised, devices stay open and
// the library connects again in the background; opening a device meanwhile
// succeeds, and the device starts when the server is back. Once it is,
// every open device is opened again (by its id, else its description, else
// the server's default until it comes back) and onSoundStatusChanged(1) is
// raised. While no device plays, played voice is consumed at real-time pace
// and dropped, so talk status events keep their order.
//
// File mode, for tests, bots and recording: when the environment variable
// ZELM_AUDIO_DIR names a folder as the library starts, "file" is the default
// mode and that folder its one listed and default device; any other existing
// folder may be opened by its path. A file capture device reads
// DIR/capture.wav (16-bit PCM, made mono 48 kHz; looped; silence when
// absent), read when the device opens. A file playback device writes all it
// plays, silence included, to DIR/playback.wav (16-bit mono 48 kHz), whose
// header counts the samples written so far: it is rewritten at least every
// second and when the device closes. Both run at real-time pace.
//
// Several handlers may open the same device: they share one running stream;
// each activated handler gets the captured sound, and what the handlers play
// is mixed. A device stops when its last handler closes it.
//
// The calls of this section may be made from any thread except the sound
// devices' (the voice data events); unless said otherwise they do not block.

unsigned voice_getDefaultCaptureMode(char** result);
unsigned voice_getDefaultPlayBackMode(char** result);
// A null-terminated array of device pointers; an empty array when the mode
// has no device.
unsigned voice_getCaptureDeviceList(const char* mode, struct VoiceDevice*** result);
unsigned voice_getPlaybackDeviceList(const char* mode, struct VoiceDevice*** result);
// The mode's default device; VOICE_ERR_NO_DEVICE when it has none.
unsigned voice_getDefaultCaptureDevice(const char* mode, struct VoiceDevice** result);
unsigned voice_getDefaultPlaybackDevice(const char* mode, struct VoiceDevice** result);
// Opens a device for the handler (device null or "" = the mode's default),
// starting it unless it already runs for another handler; blocks while it
// starts. VOICE_ERR_DEVICE_ALREADY_OPEN when the handler has one open.
// Received voice is played from the moment the playback device opens.
unsigned voice_openCaptureDevice(VoiceHandlerId handler, const char* mode, const char* device);
unsigned voice_openPlaybackDevice(VoiceHandlerId handler, const char* mode, const char* device);
// Closes the handler's device; VOICE_OK also when none was open. Blocks until
// the device's thread no longer serves the handler (and, for its last user,
// until the device has stopped). A transmission going on ends with a
// terminator.
unsigned voice_closeCaptureDevice(VoiceHandlerId handler);
unsigned voice_closePlaybackDevice(VoiceHandlerId handler);
// Starts recording on the handler's open capture device: from then on
// onCapturedVoiceData sees every block, and the handler sends while its
// input is active (VOICE_CLIENT_INPUT_DEACTIVATED 0). VOICE_OK_NO_CHANGE when
// it already records, VOICE_ERR_DEVICE_NOT_OPEN without a capture device.
// Activating one handler does not stop another: several may send at once.
unsigned voice_activateCaptureDevice(VoiceHandlerId handler);
// Stops recording on the handler: its blocks are no longer processed or
// shown, and a transmission going on ends with a terminator.
// VOICE_OK_NO_CHANGE when it did not record.
unsigned voice_deactivateCaptureDevice(VoiceHandlerId handler);

// ---- Sound files ----

// Flags of voice_playSoundFile (the values of wxSound's).
enum VoiceSoundFlags {
    VOICE_SOUND_SYNC = 0,   // return once the sound has played
    VOICE_SOUND_ASYNC = 1,  // return at once
    VOICE_SOUND_LOOP = 2,   // with VOICE_SOUND_ASYNC: repeat until stopped
    VOICE_SOUND_LEFT = 4,   // heard in the left ear alone (neither: both ears)
    VOICE_SOUND_RIGHT = 8,  // heard in the right ear alone
};
// Plays a 16-bit PCM WAV file (any rate, one or two channels) on the
// playback device opened last while it is still open (else on the default
// playback device of the default mode), mixed with the voice played there
// (so in file mode it is heard in playback.wav). The file is read by the
// first call and kept; a later call reads it again only when it changed
// (another size, date or file). With VOICE_SOUND_SYNC the call blocks while the sound plays; it may
// be made from a connection event. Up to 8 sounds play at once
// (VOICE_ERR_OUT_OF_MEMORY beyond); VOICE_ERR_DEVICE_FAILED when the device
// takes no more streams. VOICE_SOUND_LEFT or VOICE_SOUND_RIGHT (not both)
// places the sound in one ear. path is only read during the call.
unsigned voice_playSoundFile(const char* path, int flags);
// Stops the sounds of voice_playSoundFile played from path (the same text);
// the others play on. path is only read during the call.
unsigned voice_stopSoundFile(const char* path);
// Stops every sound of voice_playSoundFile; the player then lets its device
// go. Blocks until the device's thread has let go of the sounds.
unsigned voice_stopSoundFiles(void);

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
// How many connections voice_startConnection has started on the handler:
// the number of the latest, 0 before the first. Each start that succeeds
// gives its connection the next number, which its status events bring back.
unsigned voice_getConnectionNumber(VoiceHandlerId handler, unsigned* result);
// The SHA-256 fingerprint ("AB:CD:...", 95 characters, of any case) the
// server's certificate must have for the next voice_startConnection of the
// handler; null or "" accepts any. A server that shows another one is left before
// anything (the password included) is sent: status 0 with
// VOICE_ERR_SERVER_CHANGED.
unsigned voice_expectServerFingerprint(VoiceHandlerId handler, const char* fingerprint);
// The fingerprint of the certificate the server showed on the handler's
// latest connection (VOICE_ERR_NOT_CONNECTED before any handshake).
unsigned voice_getServerFingerprint(VoiceHandlerId handler, char** result);
// Connection settings of the handler, taken up by its next
// voice_startConnection: "voice_transport", "auto" (at first: voice over
// UDP while the server answers there, else through the TCP connection) or
// "tcp" (always through the TCP connection). Unknown names give
// VOICE_ERR_INVALID_PROPERTY, other values VOICE_ERR_INVALID_ARGUMENT. Any
// thread; texts are only read.
unsigned voice_setConnectionConfigValue(VoiceHandlerId handler, const char* name, const char* value);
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
// The channel a client (this connection's own too) is in.
unsigned voice_getChannelOfClient(VoiceHandlerId handler, VoiceClientId client, VoiceChannelId* result);
// A client's nickname (VOICE_CLIENT_NICKNAME).
unsigned voice_getClientVariableAsString(VoiceHandlerId handler, VoiceClientId client, size_t property,
                                         char** result);

// ---- Own client and sound settings ----

// Sets an own-client property to be applied by voice_flushClientSelfUpdates.
// Only VOICE_CLIENT_INPUT_DEACTIVATED (0 or 1) exists. A handler is
// created with its input deactivated.
unsigned voice_setClientSelfVariableAsInt(VoiceHandlerId handler, size_t property, int value);
// Applies the own-client changes; VOICE_OK_NO_CHANGE when there were none.
// Works with or without a connection. returnCode is unused (nothing goes to
// the server). With its input active, an established handler with an
// activated capture device sends Opus voice at a bitrate and packet length
// fitted to the server's bandwidth limit; deactivating it ends the
// transmission with a terminator packet.
unsigned voice_flushClientSelfUpdates(VoiceHandlerId handler, const char* returnCode);
// Voice pre-processor settings of the handler, "true" or "false" each (both
// false at first): "agc", automatic gain control of the captured voice;
// "vad", sending only while the voice detector hears speech ("false": all
// the time the input is active). Unknown names give
// VOICE_ERR_INVALID_PROPERTY, other values VOICE_ERR_INVALID_ARGUMENT. Any
// thread; taken up with the next captured block. Texts are only read.
unsigned voice_setPreProcessorConfigValue(VoiceHandlerId handler, const char* name, const char* value);
// Playback settings of the handler: "volume_modifier", the gain in dB
// applied to its received voice after onPlaybackVoiceData, as a decimal
// text with a point ("-6.0"; -100 to 30; 0.0 at first); "ear", where its
// received voice is heard: "both" (at first), "left" or "right". Errors as
// above.
//
// Playback devices are two-channel where the mode allows. While any sound
// of a device is in one ear alone, sound in both ears plays at -3 dB in
// each (cos(pi/4)), so every sound keeps the same power wherever it is
// heard; while none is, sound plays at full in both, as before any ear was
// chosen. A file playback device writes a mono playback.wav until a sound
// of it is first placed in one ear; from then on the file is stereo (what
// it held is rewritten as the same sound in both channels).
unsigned voice_setPlaybackConfigValue(VoiceHandlerId handler, const char* name, const char* value);

#ifdef __cplusplus
}
#endif
