#pragma once
// An X server (Xvfb) of the test's own, on a display number it picks itself,
// ended by its PID: for tests that take the X server away.

#include <string>
#include <sys/types.h>

class OwnXServer {
public:
    OwnXServer();
    ~OwnXServer() { Kill(); }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // ":N", or empty when it did not start.
    const std::string& display() const { return display_; }
    // Ends it at once, as a crash would.
    void Kill();

private:
    pid_t pid_ = -1;
    std::string display_;
};
