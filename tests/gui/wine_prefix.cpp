#include "wine_prefix.h"

#include "child_process.h"

#include <cstdlib>

bool WinePrefix::Make() {
    parent_ = MakeTempFolder();
    folder_ = parent_ + "/prefix";
    // A new prefix takes 6 to 14 s here; more on a loaded machine.
    const pid_t boot = StartProcess(WINE_PROGRAM, {"wineboot", "--init"}, parent_, Env(parent_));
    return boot > 0 && WaitForExit(boot, 120000) == 0;
}

WinePrefix::~WinePrefix() {
    if (folder_.empty())
        return;
    const pid_t wait = StartProcess(WINESERVER_PROGRAM, {"-w"}, parent_, Env(parent_));
    if (wait > 0)
        WaitForExit(wait, 30000);
    std::system(("rm -rf '" + parent_ + "'").c_str());
}

std::vector<std::string> WinePrefix::Env(const std::string& session) const {
    return {"WINEPREFIX=" + folder_, "WINEDEBUG=-all",
            // no Mono or Gecko: nothing here needs them, and their installers ask
            "WINEDLLOVERRIDES=mscoree,mshtml=", "XDG_RUNTIME_DIR=" + session, "DISPLAY", "WAYLAND_DISPLAY"};
}
