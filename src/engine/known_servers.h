#pragma once
// The servers this player has connected to, each with the SHA-256
// fingerprint of the certificate it showed the first time: squadron servers
// sign their own certificates, so the first one seen is trusted and any other
// later is refused (as Mumble's own clients do). One line per server,
// "host:port fingerprint", in $XDG_CONFIG_HOME/zelm-client/known-servers
// (~/.config by default), mode 0600. GUI thread only.
//
// The file fails closed: one that cannot be read, is not the user's own
// regular file, is too large or holds a line that is not a server's line
// lets no connection through, since treating it as empty would accept any
// certificate.

#include <string>

// What the file says about one server.
struct ServerPin {
    enum class Kind {
        New,       // no file, or no line for the server: first use
        Known,     // `fingerprint` is the certificate it must show
        Unusable,  // the file cannot be trusted; `problem` names it and why
    };
    Kind kind = Kind::New;
    std::string fingerprint;
    std::string problem;  // "/home/p/.config/zelm-client/known-servers: not a regular file"
};

class KnownServers {
public:
    // The file in the user's config folder.
    static std::string DefaultPath();
    // Nobody keeps this many servers: a larger file is not ours.
    static constexpr long kSizeLimit = 256 * 1024;

    explicit KnownServers(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }
    ServerPin Look(const std::string& host, int port) const;
    // Adds the fingerprint of a server met for the first time. The whole file
    // is written anew beside the old one and renamed over it, so a crash or
    // a full disk never leaves half a line; a link is followed and stays a
    // link. False when the file cannot be written.
    bool Remember(const std::string& host, int port, const std::string& fingerprint) const;

    // "host:port", the host in lower case: names are the same in any case.
    static std::string Key(const std::string& host, int port);

private:
    std::string path_;
};
