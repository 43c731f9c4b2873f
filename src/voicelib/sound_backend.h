#pragma once
// A sound mode: a family of devices (PortAudio's host APIs, or the sound
// files of tests and bots) that can list its devices and run one stream per
// device. A running stream moves 10 ms blocks of our sample format between
// its device and a BlockPump, on a thread of the stream's own.

#include <memory>
#include <string>
#include <vector>

namespace voicelib {

enum class Direction { Capture, Playback };

struct DeviceInfo {
    std::string name;
    std::string id;
};

// Called on the stream's thread, once per block of kBlockSamples frames.
// Each call says whether the pump still has use for the device: false while
// nothing plays (playback) or nobody is keyed (capture). A device that can
// rest may then do so until wakeFd (an eventfd; -1 for never) becomes
// readable, and must be moving blocks again at once when it does.
class BlockPump {
public:
    // What a rendered block holds.
    struct Rendered {
        bool sounding;  // something plays or is about to: the device is in use
        bool panned;    // a sound of the mix is placed in one ear
    };
    virtual bool captured(const int16_t* block) = 0;
    // Fills kBlockSamples frames of `channels` (1 or 2) interleaved samples.
    virtual Rendered render(int16_t* block, int channels) = 0;
    virtual int wakeFd() const { return -1; }

protected:
    ~BlockPump() = default;
};

// A running stream; destroying it stops the device and waits until the
// pump is no longer called.
class DeviceStream {
public:
    virtual ~DeviceStream() = default;
};

class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    virtual const std::string& mode() const = 0;
    virtual std::vector<DeviceInfo> devices(Direction direction) = 0;
    // VOICE_OK, or VOICE_ERR_NO_DEVICE when the mode has no default device.
    virtual unsigned defaultDevice(Direction direction, DeviceInfo& device) = 0;
    // Opens and starts the device with id (an id from devices, or one the
    // mode resolves itself); VOICE_OK or why not, with why for the log.
    virtual unsigned open(Direction direction, const std::string& id, BlockPump& pump,
                          std::unique_ptr<DeviceStream>& stream, std::string& why) = 0;
    // The mode's sound server is away: no device works now, and streams
    // opened meanwhile (id "" for the server's default) start once it is back.
    virtual bool serverAway() const { return false; }
};

}  // namespace voicelib
