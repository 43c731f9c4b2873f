#include "virtual_sticks.h"

#include <SDL.h>

#include <chrono>
#include <future>

namespace {

// Runs `work` on the reader's thread and waits for its answer; `failed`
// when the reader does not answer within 10 s.
template <typename Result, typename Work>
Result OnReader(sticks::StickReader& reader, Work work, Result failed) {
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    reader.Post([promise, work] { promise->set_value(work()); });
    return answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? answer.get() : failed;
}

}  // namespace

// A task posted once another has finished runs after the reader's next look
// at the devices.
bool VirtualSticks::Settle() {
    return OnReader(reader_, [] { return true; }, false);
}

int VirtualSticks::Attach(const char* name, int buttons, uint16_t product) {
    const int device = OnReader(
        reader_,
        [name, buttons, product] {
            SDL_VirtualJoystickDesc desc;
            SDL_zero(desc);
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
            desc.nbuttons = static_cast<Uint16>(buttons);
            desc.vendor_id = 0x2e8a;
            desc.product_id = product;
            desc.name = name;
            const int index = SDL_JoystickAttachVirtualEx(&desc);
            return index < 0 ? -1 : static_cast<int>(SDL_JoystickGetDeviceInstanceID(index));
        },
        -1);
    return Settle() ? device : -1;
}

bool VirtualSticks::SetButton(int device, int button, bool pressed) {
    return OnReader(
        reader_,
        [device, button, pressed] {
            SDL_Joystick* joystick = SDL_JoystickFromInstanceID(device);
            return joystick && SDL_JoystickSetVirtualButton(joystick, button - 1, pressed ? 1 : 0) == 0;
        },
        false) && Settle();
}

bool VirtualSticks::Detach(int device) {
    return OnReader(
        reader_,
        [device] {
            for (int index = 0; index < SDL_NumJoysticks(); ++index) {
                if (SDL_JoystickGetDeviceInstanceID(index) == device)
                    return SDL_JoystickDetachVirtual(index) == 0;
            }
            return false;
        },
        false) && Settle();
}
