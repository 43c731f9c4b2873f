#pragma once
// One shared area of the simulator's link, seen from both sides: its named
// mapping in the Wine session and its file in the IPC folder. Either the
// bridge names a mapping of the file itself before the simulator makes one
// (both sides then share the same pages: zero-copy), or it copies between
// the two while the simulator runs.

#include <cstddef>
#include <string>
#include <windows.h>

namespace bridge {

class AreaMirror {
public:
    enum class Flow {
        ToLinux,  // the simulator writes it: the control area
        ToWine    // the client writes it: the status word
    };
    enum class Mode { Idle, ZeroCopy, Copying };

    // `size`: the mapping's length; a copy takes at most that much.
    AreaMirror(const char* name, std::wstring file, size_t size, Flow flow);
    ~AreaMirror();
    AreaMirror(const AreaMirror&) = delete;
    AreaMirror& operator=(const AreaMirror&) = delete;

    // Names a mapping of the file, so that the simulator's own
    // CreateFileMappingA gets it back. False when the name is taken (the
    // simulator made its area first) or the file cannot be had.
    bool Plant();

    // Copying, for an area that is not planted. StartCopying is false while
    // the simulator has not made its area yet: try again later.
    bool StartCopying();
    void Copy();  // only what changed
    void StopCopying();

    Mode mode() const;
    const char* name() const { return name_; }

private:
    const char* name_;
    std::wstring file_;
    size_t size_;
    Flow flow_;
    HANDLE planted_ = nullptr;
    // While copying: the session's mapping and a mapping of the file.
    HANDLE wineMapping_ = nullptr, fileMapping_ = nullptr;
    void* wineView_ = nullptr;
    void* fileView_ = nullptr;
    size_t copySize_ = 0;
};

}  // namespace bridge
