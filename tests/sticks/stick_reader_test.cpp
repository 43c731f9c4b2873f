// Game controllers as the client meets them: SDL virtual sticks attached in
// this process, read by the real reader on its own thread, their events fed
// to the board on the test's thread as the window feeds them on its own.
#include "sticks/stick_board.h"
#include "sticks/stick_reader.h"
#include "virtual_sticks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace {

using sticks::RadioKey;
using sticks::StickButton;
using sticks::StickEvent;

// Long enough for a loaded machine; the events come within milliseconds.
const auto kPatience = std::chrono::seconds(10);

class StickRig : public ::testing::Test {
protected:
    // Feeds the board with the reader's events until `done` holds; false
    // when the reader says nothing more for the patience's length.
    bool Until(const std::function<bool()>& done) {
        while (!done()) {
            StickEvent event;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!arrived_.wait_for(lock, kPatience, [this] { return !events_.empty(); }))
                    return false;
                event = events_.front();
                events_.pop_front();
            }
            Take(event);
        }
        return true;
    }
    // Attaches a stick and waits until the board has it.
    int Attach(const char* name, int buttons = 8, uint16_t product = 0x5a01) {
        const int device = sticks.Attach(name, buttons, product);
        EXPECT_GE(device, 0);
        EXPECT_TRUE(Until([&] { return added.count(device) != 0; }));
        return device;
    }
    // Presses or releases a button and waits until the board has seen it.
    void Set(int device, int button, bool pressed) {
        const int before = buttonEvents;
        ASSERT_TRUE(sticks.SetButton(device, button, pressed));
        ASSERT_TRUE(Until([&] { return buttonEvents > before; }));
    }
    void Detach(int device) {
        ASSERT_TRUE(sticks.Detach(device));
        ASSERT_TRUE(Until([&] { return removed.count(device) != 0; }));
    }
    std::vector<RadioKey> TakeKeys() {
        std::vector<RadioKey> taken;
        taken.swap(keys);
        return taken;
    }
    StickButton Bound(int device, int button) const {
        const sticks::StickBoard::Device& added = this->added.at(device);
        return {added.guid, added.order, button, added.name};
    }

    sticks::StickBoard board;
    std::vector<RadioKey> keys;
    std::optional<StickButton> captured;
    std::map<int, sticks::StickBoard::Device> added, removed;
    int buttonEvents = 0;

private:
    void Take(const StickEvent& event) {
        switch (event.kind) {
        case StickEvent::Kind::Added:
            added[event.device] = board.Add(event.device, event.guid, event.name, event.held);
            break;
        case StickEvent::Kind::Removed: {
            sticks::StickBoard::Device gone;
            if (board.Remove(event.device, gone, keys))
                removed[event.device] = gone;
            break;
        }
        case StickEvent::Kind::Button: {
            ++buttonEvents;
            sticks::StickBoard::Outcome outcome = board.Button(event.device, event.button, event.pressed);
            keys.insert(keys.end(), outcome.keys.begin(), outcome.keys.end());
            if (outcome.captured)
                captured = outcome.captured;
            break;
        }
        case StickEvent::Kind::Unavailable:
            ADD_FAILURE() << "no game controllers: " << event.error;
            break;
        }
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<StickEvent> events_;
    sticks::StickReader reader_{[this](const StickEvent& event) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(event);
        }
        arrived_.notify_all();
    }};

protected:
    VirtualSticks sticks{reader_};
};

TEST_F(StickRig, EachBoundButtonKeysItsOwnRadioAndNoOther) {
    const int stick = Attach("Zelm Test Stick");
    EXPECT_EQ(added[stick].order, 1);
    for (int radio = 0; radio < 3; ++radio)
        board.SetBinding(radio, Bound(stick, radio + 1));
    const struct {
        int button;
        std::vector<RadioKey> press;
    } cases[] = {
        {1, {{0, true}}},
        {2, {{1, true}}},
        {3, {{2, true}}},
        {4, {}},  // bound to nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Set(stick, c.button, true);
        EXPECT_EQ(TakeKeys(), c.press);
        Set(stick, c.button, false);
        std::vector<RadioKey> release = c.press;
        for (RadioKey& key : release)
            key.pressed = false;
        EXPECT_EQ(TakeKeys(), release);
    }
}

