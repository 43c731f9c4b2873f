#include "sticks/stick_reader.h"

#include <SDL.h>
#include <pthread.h>

#include <chrono>
#include <map>

namespace sticks {

namespace {

// SDL is one per process: a second reader would share it behind the
// first one's back.
std::atomic<bool> sdlTaken{false};

// Asked of SDL before it starts.
void SetHints() {
    // Events come while another program (the simulator) has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SIGINT and SIGTERM stay the process's own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Read every device through the kernel's input events: SDL's own HID
    // drivers write to some controllers (lights, report modes) that the
    // simulator is reading too.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
}

// One open device and the buttons as last reported.
struct OpenStick {
    SDL_Joystick* joystick = nullptr;
    std::vector<bool> held;
};

class Devices {
public:
    explicit Devices(const std::function<void(const StickEvent&)>& sink) : sink_(sink) {}
    ~Devices() {
        for (auto& [id, stick] : open_)
            SDL_JoystickClose(stick.joystick);
    }

    bool AnyOpen() const { return !open_.empty(); }

    void Take(const SDL_Event& event) {
        switch (event.type) {
        case SDL_JOYDEVICEADDED:
            Open(event.jdevice.which);
            break;
        case SDL_JOYDEVICEREMOVED:
            Close(event.jdevice.which);
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            Button(event.jbutton.which, event.jbutton.button, event.jbutton.state == SDL_PRESSED);
            break;
        default:
            break;
        }
    }

private:
    void Open(int index) {
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        if (!joystick)
            return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        if (open_.count(id)) {  // reported twice: once at start-up, once as added
            SDL_JoystickClose(joystick);
            return;
        }
        // A device tells the buttons it holds at its first update, as
        // presses: they are read here and their events dropped below.
        SDL_JoystickUpdate();
        OpenStick& stick = open_[id];
        stick.joystick = joystick;
        const int buttons = SDL_JoystickNumButtons(joystick);
        stick.held.assign(buttons > 0 ? buttons : 0, false);
        StickEvent added;
        added.kind = StickEvent::Kind::Added;
        added.device = id;
        char guid[33] = {};
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof guid);
        added.guid = guid;
        const char* name = SDL_JoystickName(joystick);
        added.name = name ? name : "";
        for (int button = 0; button < buttons; ++button) {
            stick.held[button] = SDL_JoystickGetButton(joystick, button) == SDL_PRESSED;
            if (stick.held[button])
                added.held.push_back(button + 1);
        }
        sink_(added);
    }

    void Close(SDL_JoystickID id) {
        const auto found = open_.find(id);
        if (found == open_.end())
            return;
        SDL_JoystickClose(found->second.joystick);
        open_.erase(found);
        StickEvent removed;
        removed.kind = StickEvent::Kind::Removed;
        removed.device = id;
        sink_(removed);
    }

    void Button(SDL_JoystickID id, int button, bool pressed) {
        const auto found = open_.find(id);
        if (found == open_.end() || button >= int(found->second.held.size()))
            return;
        OpenStick& stick = found->second;
        // SDL lets go of every button of a device it lost before it says the
        // device is gone: those releases are the removal's, not the player's.
        if (!SDL_JoystickGetAttached(stick.joystick) || stick.held[button] == pressed)
            return;
        stick.held[button] = pressed;
        StickEvent changed;
        changed.kind = StickEvent::Kind::Button;
        changed.device = id;
        changed.button = button + 1;
        changed.pressed = pressed;
        sink_(changed);
    }

    const std::function<void(const StickEvent&)>& sink_;
    std::map<SDL_JoystickID, OpenStick> open_;
};

}  // namespace

StickReader::StickReader(std::function<void(const StickEvent&)> sink) : sink_(std::move(sink)) {
    thread_ = std::thread([this] { Run(); });
}

StickReader::~StickReader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void StickReader::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

bool StickReader::RunTasks(int waitMs) {
    std::vector<std::function<void()>> tasks;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (tasks_.empty() && !stop_)
            wake_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return stop_ || !tasks_.empty(); });
        if (stop_)
            return false;
        tasks.swap(tasks_);
    }
    for (auto& task : tasks)
        task();
    return true;
}

void StickReader::Run() {
    pthread_setname_np(pthread_self(), "zelm-sticks");  // for top -H and the debugger
    auto unavailable = [this](const std::string& error) {
        StickEvent event;
        event.kind = StickEvent::Kind::Unavailable;
        event.error = error;
        sink_(event);
    };
    if (sdlTaken.exchange(true)) {
        unavailable("another reader holds SDL in this process");
        return;
    }
    SetHints();
    if (SDL_Init(SDL_INIT_JOYSTICK) != 0) {
        unavailable(SDL_GetError());
        SDL_Quit();
        sdlTaken = false;
        return;
    }
    {
        Devices devices(sink_);
        do {
            SDL_Event event;
            while (SDL_PollEvent(&event))
                devices.Take(event);
        } while (RunTasks(devices.AnyOpen() ? kPollMs : kIdlePollMs));
    }
    SDL_Quit();
    sdlTaken = false;
}

}  // namespace sticks
