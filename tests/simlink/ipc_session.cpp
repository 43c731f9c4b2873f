/*
 * Gives each test its own IPC folder by pointing XDG_RUNTIME_DIR at a fresh temporary folder. It
 * lets the test act as the simulator by holding the simulator mutex and making the control area
 * there.
 */
#include "ipc_session.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

void IpcSessionTest::SetUp() {
    char pattern[] = "/tmp/zelm-simlink-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Keeps an unset variable apart from an empty one, so TearDown can put either back exactly.
    hadRuntime = runtime != nullptr;
    savedRuntime = runtime ? runtime : "";
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

void IpcSessionTest::TearDown() {
    // The lock and area are released while XDG_RUNTIME_DIR still names the test folder; only then
    // is the old value restored and the folder removed.
    simulatorLock.reset();
    controlArea.Close();
    if (hadRuntime)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder);
}

void IpcSessionTest::StartSimulator() {
    simulatorLock = std::make_unique<platform::NamedMutex>(simlink::SIMULATOR_MUTEX_NAME);
    ASSERT_EQ(simulatorLock->state(), platform::NamedMutex::State::Created);
}

void IpcSessionTest::StopSimulator() {
    simulatorLock.reset();
}

simlink::RadioClientControl* IpcSessionTest::MakeControlArea(size_t size) {
    if (controlArea.Create(simlink::CONTROL_AREA_NAME, size) != platform::SharedMemory::Result::Ok)
        return nullptr;
    std::memset(controlArea.data(), 0, size);
    // A short area is never read through this type by the tests.
    return static_cast<simlink::RadioClientControl*>(controlArea.data());
}

bool IpcSessionTest::ReadStatus(uint32_t& word) {
    platform::SharedMemory status;
    // Only an area that already exists is opened; the word is copied out before status goes out of
    // scope.
    if (status.OpenExisting(simlink::STATUS_AREA_NAME, sizeof word) != platform::SharedMemory::Result::Ok)
        return false;
    std::memcpy(&word, status.data(), sizeof word);
    return true;
}
