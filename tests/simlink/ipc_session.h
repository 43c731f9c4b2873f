#pragma once
// A session of its own for one test: the IPC folder points at a fresh
// temporary folder, so the test's simulator lock and areas touch nobody
// else's. The test plays the simulator through the helpers.

#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "simlink/control_area.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

class IpcSessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Takes and drops the simulator's lock, as the simulator does while it runs.
    void StartSimulator();
    void StopSimulator();

    // Makes the control area, `size` bytes, zeroed; null on failure.
    simlink::RadioClientControl* MakeControlArea(size_t size = simlink::CONTROL_AREA_SIZE);

    // The status word as the simulator reads it; false when there is no area.
    bool ReadStatus(uint32_t& word);

    std::string folder;

private:
    std::string savedRuntime;
    bool hadRuntime = false;
    std::unique_ptr<platform::NamedMutex> simulatorLock;
    platform::SharedMemory controlArea;
};
