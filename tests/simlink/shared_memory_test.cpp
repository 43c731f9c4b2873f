/*
 * Tests the shared memory wrapper against files in the session's IPC folder. Create must make an
 * owner-only area that a second handle opened with OpenExisting sees live. It must keep and extend
 * an existing file without shrinking it. OpenExisting must refuse files that are missing, too
 * small, owned by another user, links, folders, FIFOs or oversized. StatOf and WriteFile reach the
 * same folder through platform::IpcPath, so a test can plant files before the wrapper runs and
 * then inspect their sizes and modes.
 */
#include "ipc_session.h"
#include "platform/ipc_folder.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::SharedMemory;
using Result = platform::SharedMemory::Result;
using SharedMemoryTest = IpcSessionTest;

namespace {

// When stat fails the zero-initialised struct is returned, so a missing file reads as size 0 and
// mode 0 instead of stopping the test.
struct stat StatOf(const std::string& name) {
    struct stat info {};
    stat(platform::IpcPath(name).c_str(), &info);
    return info;
}

void WriteFile(const std::string& name, const std::string& bytes) {
    // O_TRUNC lets a test replace an earlier file of the same name, and mode 0600 means a planted
    // file differs from a real area only in the property a case targets.
    int fd = open(platform::IpcPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // An ASSERT_* in a void helper returns only from the helper, so the calling test keeps running
    // after a failure here.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
}

}  // namespace

TEST_F(SharedMemoryTest, CreateMakesAPrivateAreaThatOthersSee) {
    SharedMemory writer;
    ASSERT_EQ(writer.Create("area", 4), Result::Ok);
    struct stat info = StatOf("area");
    // Only the permission bits are compared, with the file-type bits masked off.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 4);
    std::memcpy(writer.data(), "abcd", 4);

    SharedMemory reader;
    ASSERT_EQ(reader.OpenExisting("area", 4), Result::Ok);
    EXPECT_EQ(std::memcmp(reader.data(), "abcd", 4), 0);
    // Writing after the reader has mapped the area shows that both handles share the same pages
    // rather than a copy taken at open.
    std::memcpy(writer.data(), "wxyz", 4);
    EXPECT_EQ(std::memcmp(reader.data(), "wxyz", 4), 0);
}

TEST_F(SharedMemoryTest, CreateKeepsAndGrowsAnExistingArea) {
    WriteFile("area", "ab");
    SharedMemory area;
    ASSERT_EQ(area.Create("area", 4), Result::Ok);
    // The two planted bytes survive and the growth is zero-filled, so "ab" becomes "ab" followed
    // by two zero bytes.
    EXPECT_EQ(std::memcmp(area.data(), "ab\0\0", 4), 0);
    EXPECT_EQ(StatOf("area").st_size, 4);
    // A longer area is not cut down.
    WriteFile("long", "abcdefgh");
    ASSERT_EQ(area.Create("long", 4), Result::Ok);
    EXPECT_EQ(StatOf("long").st_size, 8);
}

TEST_F(SharedMemoryTest, OpenExistingRefusesWhatItCannotTrust) {
    WriteFile("short", "abc");
    WriteFile("theirs", "abcd");
    // Only root can give a file away; elsewhere that case is left out.
    bool haveTheirs = chown(platform::IpcPath("theirs").c_str(), geteuid() + 1, getegid()) == 0;
    WriteFile("target", "abcd");
    ASSERT_EQ(symlink(platform::IpcPath("target").c_str(), platform::IpcPath("link").c_str()), 0);
    ASSERT_EQ(mkdir(platform::IpcPath("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(platform::IpcPath("fifo").c_str(), 0600), 0);
    WriteFile("huge", "");
    // 64 << 20 bytes is 64 MiB, far beyond the 4 bytes asked for.
    ASSERT_EQ(truncate(platform::IpcPath("huge").c_str(), 64 << 20), 0);

    struct Case {
        const char* name;
        const char* why;
    } cases[] = {{"absent", "absent"},
                 {"short", "shorter than asked"},
                 {"theirs", "another user's"},
                 {"link", "a symbolic link"},
                 {"folder", "not a file"},
                 {"fifo", "a FIFO, which must not hold the caller"},
                 {"huge", "far larger than any area"}};
    for (const Case& c : cases) {
        if (std::string(c.name) == "theirs" && !haveTheirs)
            continue;
        SharedMemory area;
        EXPECT_EQ(area.OpenExisting(c.name, 4), Result::OpenFailed) << c.why;
        EXPECT_EQ(area.data(), nullptr) << c.why;
        // Create may then make or extend a regular file of the caller's only for the absent name
        // and the 3-byte file; every other planted entry is refused by Create as well.
        EXPECT_EQ(area.Create(c.name, 4) == Result::Ok, std::string(c.name) == "absent" || std::string(c.name) == "short")
            << c.why;
    }
    EXPECT_EQ(StatOf("target").st_size, 4);  // the link was not followed
}

TEST_F(SharedMemoryTest, CloseTwiceIsHarmless) {
    SharedMemory area;
    // Closing an object that was never opened also returns true, so callers need not track whether
    // Create succeeded.
    EXPECT_TRUE(area.Close());
    ASSERT_EQ(area.Create("area", 4), Result::Ok);
    EXPECT_TRUE(area.Close());
    // After Close, data() is null, and a further Close still reports success.
    EXPECT_EQ(area.data(), nullptr);
    EXPECT_TRUE(area.Close());
}
