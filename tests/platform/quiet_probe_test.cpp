/*
 * Checks that a QuietProbe catches what is written to stderr while it is held, through stdio or a
 * raw write, and hands it back as lines. The terminal gets only what came before and after. Each
 * test points stderr at a temporary file and reads that file back from its start.
 */
#include "platform/quiet_probe.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

// Points stderr, the terminal's stand-in, at a file of the test's own for
// its length, so that what gets past the probe can be read back.
class QuietProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Flushing first sends output still buffered before the test to the real stderr, not into
        // the file.
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        std::FILE* file = std::tmpfile();
        // The duplicate keeps the temporary file open after fclose, so file_ can be read until
        // TearDown.
        file_ = dup(fileno(file));
        std::fclose(file);
        dup2(file_, STDERR_FILENO);
    }
    void TearDown() override {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(file_);
    }
    std::string Terminal() {
        std::fflush(stderr);
        char buffer[4096];
        // pread reads from offset 0 whatever stderr's writes have moved the shared offset to, but
        // only the first 4096 bytes.
        const ssize_t got = pread(file_, buffer, sizeof buffer, 0);
        return std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    }
    int saved_ = -1, file_ = -1;
};

TEST_F(QuietProbeTest, WhatIsSaidDuringTheProbeIsHandedBackOnceAndTheTerminalGetsStderrBack) {
    std::fprintf(stderr, "before\n");
    platform::QuietProbe probe;
    std::fprintf(stderr, "jack server is not running or cannot be started\n");
    const char raw[] = "Cannot connect to server socket err = No such file or directory\n";
    EXPECT_EQ(write(STDERR_FILENO, raw, sizeof raw - 1), static_cast<ssize_t>(sizeof raw - 1));
    std::fprintf(stderr, "jack server is not running or cannot be started\n");
    // A last line without a newline is still handed back, as "no line end".
    std::fprintf(stderr, "no line end");
    EXPECT_EQ(probe.finish(), (Lines{"jack server is not running or cannot be started",
                                     "Cannot connect to server socket err = No such file or directory",
                                     "no line end"}));
    std::fprintf(stderr, "after\n");
    EXPECT_EQ(Terminal(), "before\nafter\n");
    // A second finish returns nothing: lines are handed back once.
    EXPECT_EQ(probe.finish(), Lines{});
}

TEST_F(QuietProbeTest, AFloodIsCutToItsFirstDistinctLines) {
    platform::QuietProbe probe;
    for (int i = 0; i < 1000; ++i)
        std::fprintf(stderr, "card %d not found\n", i);
    const Lines lines = probe.finish();
    // A thousand distinct lines are cut to kMaxLines, kept from the first.
    ASSERT_EQ(lines.size(), platform::QuietProbe::kMaxLines);
    EXPECT_EQ(lines.front(), "card 0 not found");
    EXPECT_EQ(Terminal(), "");
}

}  // namespace
