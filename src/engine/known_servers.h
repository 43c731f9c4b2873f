#pragma once
// The servers this player has connected to, each with the SHA-256
// fingerprint of the certificate it showed the first time: squadron servers
// sign their own certificates, so the first one seen is trusted and any other
// later is refused (as Mumble's own clients do). One line per server,
// "host:port fingerprint", in $XDG_CONFIG_HOME/zelm-client/known-servers
// (~/.config by default), mode 0600. GUI thread only.

#include <string>

class KnownServers {
public:
    // The file in the user's config folder.
    static std::string DefaultPath();

    explicit KnownServers(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }
    // The fingerprint remembered for host:port, or "" for a server not met yet.
    std::string Find(const std::string& host, int port) const;
    // Remembers the fingerprint of a server met for the first time; false
    // when the file cannot be written.
    bool Remember(const std::string& host, int port, const std::string& fingerprint) const;

    static std::string Key(const std::string& host, int port) { return host + ":" + std::to_string(port); }

private:
    std::string path_;
};
