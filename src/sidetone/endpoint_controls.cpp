/*
 * Finds a microphone monitor's mute and level controls in a playback endpoint's topology, then
 * drives them and puts them back. SetUpEndpointControls chains the search steps. FindAudioEndpoint
 * picks the render endpoint by its friendly name. GetFirstPartFromEndpointDevice crosses connector
 * 0. GetMixerPartList walks single-input parts upstream until one has several inputs.
 * GetControlsFromNthPart takes input `index` as the mute and its one upstream part as the level.
 * When a monitor is first found, its mute, levels and ranges are saved; SetEndpointLevels maps a
 * 0..10000 volume into each range, and Restore and Release write the saved state back.
 */
#include "sidetone/endpoint_controls.h"

#include <algorithm>
#include <wx/log.h>

namespace sidetone {

namespace {

// The endpoint API's convention: any negative value is a failure, and zero or positive is success.
bool Failed(Result result) {
    return result < 0;
}

}  // namespace

// Linear between the range's ends: volume 0 gives maxDb and 10000 gives minDb. For a range of
// -60..0 dB, volume 2500 gives 0 + (-60 - 0) * 0.25 = -15 dB.
float EndpointLevelDb(const LevelRange& range, int32_t volume) {
    return range.maxDb + (range.minDb - range.maxDb) * static_cast<float>(volume) / 10000.0f;
}

// When any step fails, it returns with both controls empty, so HasControls is false and nothing is
// saved or applied.
void EndpointControls::SetUpEndpointControls(const char* name, uint32_t index, int32_t volume) {
    // Each search replaces what the previous one found.
    muteControl.reset();
    levelControl.reset();
    std::shared_ptr<EndpointDevice> device;
    // FindAudioEndpoint returns RESULT_OK with no device when no name matches, so the null check
    // is what ends the search in that case.
    if (Failed(FindAudioEndpoint(name, device)) || !device)
        return;
    std::shared_ptr<Part> part;
    if (Failed(GetFirstPartFromEndpointDevice(*device, part)))
        return;
    std::shared_ptr<PartsList> list;
    uint32_t count = 0;
    if (Failed(GetMixerPartList(*part, list, count)))
        return;
    // Copied before the step, because a successful GetControlsFromNthPart overwrites monitorName
    // with the new level part's name, and the test below needs the old one.
    const std::string previous = monitorName;
    if (Failed(GetControlsFromNthPart(index, *list)))
        return;
    // The state is saved once per monitor: a later search finds what the
    // client itself left there.
    if (!saved_ || monitorName != previous) {
        // If GetMute fails, `muted` is not written and savedMute keeps its earlier value (true
        // from construction).
        bool muted = true;
        if (!Failed(muteControl->GetMute(muted)))
            savedMute = muted;
        // Fills channelCount, savedLevels and ranges. The ranges are read only here, so
        // SetEndpointLevels below relies on this having run for the current monitor.
        ReadChannelLevels();
        saved_ = true;
    }
    // Applied on every successful search, not only on the one that saved.
    SetEndpointLevels(volume);
}

// Compares each active render endpoint's friendly name with `name` exactly, as UTF-8 and
// case-sensitive, and returns the first match. A failure on any one endpoint ends the whole search
// with that endpoint's result; it does not skip the endpoint.
Result EndpointControls::FindAudioEndpoint(const char* name, std::shared_ptr<EndpointDevice>& device) {
    std::shared_ptr<DeviceEnumerator> enumerator;
    Result result = system_.CreateEnumerator(enumerator);
    if (Failed(result)) {
        wxLogMessage("FindAudioEndpoint : failed to create MMDeviceEnumerator (%d)", result);
        return result;
    }
    std::shared_ptr<EndpointCollection> endpoints;
    result = enumerator->EnumRenderEndpoints(endpoints);
    if (Failed(result)) {
        wxLogMessage("FindAudioEndpoint : failed to enumerate %s endpoints(%d)", "eRender", result);
        return result;
    }
    uint32_t count = 0;
    result = endpoints->GetCount(count);
    if (Failed(result)) {
        wxLogMessage("FindAudioEndpoint : failed to get count of endpoints(%d)", result);
        return result;
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::shared_ptr<EndpointDevice> item;
        result = endpoints->Item(i, item);
        if (Failed(result)) {
            wxLogMessage("FindAudioEndpoint : failed to get IMMDevice #%d from collection(%d)", int(i), result);
            return result;
        }
        // The property store must be open before GetFriendlyName can be asked.
        result = item->OpenPropertyStore();
        if (Failed(result)) {
            wxLogMessage("FindAudioEndpoint : unable to open property store for IMMDevice #%d (%d)", int(i),
                         result);
            return result;
        }
        std::string friendlyName;
        result = item->GetFriendlyName(friendlyName);
        if (Failed(result)) {
            wxLogMessage("FindAudioEndpoint : failed to get friendly name for IMMDevice #%d (%d)", int(i), result);
            return result;
        }
        // `name` is compared as a C string, so it must not be null.
        if (friendlyName == name) {
            wxLogMessage("FindAudioEndpoint : Found the %s Endpoint %d: \"%s\"", "eRender", int(i),
                         friendlyName.c_str());
            device = item;
            return RESULT_OK;
        }
    }
    return RESULT_OK;  // no such endpoint: no device, and nothing to log
}

// Only connector 0 of the endpoint's topology is followed, and the result is the part on the far
// side of that connector. The part's name is read only for the log, but a failure to read it still
// fails the step.
Result EndpointControls::GetFirstPartFromEndpointDevice(EndpointDevice& device, std::shared_ptr<Part>& part) {
    std::shared_ptr<DeviceTopology> topology;
    Result result = device.ActivateTopology(topology);
    if (Failed(result)) {
        wxLogMessage("GetFirstPartFromEndpointDevice : failed to activate ITopology on endpoint (%d)", result);
        return result;
    }
    std::shared_ptr<Connector> connector;
    result = topology->GetConnector(0, connector);
    if (Failed(result)) {
        wxLogMessage("GetFirstPartFromEndpointDevice : failed to get connector #0 (%d)", result);
        return result;
    }
    std::shared_ptr<Connector> connectedTo;
    result = connector->GetConnectedTo(connectedTo);
    if (Failed(result)) {
        wxLogMessage("GetFirstPartFromEndpointDevice : failed to get ConnectedTo connector (%d)", result);
        return result;
    }
    std::shared_ptr<Part> found;
    result = connectedTo->QueryPart(found);
    if (Failed(result)) {
        wxLogMessage("GetFirstPartFromEndpointDevice : failed IPart instance from ConnectedTo connector (%d)",
                     result);
        return result;
    }
    std::string name;
    result = found->GetName(name);
    if (Failed(result)) {
        wxLogMessage("GetFirstPartFromEndpointDevice : failed to get IPart friendly name (%d)", result);
        return result;
    }
    wxLogMessage("GetFirstPartFromEndpointDevice: Found device named >%s< for connector pPart", name.c_str());
    part = found;
    return RESULT_OK;
}

// Recurses through a chain of single-input parts. Example: part A has one input B, and B has three
// inputs; the call on A recurses to B and returns B's list with count 3. A part with no inputs
// ends the walk as a failure.
Result EndpointControls::GetMixerPartList(Part& part, std::shared_ptr<PartsList>& list, uint32_t& count) {
    std::shared_ptr<PartsList> incoming;
    if (Failed(part.EnumPartsIncoming(incoming))) {
        wxLogMessage("GetMixerPartList : failed to get parts list");
        return RESULT_FAIL;
    }
    uint32_t incomingCount = 0;
    if (Failed(incoming->GetCount(incomingCount))) {
        wxLogMessage("GetMixerPartList : failed to get parts list count");
        return RESULT_FAIL;
    }
    if (incomingCount > 1) {
        wxLogMessage("GetMixerPartList : found a part with %d incoming parts so we're done looking",
                     int(incomingCount));
        list = incoming;
        count = incomingCount;
        return RESULT_OK;
    }
    if (incomingCount == 1) {
        wxLogMessage("GetMixerPartList : count is one so recursing to look at that one");
        std::shared_ptr<Part> next;
        if (Failed(incoming->GetPart(0, next))) {
            wxLogMessage("GetMixerPartList : could not get a pointer to the incoming part to recurse to -- YIKES!!");
            return RESULT_FAIL;
        }
        return GetMixerPartList(*next, list, count);
    }
    wxLogMessage("GetMixerPartList : zero incoming parts here");
    return RESULT_FAIL;
}

// Expects input `index` to be a part with a mute control, fed by exactly one part with a level
// control. The members are assigned only at the end, so any failed step leaves them as the caller
// reset them.
Result EndpointControls::GetControlsFromNthPart(uint32_t index, PartsList& list) {
    // Nothing is handed over unless every step succeeds.
    std::shared_ptr<Part> part;
    if (Failed(list.GetPart(index, part))) {
        wxLogMessage("GetControlsFromNthPart : failed to get part %d from the list", int(index));
        return RESULT_FAIL;
    }
    std::shared_ptr<AudioMute> mute;
    if (Failed(part->ActivateMute(mute))) {
        wxLogMessage("GetControlsFromNthPart : the first part isn't a mute or looking for a mute failed");
        return RESULT_FAIL;
    }
    std::shared_ptr<PartsList> upstream;
    if (Failed(part->EnumPartsIncoming(upstream))) {
        wxLogMessage("GetControlsFromNthPart : can't enumerate parts upstream from the mute control");
        return RESULT_FAIL;
    }
    uint32_t count = 0;
    if (Failed(upstream->GetCount(count))) {
        wxLogMessage("GetControlsFromNthPart : count of incoming parts at mute control failed");
        return RESULT_FAIL;
    }
    // Zero inputs fail here as well as several: the level control must be the mute's single
    // source.
    if (count != 1) {
        wxLogMessage("GetControlsFromNthPart : count of incoming parts at mute control unexpected result, count(%d)",
                     int(count));
        return RESULT_FAIL;
    }
    std::shared_ptr<Part> levelPart;
    if (Failed(upstream->GetPart(0, levelPart))) {
        wxLogMessage("GetControlsFromNthPart : could not get the part upstream from the mute");
        return RESULT_FAIL;
    }
    std::shared_ptr<AudioVolumeLevel> level;
    if (Failed(levelPart->ActivateLevel(level))) {
        wxLogMessage(
            "GetControlsFromNthPart : the second part isn't a volume level control or looking for such a control "
            "failed");
        return RESULT_FAIL;
    }
    std::string name;
    if (Failed(levelPart->GetName(name))) {
        wxLogMessage("GetControlsFromNthPart : error getting name of volume level control!");
        return RESULT_FAIL;
    }
    wxLogMessage("GetControlsFromNthPart : found a volume and mute associated with part called >%s<", name.c_str());
    muteControl = mute;
    levelControl = level;
    // This is the level part's name, not the mute part's. SetUpEndpointControls compares it to
    // tell a new monitor from the one already saved.
    monitorName = name;
    return RESULT_OK;
}

// Reads at most MAX_LEVEL_CHANNELS channels: a six-channel control has only channels 0 and 1 saved
// and later set. A failed channel count counts as zero channels. The results of GetLevel and
// GetLevelRange are not checked, so a channel whose read fails keeps the values it held before
// (zero at first).
void EndpointControls::ReadChannelLevels() {
    if (!levelControl)
        return;
    uint32_t count = 0;
    if (Failed(levelControl->GetChannelCount(count)))
        count = 0;
    channelCount = std::min(count, MAX_LEVEL_CHANNELS);
    for (uint32_t c = 0; c < channelCount; ++c) {
        levelControl->GetLevel(c, savedLevels[c]);
        levelControl->GetLevelRange(c, ranges[c].minDb, ranges[c].maxDb, ranges[c].stepDb);
    }
}

// Does nothing unless both controls were found.
void EndpointControls::SetMonitorMute(bool mute) {
    if (HasControls())
        muteControl->SetMute(mute);
}

// Each channel is converted with its own saved range, so channels with different ranges land at
// the same relative position.
void EndpointControls::SetEndpointLevels(int32_t volume) {
    if (!levelControl)
        return;
    for (uint32_t c = 0; c < channelCount; ++c)
        levelControl->SetLevel(c, EndpointLevelDb(ranges[c], volume));
}

// Writes back the levels read when the monitor was saved, not any set since.
void EndpointControls::RestoreEndpointLevels() {
    if (!levelControl)
        return;
    for (uint32_t c = 0; c < channelCount; ++c)
        levelControl->SetLevel(c, savedLevels[c]);
}

// The mute is restored only when both controls are present, and the levels whenever the level
// control is. After a failed search both are empty, so nothing is written.
void EndpointControls::Restore() {
    if (!muteControl)
        return;
    if (levelControl)
        muteControl->SetMute(savedMute);
    RestoreEndpointLevels();
}

// Restores before the reset, since nothing can be written once the controls are gone. saved_ stays
// set, so a later search that finds the same monitor keeps the first saved state.
void EndpointControls::Release() {
    Restore();
    muteControl.reset();
    levelControl.reset();
}

}  // namespace sidetone
