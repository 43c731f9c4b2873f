// The C interface: connecting and the connection's state.

#include <openssl/crypto.h>

#include <cstring>

#include "identity.h"
#include "registry.h"
#include "thread_role.h"

using namespace voicelib;

namespace {

// Longer than any real key text; keeps OpenSSL's int lengths safe.
constexpr std::size_t kMaxIdentityLength = 16 * 1024;
// Mumble's own limit on user names.
constexpr std::size_t kMaxNicknameLength = 128;
// Servers identify a client by its certificate's hash, never by its name.
constexpr const char* kCertificateName = "Zelm Client";

}  // namespace

extern "C" {

unsigned voice_startConnection(VoiceHandlerId handler, const char* identity, const char* host, unsigned port,
                               const char* nickname, const char** defaultChannel, const char*,
                               const char* serverPassword) {
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        // Refused from the event thread, where starting a connection could wait on that same
        // thread.
        if (onEventThread()) return VOICE_ERR_FROM_EVENT;
        // A default channel list is accepted only when null or when its first entry is null; the
        // seventh argument is not used.
        if (!identity || !host || !*host || port == 0 || port > 65535 || !nickname || !*nickname ||
            std::strlen(nickname) > kMaxNicknameLength || (defaultChannel && *defaultChannel)) {
            return VOICE_ERR_INVALID_ARGUMENT;
        }
        const std::size_t identityLength = std::strlen(identity);
        // The length is checked before copying, keeping OpenSSL's int lengths in range.
        if (identityLength > kMaxIdentityLength) return VOICE_ERR_INVALID_IDENTITY;
        std::string pem(identity, identityLength);
        PkeyPtr key;
        X509Ptr cert;
        const bool loaded = loadIdentity(pem, kCertificateName, key, cert);
        // The key text is wiped from the copy whether or not loading worked, before the failure
        // return.
        OPENSSL_cleanse(pem.data(), pem.size());
        if (!loaded) return VOICE_ERR_INVALID_IDENTITY;
        // A null server password is sent as an empty one.
        ConnectRequest request{host, port, nickname, serverPassword ? serverPassword : ""};
        return connection.start(std::move(request), std::move(key), std::move(cert));
    });
}

unsigned voice_stopConnection(VoiceHandlerId handler, const char*) {
    return withConnection(handler, [](Connection& connection) -> unsigned { return connection.stop(); });
}

unsigned voice_getConnectionStatus(VoiceHandlerId handler, int* result) {
    if (!result) return VOICE_ERR_INVALID_ARGUMENT;
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        *result = connection.reporter().status();
        return VOICE_OK;
    });
}

unsigned voice_getConnectionNumber(VoiceHandlerId handler, unsigned* result) {
    if (!result) return VOICE_ERR_INVALID_ARGUMENT;
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        *result = connection.reporter().connection();
        return VOICE_OK;
    });
}

unsigned voice_expectServerFingerprint(VoiceHandlerId handler, const char* fingerprint) {
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        // A null fingerprint is stored as an empty string.
        connection.expectFingerprint(fingerprint ? fingerprint : "");
        return VOICE_OK;
    });
}

unsigned voice_setConnectionConfigValue(VoiceHandlerId handler, const char* name, const char* value) {
    if (!name || !value) return VOICE_ERR_INVALID_ARGUMENT;
    // Name and value are checked before the handler is looked up: "auto" allows UDP, "tcp" forbids
    // it, anything else is refused.
    if (std::strcmp(name, "voice_transport") != 0) return VOICE_ERR_INVALID_PROPERTY;
    const bool udp = std::strcmp(value, "auto") == 0;
    if (!udp && std::strcmp(value, "tcp") != 0) return VOICE_ERR_INVALID_ARGUMENT;
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        connection.setUdpAllowed(udp);
        return VOICE_OK;
    });
}

unsigned voice_getServerFingerprint(VoiceHandlerId handler, char** result) {
    if (!result) return VOICE_ERR_INVALID_ARGUMENT;
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        const std::string seen = connection.seenFingerprint();
        // No fingerprint seen yet is reported as not connected rather than as empty text.
        return seen.empty() ? static_cast<unsigned>(VOICE_ERR_NOT_CONNECTED) : giveText(seen, result);
    });
}

unsigned voice_getClientID(VoiceHandlerId handler, VoiceClientId* result) {
    if (!result) return VOICE_ERR_INVALID_ARGUMENT;
    return withConnection(handler, [&](Connection& connection) -> unsigned {
        const unsigned ready = connection.readiness();
        uint32_t session = 0;
        if (ready != VOICE_OK) return ready;
        // Ready but with no own session yet still counts as connecting.
        if (!connection.model().ownSession(session)) return VOICE_ERR_CONNECTING;
        *result = static_cast<VoiceClientId>(session);
        return VOICE_OK;
    });
}

}  // extern "C"
