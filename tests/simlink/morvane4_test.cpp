#include "ipc_session.h"
#include "simlink/morvane4.h"
#include "platform/ipc_folder.h"
#include "simlink/simulator_probe.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace simlink;
using Morvane4Test = IpcSessionTest;

namespace {

std::vector<std::string> boxes;  // "caption|text" of every error box shown

void RecordBox(const char* caption, const char* text) {
    boxes.push_back(std::string(caption) + "|" + text);
}

void AddPeer(RadioClientControl& area, int index, const char* name, float range, float agl = 0) {
    std::strncpy(area.peers[index].name, name, sizeof area.peers[index].name);
    area.peers[index].range = range;
    area.peers[index].agl = agl;
}

}  // namespace

TEST_F(Morvane4Test, StatusWordIsZeroAtCreationAndNotZeroedAgain) {
    boxes.clear();
    Morvane4 link(RecordBox);
    ASSERT_TRUE(link.OpenStatus());
    uint32_t word = 99;
    ASSERT_TRUE(ReadStatus(word));
    EXPECT_EQ(word, 0u);
    link.SetStatusFlags(ClientActive | Connected);
    ASSERT_TRUE(link.OpenStatus());
    ASSERT_TRUE(ReadStatus(word));
    EXPECT_EQ(word, ClientActive | Connected);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Morvane4Test, AnExistingStatusAreaIsTakenOverAndZeroed) {
    platform::SharedMemory other;
    ASSERT_EQ(other.Create(STATUS_AREA_NAME, 4), platform::SharedMemory::Result::Ok);
    std::memset(other.data(), 0xFF, 4);
    Morvane4 link;
    ASSERT_TRUE(link.OpenStatus());
    uint32_t word = 99;
    ASSERT_TRUE(ReadStatus(word));
    EXPECT_EQ(word, 0u);
}

TEST_F(Morvane4Test, CloseStatusLeavesTheControlAreaOpen) {
    StartSimulator();
    ASSERT_NE(MakeControlArea(), nullptr);
    Morvane4 link;
    ASSERT_TRUE(link.OpenStatus());
    ASSERT_TRUE(link.Open());
    link.SetStatusFlags(Connected);
    link.CloseStatus();
    uint32_t word = 99;
    ASSERT_TRUE(ReadStatus(word));
    EXPECT_EQ(word, 0u);  // a closed client reads as inactive
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(link.Open());
}

