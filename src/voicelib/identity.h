#pragma once
// Client identities: an EC P-256 private key kept as PEM text, and the
// self-signed certificate made from it that the client shows the server.

#include <openssl/types.h>

#include <memory>
#include <string>

namespace voicelib {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const;
};
struct X509Free {
    void operator()(X509* cert) const;
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// A new key as PEM text; false if OpenSSL fails.
bool createIdentityPem(std::string& pem);

// The key in pem (an EC key) and a certificate for it named commonName;
// false if pem holds no EC private key.
bool loadIdentity(const std::string& pem, const char* commonName, PkeyPtr& key, X509Ptr& cert);

}  // namespace voicelib
