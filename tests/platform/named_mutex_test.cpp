#include "platform/ipc_folder.h"
#include "platform/named_mutex.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Points the IPC folder at a fresh folder of its own for one test.
class IpcFolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zelm-ipc-XXXXXX";
        folder_ = mkdtemp(pattern);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved_ = old ? old : "";
        hadOld_ = old != nullptr;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld_)
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    std::string folder_, saved_;
    bool hadOld_ = false;
};

// Runs `probe` in a child process and returns its exit status: named
// mutexes are seen across processes, which is what they are for.
int InChild(bool (*probe)()) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(probe() ? 1 : 0);
    int status = 0;
    waitpid(pid, &status, 0);
    return WEXITSTATUS(status);
}

}  // namespace

using NamedMutexTest = IpcFolderFixture;

TEST_F(NamedMutexTest, IpcFolderFollowsTheSession) {
    EXPECT_EQ(platform::IpcFolder(), folder_);
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(platform::IpcFolder(), "/dev/shm");
}

TEST_F(NamedMutexTest, SecondHolderSeesTheFirstUntilItGoes) {
    EXPECT_FALSE(platform::NamedMutexExists("zelm-test"));
    {
        platform::NamedMutex first("zelm-test");
        EXPECT_EQ(first.state(), platform::NamedMutex::State::Created);
        EXPECT_EQ(InChild([] {
                      return platform::NamedMutex("zelm-test").state() ==
                             platform::NamedMutex::State::AlreadyExists;
                  }),
                  1);
        EXPECT_EQ(InChild([] { return platform::NamedMutexExists("zelm-test"); }), 1);
        // Probing never takes the lock: the holder keeps it after many probes.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(platform::NamedMutexExists("zelm-test"));
    }
    // The lock file stays behind, but nobody holds it now.
    EXPECT_FALSE(platform::NamedMutexExists("zelm-test"));
    EXPECT_EQ(InChild([] { return platform::NamedMutexExists("zelm-test"); }), 0);
    platform::NamedMutex again("zelm-test");
    EXPECT_EQ(again.state(), platform::NamedMutex::State::Created);
}

TEST_F(NamedMutexTest, MissingFolderFailsWithoutClaimingAHolder) {
    setenv("XDG_RUNTIME_DIR", "/nonexistent-ipc-folder", 1);
    platform::NamedMutex mutex("zelm-test");
    EXPECT_EQ(mutex.state(), platform::NamedMutex::State::Failed);
    EXPECT_FALSE(platform::NamedMutexExists("zelm-test"));
}

TEST_F(NamedMutexTest, SomethingPlantedAtTheLockPathIsNeitherHeldNorTaken) {
    // In /dev/shm any local user can put a FIFO or a link where a lock file
    // belongs: a probe must not wait on it, and nobody holds it.
    const std::string target = folder_ + "/elsewhere";
    ASSERT_EQ(mkfifo((folder_ + "/zelm-fifo.lock").c_str(), 0600), 0);
    ASSERT_EQ(symlink(target.c_str(), (folder_ + "/zelm-link.lock").c_str()), 0);
    for (const char* name : {"zelm-fifo", "zelm-link"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(platform::NamedMutexExists(name));
        EXPECT_EQ(platform::NamedMutex(name).state(), platform::NamedMutex::State::Failed);
    }
    EXPECT_NE(access(target.c_str(), F_OK), 0);  // the link was not followed
}
