/*
 * Makes and loads client identities with OpenSSL. createIdentityPem generates a P-256 key and
 * returns it as PEM text. loadIdentity reads such text back and builds a fresh self-signed
 * certificate for the key on each call. The deleters let unique_ptr own keys, certificates and
 * memory BIOs, so every early return frees them.
 */
#include "identity.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace voicelib {

void PkeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
void X509Free::operator()(X509* cert) const { X509_free(cert); }

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Servers identify registered users by the certificate's hash, so the
// certificate must stay valid for as long as the identity is kept.
constexpr long kCertificateDays = 20 * 365;

// out is replaced only when every step succeeds; on failure it is left untouched.
bool makeCertificate(EVP_PKEY* key, const char* commonName, X509Ptr& out) {
    X509Ptr cert(X509_new());
    unsigned char serial[8];
    if (!cert || RAND_bytes(serial, sizeof serial) != 1) return false;
    serial[0] &= 0x7f;  // a positive serial number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // The BIGNUM is freed whether or not the copy into the certificate worked.
    const bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // Version value 2 means an X.509 v3 certificate. Validity starts one day back, and issuer
    // equals subject, signed with the same key, since the certificate is self-signed.
    const bool ok = serialSet && X509_set_version(cert.get(), 2) &&
                    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600) &&
                    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kCertificateDays * 24 * 3600) &&
                    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) &&
                    X509_set_issuer_name(cert.get(), name) && X509_set_pubkey(cert.get(), key) &&
                    X509_sign(cert.get(), key, EVP_sha256()) > 0;
    if (!ok) return false;
    out = std::move(cert);
    return true;
}

}  // namespace

bool createIdentityPem(std::string& pem) {
    PkeyPtr key(EVP_EC_gen("P-256"));
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!key || !bio || !PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
        return false;
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    pem.assign(data, static_cast<std::size_t>(size));
    // Wipes the BIO's copy of the private key before the BIO frees it; only pem keeps the text.
    OPENSSL_cleanse(data, static_cast<std::size_t>(size));
    return true;
}

bool loadIdentity(const std::string& pem, const char* commonName, PkeyPtr& key, X509Ptr& cert) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // An encrypted key is refused rather than prompting on the terminal.
    pem_password_cb* noPassword = [](char*, int, int, void*) { return 0; };
    // A failed BIO yields no key and so returns false.
    PkeyPtr loaded(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr) : nullptr);
    // A readable key that is not EC is refused as well.
    if (!loaded || !EVP_PKEY_is_a(loaded.get(), "EC")) return false;
    X509Ptr made;
    if (!makeCertificate(loaded.get(), commonName, made)) return false;
    // key and cert are set only when both loading and signing succeeded.
    key = std::move(loaded);
    cert = std::move(made);
    return true;
}

}  // namespace voicelib
