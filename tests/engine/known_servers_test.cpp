// The known-servers file: every state it can be in gives one outcome, and
// remembering a server never leaves a part of a line behind.
#include "engine/known_servers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const uid_t kNobody = 65534;

class KnownServersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "known-servers-XXXXXX";
        ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
        folder = pattern;
        // Another user may look in (the unreadable case runs as one).
        ::chmod(folder.c_str(), 0755);
        path = folder + "/known-servers";
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    void Write(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
        ::chmod(file.c_str(), 0600);
    }
    std::string Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string folder, path;
};

// Looks the server up in a child process running as `uid`: only there can
// a file be unreadable for a test that runs as root.
ServerPin LookAs(uid_t uid, const KnownServers& servers) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {ServerPin::Kind::Known, "pipe failed", ""};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(1);
        const ServerPin pin = servers.Look("10.0.0.1", 9987);
        const std::string answer = std::to_string(static_cast<int>(pin.kind)) + pin.problem;
        ssize_t ignored = ::write(fds[1], answer.data(), answer.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char block[512];
    for (ssize_t got; (got = ::read(fds[0], block, sizeof block)) > 0;)
        answer.append(block, static_cast<size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (answer.empty())
        return {ServerPin::Kind::Known, "child failed", ""};
    return {static_cast<ServerPin::Kind>(answer[0] - '0'), "", answer.substr(1)};
}

TEST_F(KnownServersTest, EachStateOfTheFileGivesItsOutcome) {
    const std::string line = "10.0.0.1:9987 AA:BB:CC\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        ServerPin::Kind kind;
        const char* fingerprintOrProblem;  // the fingerprint, or a part of the problem
        bool asNobody = false;
        bool needsRoot = false;  // only root may give a file away
    };
    const Case cases[] = {
        {"absent", [] {}, ServerPin::Kind::New, ""},
        {"empty", [&] { Write(path, ""); }, ServerPin::Kind::New, ""},
        {"other servers only", [&] { Write(path, "# mine\n\n10.0.0.1:9988 AA:BB:CC\n"); }, ServerPin::Kind::New, ""},
        {"known", [&] { Write(path, "10.0.0.2:9987 11:22\n" + line); }, ServerPin::Kind::Known, "AA:BB:CC"},
        {"a link to the file",
         [&] {
             Write(folder + "/dotfile", line);
             ::symlink((folder + "/dotfile").c_str(), path.c_str());
         },
         ServerPin::Kind::Known, "AA:BB:CC"},
        {"a link to nothing",
         [&] { ::symlink((folder + "/gone").c_str(), path.c_str()); }, ServerPin::Kind::New, ""},
        {"a folder", [&] { ::mkdir(path.c_str(), 0700); }, ServerPin::Kind::Unusable, ": not a regular file"},
        {"a FIFO", [&] { ::mkfifo(path.c_str(), 0600); }, ServerPin::Kind::Unusable, ": not a regular file"},
        {"unreadable",
         [&] {
             Write(path, line);
             ::chmod(path.c_str(), 0);
             if (::geteuid() == 0)
                 ::chown(path.c_str(), kNobody, kNobody);
         },
         ServerPin::Kind::Unusable, ": Permission denied", true},
        {"a cut line", [&] { Write(path, line + "10.0.0.1:9988 AA:B"); }, ServerPin::Kind::Unusable,
         " line 2: not a \"host:port fingerprint\" line"},
        {"the server's own line cut", [&] { Write(path, "10.0.0.1:9987 AA:BB:C"); }, ServerPin::Kind::Unusable,
         " line 1: "},
        {"a whole line without its line break", [&] { Write(path, "10.0.0.1:9987 AA:BB:CC"); },
         ServerPin::Kind::Unusable, " line 1: "},
        {"a line with more fields", [&] { Write(path, "10.0.0.1:9987 AA:BB:CC x\n"); }, ServerPin::Kind::Unusable,
         " line 1: "},
        {"a foreign owner",
         [&] {
             Write(path, line);
             ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
         },
         ServerPin::Kind::Unusable, ": belongs to another user", false, true},
        {"too large",
         [&] {
             std::string text;
             while (text.size() <= static_cast<size_t>(KnownServers::kSizeLimit))
                 text += "10.9.9.9:1 AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA\n";
             Write(path, line + text);
         },
         ServerPin::Kind::Unusable, ": larger than 256 KiB"},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.make();
        const KnownServers servers(path);
        const ServerPin pin =
            c.asNobody && ::geteuid() == 0 ? LookAs(kNobody, servers) : servers.Look("10.0.0.1", 9987);
        EXPECT_EQ(static_cast<int>(pin.kind), static_cast<int>(c.kind));
        if (c.kind == ServerPin::Kind::Known) {
            EXPECT_EQ(pin.fingerprint, c.fingerprintOrProblem);
        }
        if (c.kind == ServerPin::Kind::Unusable) {
            EXPECT_EQ(pin.problem.rfind(path, 0), 0u) << pin.problem;  // names the file
            EXPECT_NE(pin.problem.find(c.fingerprintOrProblem), std::string::npos) << pin.problem;
        }
    }
}

TEST_F(KnownServersTest, RememberingWritesANewWholeFile) {
    Write(path, "10.0.0.2:9987 11:22\n");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const KnownServers servers(path);
    ASSERT_TRUE(servers.Remember("10.0.0.1", 9987, "AA:BB:CC"));
    EXPECT_EQ(Read(path), "10.0.0.2:9987 11:22\n10.0.0.1:9987 AA:BB:CC\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // renamed into place, not written over
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(servers.Look("10.0.0.1", 9987).fingerprint, "AA:BB:CC");
    // Nothing else is left in the folder.
    EXPECT_EQ(std::system(("test $(ls -A '" + folder + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(KnownServersTest, HostNamesAreTheSameInAnyCase) {
    Write(path, "Other.Example.org:9987 11:22\n");
    const KnownServers servers(path);
    ASSERT_TRUE(servers.Remember("Voice.Example.ORG", 9987, "AA:BB"));
    EXPECT_EQ(Read(path), "Other.Example.org:9987 11:22\nvoice.example.org:9987 AA:BB\n");
    EXPECT_EQ(servers.Look("VOICE.example.org", 9987).fingerprint, "AA:BB");
    EXPECT_EQ(servers.Look("other.example.org", 9987).fingerprint, "11:22");
}

TEST_F(KnownServersTest, ALinkStaysALinkAndItsTargetIsWritten) {
    const std::string dotfile = folder + "/dotfile";
    Write(dotfile, "");
    ASSERT_EQ(::symlink(dotfile.c_str(), path.c_str()), 0);
    ASSERT_TRUE(KnownServers(path).Remember("10.0.0.1", 9987, "AA:BB"));
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Read(dotfile), "10.0.0.1:9987 AA:BB\n");
}

TEST_F(KnownServersTest, AFileThatCannotBeTrustedIsNotWrittenOver) {
    const std::string cut = "10.0.0.2:9987 11:22\n10.0.0.1:9988 AA:B";
    Write(path, cut);
    EXPECT_FALSE(KnownServers(path).Remember("10.0.0.1", 9987, "AA:BB"));
    EXPECT_EQ(Read(path), cut);
    // A folder in its place cannot be written at all.
    const std::string blocked = folder + "/sub/known-servers";
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    EXPECT_FALSE(KnownServers(blocked).Remember("10.0.0.1", 9987, "AA:BB"));
}

}  // namespace
