/*
 * Keeps a per-user file of server pins and answers for one host and port. Look reads the file
 * through ReadOwnFile under kSizeLimit and passes the text to FindIn. FindIn checks every line, so
 * one malformed line anywhere makes the whole file Unusable, even when the wanted server's line
 * comes first. Remember runs the same check with an empty key, which no line can match, and then
 * writes the old text plus one new line. Key lower-cases the host, so lookups and stored names
 * compare alike.
 */
#include "engine/known_servers.h"

#include "platform/file_layout.h"
#include "platform/own_file.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace {

// "AB:CD:…": pairs of hex digits joined by colons.
bool IsFingerprint(const std::string& text) {
    // n pairs take 3n-1 characters: "AB:CD" is 5 long, and 5 % 3 == 2, while an empty text fails
    // here.
    if (text.size() % 3 != 2)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool colon = i % 3 == 2;
        if (colon ? text[i] != ':' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::string Lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file's lines as pins. Blank lines and lines starting with '#' are
// skipped; any other line must be "host:port fingerprint" and end with a
// line break, so a line cut short is never taken for a server's.
ServerPin FindIn(const std::string& path, const std::string& text, const std::string& key) {
    ServerPin pin;
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        // Only a '#' in the first column makes a comment; an indented one is read as fields and
        // refused.
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, fingerprint, extra;
        fields >> name >> fingerprint >> extra;
        // A last line without its line break is refused only when it holds fields; a final blank
        // or comment line may lack one.
        if (end == std::string::npos || name.find(':') == std::string::npos || !IsFingerprint(fingerprint) ||
            !extra.empty()) {
            return {ServerPin::Kind::Unusable, "",
                    path + " line " + std::to_string(number) + ": not a \"host:port fingerprint\" line"};
        }
        // The first matching line wins; later lines for the same key are still checked but never
        // replace it. The fingerprint keeps the case it was written in.
        if (Lowered(name) == key && pin.kind == ServerPin::Kind::New)
            pin = {ServerPin::Kind::Known, fingerprint, ""};
    }
    return pin;
}

}  // namespace

std::string KnownServers::Key(const std::string& host, int port) {
    return Lowered(host) + ":" + std::to_string(port);
}

std::string KnownServers::DefaultPath() {
    return platform::PathIn(platform::UserConfigFolder(platform::CurrentLayoutFacts()), "known-servers");
}

ServerPin KnownServers::Look(const std::string& host, int port) const {
    std::string text, problem;
    switch (platform::ReadOwnFile(path_, kSizeLimit, true, text, problem)) {
    case platform::OwnFileRead::Absent: return {};
    case platform::OwnFileRead::Unusable: return {ServerPin::Kind::Unusable, "", problem};
    case platform::OwnFileRead::Read: break;
    }
    return FindIn(path_, text, Key(host, port));
}

bool KnownServers::Remember(const std::string& host, int port, const std::string& fingerprint) const {
    // The folder is private like the file.
    const size_t slash = path_.rfind('/');
    if (slash != std::string::npos && slash > 0)
        platform::MakePrivateFolder(path_.substr(0, slash));
    // A link is replaced at its target, so it stays a link.
    std::string target = path_;
    struct stat info {};
    // lstat looks at the link itself, and realpath follows the whole chain; a link it cannot
    // resolve makes Remember fail.
    if (::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(path_.c_str(), resolved))
            return false;
        target = resolved;
    }
    std::string text, problem;
    // An absent file leaves the text empty, so the first server remembered makes a one-line file.
    if (platform::ReadOwnFile(target, kSizeLimit, true, text, problem) == platform::OwnFileRead::Unusable ||
        FindIn(target, text, "").kind == ServerPin::Kind::Unusable)
        return false;
    return platform::ReplaceFile(target, text + Key(host, port) + " " + fingerprint + "\n");
}
