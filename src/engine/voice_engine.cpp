// The engine's set-up: library start, identity, sound devices and shutdown.
#include "engine/voice_engine.h"
#include "settings/client_settings.h"

#include "engine/engine_events.h"
#include "engine/library_text.h"
#include "platform/asset_path.h"
#include "sidetone/sidetone.h"

#include <chrono>
#include <cstring>
#include <random>
#include <wx/listbox.h>
#include <wx/log.h>

namespace {

// Scans the null-terminated list. The pointer returned is the list's own name and lives only until
// the list is freed, as ListDevices does first.
const char* FindDevice(VoiceDevice* const* list, const char* name, int& index) {
    index = -1;
    if (!list || !name)
        return nullptr;
    for (int i = 0; list[i]; ++i) {
        if (list[i]->name && std::strcmp(list[i]->name, name) == 0)
            index = i;  // the last of equal names wins
    }
    return index < 0 ? nullptr : list[index]->name;
}

// Walks to the index instead of adding it, so an index past the terminator gives null rather than
// reading beyond the list.
const VoiceDevice* DeviceAt(VoiceDevice* const* list, int index) {
    if (!list || index < 0)
        return nullptr;
    for (int i = 0; list[i]; ++i) {
        if (i == index)
            return list[i];
    }
    return nullptr;
}

void FillList(VoiceDevice* const* list, int selected, wxListBox* box) {
    if (!list || !box)
        return;
    for (unsigned i = 0; list[i]; ++i)
        box->Insert(wxString::FromUTF8(list[i]->name ? list[i]->name : ""), i);
    // A selection of -1 (no default found) or one past the box's items leaves nothing selected.
    if (selected >= 0 && static_cast<unsigned>(selected) < box->GetCount())
        box->SetSelection(selected);
}

// Frees each entry's name, its id and the entry, then the array, and nulls the pointer so a second
// call does nothing.
void FreeDeviceList(VoiceDevice**& list) {
    if (!list)
        return;
    for (int i = 0; list[i]; ++i) {
        voice_freeMemory(list[i]->name);
        voice_freeMemory(list[i]->id);
        voice_freeMemory(list[i]);
    }
    voice_freeMemory(list);
    list = nullptr;
}

// For the single devices that the default-device calls hand out.
void FreeDevice(VoiceDevice* device) {
    voice_freeMemory(device->name);
    voice_freeMemory(device->id);
    voice_freeMemory(device);
}

}  // namespace

CVoiceEngine::CVoiceEngine(const ClientSettings& settings, EngineView& view, const simlink::Morvane4& link)
    : micInSound(platform::FindAsset("mic_in.wav")),
      micOutSound(platform::FindAsset("mic_out.wav")),
      linkLostSound(platform::FindAsset("link_lost.wav")),
      transmitLimitSound(platform::FindAsset("transmit_limit.wav")),
      nowMs([] {
          // The steady clock does not jump with the wall clock, so deadlines and retry times stay
          // ordered.
          return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
      }),
      randomSpread([] {
          // One generator for the process, seeded once and shared by every engine made.
          static std::minstd_rand generator(std::random_device{}());
          return std::uniform_real_distribution<double>(-1.0, 1.0)(generator);
      }),
      settings_(settings),
      view_(view),
      link_(link) {
    // Every radio starts without a handler, so PrepareHandler spawns one for each.
    for (auto& id : handler)
        id = NO_HANDLER;
    // Attached before the library starts with EngineEventRecord, and detached only in
    // ReleaseLibrary after the library is destroyed.
    AttachEngineEvents(this);
    voice_initClientLib(&EngineEventRecord(), nullptr, 0, nullptr, "");
    libraryStarted_ = true;
    ResetRadioState();
    // A failure there is logged and left in lastError; the engine is built anyway.
    InitAudioAndIdentity();
}

CVoiceEngine::~CVoiceEngine() {
    ShutdownEngine();
}

void CVoiceEngine::LogLibraryError(const char* format, unsigned code) {
    // Stored whether or not the library has words for the code.
    lastError = code;
    // The number for whoever reads the code, the library's words for the player.
    std::string words;
    if (ErrorText(code, words))
        wxLogMessage("%s (%s)", wxString::Format(format, code), words.c_str());
    else
        wxLogMessage(format, code);
}

