/*
 * Finds data files by name, the current directory first and then each asset folder beside the
 * executable, and keeps a record of every name's latest result, guarded by a mutex, so the log can
 * later report where each file came from. A repeated name updates its record in place, keeping the
 * order of first lookup.
 */
#include "platform/asset_path.h"

#include "platform/executable_folder.h"
#include "platform/file_layout.h"

#include <algorithm>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

std::mutex lookupsLock;
std::vector<AssetLookup> lookups;

std::string Locate(const std::string& name) {
    if (::access(name.c_str(), R_OK) == 0)
        return name;
    for (const std::string& folder : AssetFolders(ExecutableFolder())) {
        const std::string path = PathIn(folder, name);
        if (::access(path.c_str(), R_OK) == 0)
            return path;
    }
    return "";
}

}  // namespace

std::string FindAsset(const std::string& name) {
    // The disk is searched before the lock is taken, so slow file checks never hold up other
    // lookups.
    const std::string path = Locate(name);
    std::lock_guard<std::mutex> lock(lookupsLock);
    auto same = std::find_if(lookups.begin(), lookups.end(), [&](const AssetLookup& l) { return l.name == name; });
    if (same == lookups.end())
        lookups.push_back({name, path});
    else
        same->path = path;
    return path.empty() ? name : path;
}

std::vector<AssetLookup> AssetLookups() {
    std::lock_guard<std::mutex> lock(lookupsLock);
    return lookups;
}

}  // namespace platform