// The simulator may do anything to the status file while the client runs;
// each change decides where the word lands, never whether the client lives.
TEST_F(Morvane4Test, AStatusFileTruncatedGrownOrReplacedLeavesTheClientRunning) {
    const std::string path = platform::IpcPath(STATUS_AREA_NAME);
    struct Case {
        const char* name;
        std::function<void()> change;
        bool wordInFile;  // the simulator still finds the word at the file's path
    };
    const Case cases[] = {
        {"truncated to nothing", [&] { ASSERT_EQ(truncate(path.c_str(), 0), 0); }, true},
        {"truncated to two bytes", [&] { ASSERT_EQ(truncate(path.c_str(), 2), 0); }, true},
        {"grown to 1 MiB", [&] { ASSERT_EQ(truncate(path.c_str(), 1 << 20), 0); }, true},
        {"replaced by a new file",
         [&] {
             ASSERT_EQ(unlink(path.c_str()), 0);
             const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
             ASSERT_GE(fd, 0);
             const uint32_t other = 0xFFFFFFFF;
             ASSERT_EQ(write(fd, &other, sizeof other), ssize_t(sizeof other));
             close(fd);
         },
         false},
        {"removed", [&] { ASSERT_EQ(unlink(path.c_str()), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        Morvane4 link;
        ASSERT_TRUE(link.OpenStatus());
        link.SetStatusFlags(ClientActive);
        c.change();
        // A mapped word would raise SIGBUS here on a file cut below it.
        link.SetStatusFlags(ClientActive | Connected);
        EXPECT_EQ(link.StatusFlags(), ClientActive | Connected);
        uint32_t word = 99;
        if (c.wordInFile) {
            ASSERT_TRUE(ReadStatus(word));
            EXPECT_EQ(word, ClientActive | Connected);
        }
        link.CloseStatus();
        EXPECT_EQ(link.StatusFlags(), 0u);
        if (c.wordInFile) {
            ASSERT_TRUE(ReadStatus(word));
            EXPECT_EQ(word, 0u);
        }
    }
}

TEST_F(Morvane4Test, WithoutAStatusAreaTheWordIsKeptHere) {
    setenv("XDG_RUNTIME_DIR", "/nonexistent-ipc-folder", 1);
    boxes.clear();
    Morvane4 link(RecordBox);
    EXPECT_FALSE(link.OpenStatus());
    EXPECT_TRUE(boxes.empty());  // a failed creation is silent
    link.SetStatusFlags(ClientActive);
    EXPECT_EQ(link.StatusFlags(), ClientActive);
}

TEST_F(Morvane4Test, CloseWithNothingOpenShowsNothing) {
    boxes.clear();
    Morvane4 link(RecordBox);
    link.Close();
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    RadioClientControl area;
    EXPECT_FALSE(link.ReadControl(&area));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Morvane4Test, OpenNeedsAWholeControlArea) {
    Morvane4 link;
    EXPECT_FALSE(link.Open());  // not made yet
    ASSERT_NE(MakeControlArea(CONTROL_AREA_SIZE - 1), nullptr);
    EXPECT_FALSE(link.Open());
    EXPECT_FALSE(link.IsOpen());
    ASSERT_NE(MakeControlArea(CONTROL_AREA_SIZE), nullptr);
    EXPECT_TRUE(link.Open());
}

TEST_F(Morvane4Test, ReadControlCopiesWhatTheSimulatorWrote) {
    RadioClientControl* written = MakeControlArea();
    ASSERT_NE(written, nullptr);
    Morvane4 link;
    ASSERT_TRUE(link.Open());
    written->radios[1].frequency = 124000;
    std::strcpy(written->callsign, "FALCON");
    RadioClientControl area;
    ASSERT_TRUE(link.ReadControl(&area));
    EXPECT_EQ(area.radios[1].frequency, 124000);
    EXPECT_STREQ(area.callsign, "FALCON");
    link.Close();
    EXPECT_FALSE(link.ReadControl(&area));
}

TEST_F(Morvane4Test, FindPeerCopiesTheMatchAndTheOwnAircraft) {
    StartSimulator();
    RadioClientControl* written = MakeControlArea();
    ASSERT_NE(written, nullptr);
    AddPeer(*written, 0, "ME", 0, 1500);
    AddPeer(*written, 1, "FALCON", 9000, 300);
    written->peerCount = 2;
    Morvane4 link;
    ASSERT_TRUE(link.Open());

    PeerFound found{};
    ASSERT_TRUE(link.FindPeer("FALCON-UHF", &found));
    EXPECT_STREQ(found.peer.name, "FALCON");
    EXPECT_EQ(found.peer.range, 9000);
    EXPECT_EQ(found.own.agl, 1500);
    link.Close();
    EXPECT_STREQ(found.peer.name, "FALCON");  // still the caller's after the area closed
}

TEST_F(Morvane4Test, FindPeerFindsNothingWithoutSimulatorAreaOrName) {
    RadioClientControl* written = MakeControlArea();
    ASSERT_NE(written, nullptr);
    AddPeer(*written, 0, "FALCON", 1);
    written->peerCount = 1;
    Morvane4 link;
    PeerFound found{};
    found.peer.agl = 42;

    StartSimulator();
    EXPECT_FALSE(link.FindPeer("FALCON-UHF", &found));  // area not open
    ASSERT_TRUE(link.Open());
    EXPECT_FALSE(link.FindPeer(nullptr, &found));
    EXPECT_TRUE(link.FindPeer("FALCON-UHF", &found));
    StopSimulator();
    EXPECT_FALSE(IsSimulatorRunning());
    found.peer.agl = 42;
    EXPECT_FALSE(link.FindPeer("FALCON-UHF", &found));  // still mapped, simulator gone
    EXPECT_EQ(found.peer.agl, 42);  // left alone on failure
}

// A simulator that cuts its area short, or grows it, while the client has it
// open: a read that finds no whole area fails (a mapped area would have
// crashed the client with SIGBUS), and the area is read again once whole.
TEST_F(Morvane4Test, AnAreaCutShortOrGrownIsNeverACrash) {
    StartSimulator();
    RadioClientControl* written = MakeControlArea();
    ASSERT_NE(written, nullptr);
    AddPeer(*written, 0, "FALCON", 1);
    written->peerCount = 1;
    written->radios[0].frequency = 251000;
    Morvane4 link;
    ASSERT_TRUE(link.Open());
    const std::string path = platform::IpcPath(CONTROL_AREA_NAME);

    ASSERT_EQ(truncate(path.c_str(), 10), 0);
    RadioClientControl area;
    PeerFound found;
    EXPECT_FALSE(link.ReadControl(&area));
    EXPECT_FALSE(link.FindPeer("FALCON-UHF", &found));

    ASSERT_EQ(truncate(path.c_str(), CONTROL_AREA_SIZE * 4), 0);
    RadioClientControl rewritten{};
    rewritten.radios[0].frequency = 262000;
    std::strcpy(rewritten.peers[0].name, "VIPER");
    rewritten.peerCount = 1;
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &rewritten, sizeof rewritten, 0), ssize_t(sizeof rewritten));
    close(fd);
    ASSERT_TRUE(link.ReadControl(&area));
    EXPECT_EQ(area.radios[0].frequency, 262000);
    EXPECT_TRUE(link.FindPeer("VIPER-VHF", &found));
}

// Voice threads look peers up while the GUI thread opens and closes the
// area; a reader that used a closed (or reused) descriptor would read
// another file or fail where it should not.
TEST_F(Morvane4Test, ReadersNeverUseADescriptorBeingClosed) {
    StartSimulator();
    RadioClientControl* written = MakeControlArea();
    ASSERT_NE(written, nullptr);
    AddPeer(*written, 0, "FALCON", 1);
    written->peerCount = 1;
    Morvane4 link;
    std::atomic<bool> stop{false};
    std::atomic<int> hits{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            PeerFound found;
            RadioClientControl copy;
            while (!stop.load()) {
                if (link.FindPeer("FALCON-UHF", &found) && link.ReadControl(&copy))
                    hits.fetch_add(1);
            }
        });
    }
    for (int round = 0; round < 2000; ++round) {
        ASSERT_TRUE(link.Open());
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        link.Close();
        // Leaves the old descriptor closed for a while before it can be reused.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_GT(hits.load(), 0);
}