// Library threads read the channel maps and talkers, so those are cleared under voiceLock; the
// rest belongs to the GUI thread. links[radio].Reset keeps a stop that is still pending.
void CVoiceEngine::ResetRadioState() {
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        {
            std::lock_guard<std::mutex> lock(voiceLock);
            channelMap[radio].clear();
            fx.talkers[radio].Clear();
        }
        currentChannel[radio] = 0;
        pushTalkPressed[radio] = false;
        holders_[radio].Clear();
        muted[radio] = false;
        ownClientId[radio] = 0;
        radioVolume[radio] = VOLUME_0DB;
        links[radio].Reset();
        frequency_[radio].clear();
    }
    intercomLevel = VOLUME_0DB;
    lastError = 0;
}

unsigned CVoiceEngine::InitAudioAndIdentity() {
    // The first failing step returns its code, and nothing after it runs: no identity, no devices
    // and no sound tables.
    if ((lastError = voice_getDefaultCaptureMode(&captureMode)) != VOICE_OK) {
        wxLogMessage("Error getting default capture mode: %u", lastError);
        return lastError;
    }
    if ((lastError = voice_getDefaultPlayBackMode(&playbackMode)) != VOICE_OK) {
        wxLogMessage("Error getting default playback mode: %u", lastError);
        return lastError;
    }
    char* newIdentity = nullptr;
    if ((lastError = voice_createIdentity(&newIdentity)) != VOICE_OK) {
        wxLogMessage("Error creating identity: %u", lastError);
        return lastError;
    }
    const size_t length = std::strlen(newIdentity);
    // The copy needs room for the terminator: a 1023-character identity fits the 1024-byte buffer,
    // but 1024 characters do not.
    if (length >= IDENTITY_SIZE) {
        wxLogMessage("Not enough bufsize for identity string");
        voice_freeMemory(newIdentity);
        return lastError;
    }
    std::memcpy(identity, newIdentity, length + 1);
    std::memset(newIdentity, 0, length);  // the key stays only in our buffer
    voice_freeMemory(newIdentity);

    // Handlers are spawned on the default devices before the lists are read, since null ids mean
    // the default device.
    OpenDevices(nullptr, nullptr);
    ListDevices();
    std::vector<std::string> refused;
    {
        std::lock_guard<std::mutex> lock(voiceLock);
        // Refusals are collected under voiceLock and logged after it is released, which keeps the
        // lock around the tables alone.
        refused = fx.tables.MakeStartTables(platform::FindAsset(BLOCKING_SOUND_FILE),
                                            platform::FindAsset(HOP_NOISE_FILE));
    }
    for (const std::string& line : refused)
        wxLogMessage("InitAudioAndIdentity: sound file refused, its sound stays silent: %s", line.c_str());
    return VOICE_OK;
}

// The old lists are freed first, which invalidates names FindDevice handed out. lastError ends as
// the capture list's result, because it overwrites the playback one.
void CVoiceEngine::ListDevices() {
    FreeDeviceList(playbackDevices);
    FreeDeviceList(captureDevices);
    selectedPlaybackIndex = defaultPlaybackIndex = selectedCaptureIndex = defaultCaptureIndex = -1;
    lastError = voice_getPlaybackDeviceList(playbackMode, &playbackDevices);
    lastError = voice_getCaptureDeviceList(captureMode, &captureDevices);

    VoiceDevice* device = nullptr;
    // The default is matched by name in the fresh list, and a default missing from it leaves both
    // indices at -1. The device is freed either way.
    if (voice_getDefaultPlaybackDevice(playbackMode, &device) == VOICE_OK) {
        int index = -1;
        if (FindPlaybackDevice(device->name, index))
            selectedPlaybackIndex = defaultPlaybackIndex = index;
        FreeDevice(device);
    }
    if (voice_getDefaultCaptureDevice(captureMode, &device) == VOICE_OK) {
        int index = -1;
        if (FindCaptureDevice(device->name, index))
            selectedCaptureIndex = defaultCaptureIndex = index;
        FreeDevice(device);
    }
}

