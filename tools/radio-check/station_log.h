#pragma once
// The radio check's log: whole lines, each with the local time, to a file
// opened for appending or to standard output, from any thread but the
// sound devices'.

#include <cstdio>
#include <mutex>
#include <string>

class StationLog {
public:
    // path "" = standard output. False when the file cannot be opened.
    bool Open(const std::string& path);
    ~StationLog();
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::mutex mutex_;
    FILE* file_ = stdout;
};
