#pragma once
#include <string>
#include <vector>

namespace platform {

// Finds a data file (icon, sound) by name: in the current directory first,
// then in the asset folders of file_layout.h (beside the executable, where
// the build copies the assets, then the installed data folder). Returns the
// name unchanged when it is found nowhere, so that callers fail the way a
// missing file does.
std::string FindAsset(const std::string& name);

// The latest lookup of each name so far, in order of first lookup, so that the log can tell where each file
// came from once it is open. `path` is empty for a file found nowhere.
struct AssetLookup {
    std::string name;
    std::string path;
};
std::vector<AssetLookup> AssetLookups();

}  // namespace platform