TEST_F(StickRig, ACaptureTakesTheFirstNewPressAndNeverAButtonHeldAtItsStart) {
    const int stick = Attach("Zelm Test Stick");
    Set(stick, 2, true);  // a mode switch, always pressed
    board.SetBinding(1, Bound(stick, 6));
    board.BeginCapture();
    // Flipped during the capture, it is still not taken.
    Set(stick, 2, false);
    Set(stick, 2, true);
    EXPECT_TRUE(board.Capturing());
    Set(stick, 6, true);  // bound to VHF: taken, transmits nothing
    EXPECT_FALSE(board.Capturing());
    ASSERT_TRUE(captured);
    EXPECT_EQ(*captured, Bound(stick, 6));
    EXPECT_EQ(sticks::StickButtonLabel(*captured), "Zelm Test Stick: button 6");
    Set(stick, 6, false);
    Set(stick, 5, true);  // the capture is over
    EXPECT_EQ(*captured, Bound(stick, 6));
    EXPECT_TRUE(TakeKeys().empty());
}

TEST_F(StickRig, ADeviceUnpluggedWhileHeldReleasesAndWorksAgainOncePluggedBack) {
    const int stick = Attach("Zelm Test Stick");
    board.SetBinding(2, Bound(stick, 3));
    Set(stick, 3, true);
    EXPECT_EQ(TakeKeys(), (std::vector<RadioKey>{{2, true}}));
    ASSERT_TRUE(board.Keyed(2));

    Detach(stick);
    EXPECT_EQ(TakeKeys(), (std::vector<RadioKey>{{2, false}}));
    EXPECT_EQ(buttonEvents, 1) << "SDL's releases of a lost device are not the player's";
    EXPECT_FALSE(board.Keyed(2));
    EXPECT_FALSE(board.Present(*board.Binding(2)));

    const int back = Attach("Zelm Test Stick");
    EXPECT_NE(back, stick);
    EXPECT_TRUE(board.Present(*board.Binding(2)));
    Set(back, 3, true);
    EXPECT_EQ(TakeKeys(), (std::vector<RadioKey>{{2, true}}));
    Set(back, 3, false);
    EXPECT_EQ(TakeKeys(), (std::vector<RadioKey>{{2, false}}));
}

TEST_F(StickRig, IdenticalDevicesAreToldApartByTheirOrderWhichEachKeeps) {
    const int first = Attach("Zelm Twin Throttle");
    const int second = Attach("Zelm Twin Throttle");
    const int other = Attach("Zelm Pedals", 4, 0x5a02);
    ASSERT_EQ(added[first].guid, added[second].guid);
    ASSERT_NE(added[first].guid, added[other].guid);
    EXPECT_EQ(added[first].order, 1);
    EXPECT_EQ(added[second].order, 2);
    EXPECT_EQ(added[other].order, 1);
    board.SetBinding(0, Bound(second, 1));

    for (int device : {first, other}) {
        Set(device, 1, true);
        Set(device, 1, false);
    }
    EXPECT_TRUE(TakeKeys().empty());
    Set(second, 1, true);
    EXPECT_EQ(TakeKeys(), (std::vector<RadioKey>{{0, true}}));
    Set(second, 1, false);
    TakeKeys();

    // The first goes and comes back: it takes order 1 again, and the second
    // keeps its 2 meanwhile.
    Detach(first);
    Set(second, 1, true);
    EXPECT_EQ(TakeKeys(), (std::vector<RadioKey>{{0, true}}));
    Set(second, 1, false);
    TakeKeys();
    const int back = Attach("Zelm Twin Throttle");
    EXPECT_EQ(added[back].order, 1);
    Set(back, 1, true);
    EXPECT_TRUE(TakeKeys().empty());
}

TEST_F(StickRig, ABindingChangedWhileItsButtonIsHeldReleasesTheRadio) {
    const int stick = Attach("Zelm Test Stick");
    board.SetBinding(0, Bound(stick, 1));
    Set(stick, 1, true);
    EXPECT_EQ(TakeKeys(), (std::vector<RadioKey>{{0, true}}));
    EXPECT_EQ(board.SetBinding(0, Bound(stick, 2)), (std::vector<RadioKey>{{0, false}}));
    Set(stick, 1, false);
    EXPECT_TRUE(TakeKeys().empty());
    EXPECT_TRUE(board.SetBinding(0, std::nullopt).empty());
}

}  // namespace