bool CVoiceEngine::UseSoundMode(const char* mode) {
    if (!libraryStarted_)
        return false;
    // Asking for the current mode changes nothing and reopens nothing.
    if (playbackMode && std::strcmp(playbackMode, mode) == 0)
        return true;
    // A mode the library does not offer is refused before anything closes.
    VoiceDevice** offered = nullptr;
    // Only the playback list is asked for; the capture side takes the same mode without a check.
    if (voice_getPlaybackDeviceList(mode, &offered) != VOICE_OK)
        return false;
    FreeDeviceList(offered);
    // Both modes become the new one, and OpenDevices with null ids forgets any chosen devices, so
    // every radio goes back to the mode's defaults.
    CloseDevices();
    voice_freeMemory(captureMode);
    voice_freeMemory(playbackMode);
    captureMode = strdup(mode);
    playbackMode = strdup(mode);
    OpenDevices(nullptr, nullptr);
    ListDevices();
    return true;
}

void CVoiceEngine::PrepareHandler(int radio) {
    // A failed spawn leaves NO_HANDLER, so the next PrepareHandler tries again. A handler once
    // made is kept until ReleaseLibrary.
    if (handler[radio] == NO_HANDLER) {
        VoiceHandlerId spawned = NO_HANDLER;
        unsigned result = voice_spawnNewServerConnectionHandler(0, &spawned);
        if (result != VOICE_OK) {
            LogLibraryError("Error spawning server connection handler: %u", result);
            return;  // the connect tries again
        }
        handler[radio] = spawned;
        // Only a radio set to a single ear needs its ear handed over.
        if (settings_.radioEar[radio] != EarBoth)  // a new handler is heard in both
            SetRadioEar(radio);
    }
    // An empty stored id becomes null, the library's default device.
    const char* captureId = captureId_.empty() ? nullptr : captureId_.c_str();
    const char* playbackId = playbackId_.empty() ? nullptr : playbackId_.c_str();
    unsigned result = voice_openCaptureDevice(handler[radio], captureMode, captureId);
    if (result != VOICE_OK)
        LogLibraryError("Error opening capture device: %u", result);
    // Whatever the microphone did: a player without one still hears the radios.
    result = voice_openPlaybackDevice(handler[radio], playbackMode, playbackId);
    // Recorded per radio for SoundWorks, and cleared again by CloseDevices.
    playbackOpen_[radio] = result == VOICE_OK;
    if (result != VOICE_OK) {
        LogLibraryError("Error opening playback device: %u", result);
        return;
    }
    // AGC is set only once playback has opened, whatever capture did.
    result = voice_setPreProcessorConfigValue(handler[radio], "agc", agcOn ? "true" : "false");
    if (result != VOICE_OK)
        LogLibraryError("Error setting AGC: %u", result);
}

void CVoiceEngine::OpenDevices(const char* captureId, const char* playbackId) {
    // Kept so that handlers spawned later open the same devices.
    captureId_ = captureId ? captureId : "";
    playbackId_ = playbackId ? playbackId : "";
    for (int radio = 0; radio < RADIO_COUNT; ++radio)
        PrepareHandler(radio);
    FollowPlaybackDevice(playbackId);
}

void CVoiceEngine::FollowPlaybackDevice(const char* playbackId) {
    // Starts from the default playback device. An id found in the list replaces it, while a null
    // or unknown id keeps the default.
    const VoiceDevice* device = PlaybackDevice(defaultPlaybackIndex);
    for (int i = 0; playbackId && playbackDevices && playbackDevices[i]; ++i) {
        if (playbackDevices[i]->id && std::strcmp(playbackDevices[i]->id, playbackId) == 0)
            device = playbackDevices[i];
    }
    playbackName_ = device && device->name ? device->name : "";
    // Chosen after connecting (the settings' device rule runs after their
    // connect): the monitor left goes back as it was found.
    ::sidetone::Sidetone* current = sidetone.load();
    // With no sidetone yet or nothing connected, only the name is kept, for the next connect's
    // PrepareSidetone.
    if (!current || !AnyRadioConnected())
        return;
    current->Restore();
    PrepareSidetone(playbackName_.c_str());
}

