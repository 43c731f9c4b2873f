#pragma once
// A Wine prefix of the test's own, made fresh, for Windows programs that run
// beside the client: the bridge and talvex-sim.exe. Wine runs headless here:
// console programs need no display.

#include <string>
#include <vector>

class WinePrefix {
public:
    // Makes the prefix; false when Wine cannot.
    bool Make();
    // Waits for the prefix's wineserver to end (it does once its last
    // program has gone) and removes the folder.
    ~WinePrefix();

    // The environment of a program in the prefix whose IPC folder is
    // `session` (entries "NAME" alone remove NAME, as for StartProcess).
    std::vector<std::string> Env(const std::string& session) const;

    const std::string& folder() const { return folder_; }

private:
    std::string parent_;  // holds the prefix and the output of Wine's own tools
    std::string folder_;
};
