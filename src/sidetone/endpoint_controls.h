#pragma once
// The microphone monitor reached through the endpoint topology: from the
// playback endpoint named like the playback device, walk upstream to the
// first part that sums several inputs; input number `index` must be a mute
// control fed by exactly one volume level control. Those two controls are
// kept until Release. The state they had when the client first found them
// is saved, and Restore and Release put it back. GUI thread.

#include "sidetone/endpoint_api.h"

#include <string>

namespace sidetone {

constexpr uint32_t MAX_LEVEL_CHANNELS = 2;

struct LevelRange {
    float minDb = 0, maxDb = 0, stepDb = 0;
};

// The level for volume v (0 loudest .. 10000 quietest) in a channel's range.
float EndpointLevelDb(const LevelRange& range, int32_t volume);

class EndpointControls {
public:
    explicit EndpointControls(EndpointSystem& system) : system_(system) {}

    // Searches afresh; on success applies `volume`. Both controls are then present.
    void SetUpEndpointControls(const char* name, uint32_t index, int32_t volume);
    bool HasControls() const { return muteControl && levelControl; }
    // With both controls present.
    void SetMonitorMute(bool mute);
    void SetEndpointLevels(int32_t volume);
    void RestoreEndpointLevels();
    // Puts mute and levels back as saved.
    void Restore();
    // Restores and lets the controls go.
    void Release();

    // The search's steps.
    Result FindAudioEndpoint(const char* name, std::shared_ptr<EndpointDevice>& device);
    Result GetFirstPartFromEndpointDevice(EndpointDevice& device, std::shared_ptr<Part>& part);
    Result GetMixerPartList(Part& part, std::shared_ptr<PartsList>& list, uint32_t& count);
    Result GetControlsFromNthPart(uint32_t index, PartsList& list);
    void ReadChannelLevels();

    bool savedMute = true;
    uint32_t channelCount = 0;
    float savedLevels[MAX_LEVEL_CHANNELS] = {};
    LevelRange ranges[MAX_LEVEL_CHANNELS];
    std::shared_ptr<AudioVolumeLevel> levelControl;
    std::shared_ptr<AudioMute> muteControl;
    std::string monitorName;  // of the level control found last

private:
    EndpointSystem& system_;
    bool saved_ = false;
};

}  // namespace sidetone