void CVoiceEngine::CloseDevices() {
    // A reopened capture device is not active: the next transmit activates it.
    for (bool& active : captureActive_)
        active = false;
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        if (handler[radio] == NO_HANDLER)
            continue;
        unsigned result = voice_closeCaptureDevice(handler[radio]);
        if (result != VOICE_OK) {
            LogLibraryError("Error closing capture device: %u", result);
            // A capture device that would not close leaves that radio's playback open and its
            // playbackOpen_ unchanged.
            continue;
        }
        playbackOpen_[radio] = false;
        result = voice_closePlaybackDevice(handler[radio]);
        if (result != VOICE_OK)
            LogLibraryError("Error closing playback device: %u", result);
    }
}

const char* CVoiceEngine::FindCaptureDevice(const char* name, int& index) const {
    return FindDevice(captureDevices, name, index);
}

const char* CVoiceEngine::FindPlaybackDevice(const char* name, int& index) const {
    return FindDevice(playbackDevices, name, index);
}

const VoiceDevice* CVoiceEngine::CaptureDevice(int index) const {
    return DeviceAt(captureDevices, index);
}

const VoiceDevice* CVoiceEngine::PlaybackDevice(int index) const {
    return DeviceAt(playbackDevices, index);
}

void CVoiceEngine::FillCaptureDeviceList(wxListBox* box) const {
    FillList(captureDevices, selectedCaptureIndex, box);
}

void CVoiceEngine::FillPlaybackDeviceList(wxListBox* box) const {
    FillList(playbackDevices, selectedPlaybackIndex, box);
}

void CVoiceEngine::EndWithoutWindow() {
    // Cleared first, so nothing that ends from here on is reconnected.
    keepConnected_ = false;
    if (!libraryStarted_)
        return;
    // The mixer first: it is what outlives the process.
    if (SidetoneReady())
        sidetone.load()->Restore();
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        if (handler[radio] == NO_HANDLER)
            continue;
        // The stop is marked before it is asked for, so its status 0 ends the link without a loss.
        links[radio].AskStop();
        voice_stopConnection(handler[radio], "leaving");
    }
    ReleaseLibrary();
}

void CVoiceEngine::ShutdownEngine() {
    if (!libraryStarted_)
        return;
    {
        wxLogNull quiet;  // the disconnect's lines would reach a log nobody reads
        // Disconnect runs only when something is connected, connecting or planned; the library is
        // released either way.
        if (ConnectionBusy())
            Disconnect();
    }
    ReleaseLibrary();
}

void CVoiceEngine::ReleaseLibrary() {
    FreeDeviceList(captureDevices);
    FreeDeviceList(playbackDevices);
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        links[radio].AskStop();  // the library ends what is left: no loss to report
        if (handler[radio] == NO_HANDLER)
            continue;
        // A handler that fails to be destroyed is still forgotten, because NO_HANDLER is set
        // whatever the result.
        unsigned result = voice_destroyServerConnectionHandler(handler[radio]);
        if (result != VOICE_OK)
            wxLogMessage("Error destroying server connection handle[%d]: %u", radio, result);
        handler[radio] = NO_HANDLER;
    }
    unsigned result = voice_destroyClientLib();
    if (result != VOICE_OK)
        wxLogMessage("Failed to destroy clientlib: %u", result);
    // Events can no longer arrive: the library's threads are gone.
    DetachEngineEvents(this);
    // Only now: until the library stopped, its capture thread could be
    // feeding the sidetone's player.
    if (::sidetone::Sidetone* closing = sidetone.exchange(nullptr)) {
        closing->Close();
        delete closing;
    }
    // From here on, ShutdownEngine, EndWithoutWindow and UseSoundMode return early.
    libraryStarted_ = false;
    voice_freeMemory(captureMode);
    voice_freeMemory(playbackMode);
    captureMode = playbackMode = nullptr;
    // Cleared under voiceLock, as is every other change to the maps and talkers.
    std::lock_guard<std::mutex> lock(voiceLock);
    for (int radio = 0; radio < RADIO_COUNT; ++radio) {
        channelMap[radio].clear();
        fx.talkers[radio].Clear();
    }
}
