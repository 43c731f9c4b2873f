#include "app/log_file.h"

#include <cstdio>
#include <wx/log.h>

std::string LogFilePath(const std::string& folder) {
    const char* name = "radio-log.txt";
    return folder.empty() ? name : folder + "/" + name;
}

wxLog* CreateLogFileTarget(const std::string& path) {
    FILE* stream = std::fopen(path.c_str(), "w");
    if (!stream)
        return nullptr;
    // wxLogStderr writes each line (time stamp, text, line end) with a single
    // fwrite and flushes it, so lines never interleave.
    return new wxLogStderr(stream);
}
