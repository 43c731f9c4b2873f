/*
 * Encrypts and decrypts with OCB2 over AES-128, using OpenSSL's AES in ECB mode for exactly one
 * block per call. Both directions work the same way. While more than one block remains, they
 * double the offset delta and process a full block. They then pad the last block, partial or full,
 * with an encrypted length block. Finally they make the tag from the checksum and the tripled
 * delta. Until setKey succeeds, every block call returns false, so encrypt and decrypt fail.
 */
#include "ocb2_aes128.h"

#include <openssl/evp.h>

#include <cstring>

namespace voicelib {

namespace {

using Block = uint8_t[kAesBlock];

// Writes to out only after reading a and b at the same index, so out may be the same buffer as a
// or b, as many callers here use it.
void xorInto(uint8_t* out, const uint8_t* a, const uint8_t* b) {
    for (std::size_t i = 0; i < kAesBlock; ++i) out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

// Doubling in GF(2^128), blocks read big-endian.
void times2(uint8_t* block) {
    // The top bit leaves the block on the shift; if it was set, 0x87 is folded into the low byte.
    // For example, a block of 0x80 followed by zeros becomes fifteen zeros then 0x87.
    const uint8_t carry = block[0] >> 7;
    for (std::size_t i = 0; i + 1 < kAesBlock; ++i) {
        block[i] = static_cast<uint8_t>(block[i] << 1 | block[i + 1] >> 7);
    }
    block[kAesBlock - 1] = static_cast<uint8_t>(block[kAesBlock - 1] << 1 ^ (carry ? 0x87 : 0));
}

// Multiplying by 3 is x XOR 2x, so a doubled copy is made and the original is kept to XOR with it.
void times3(uint8_t* block) {
    Block doubled;
    std::memcpy(doubled, block, kAesBlock);
    times2(doubled);
    xorInto(block, block, doubled);
}

// The last block's length, in bits, as OCB2 pads it.
void lengthBlock(std::size_t size, uint8_t* block) {
    // The size here is at most kAesBlock, so the bit count is at most 128 and fits in the low
    // byte. For example, 5 bytes gives 40 in the last byte and zero in the byte before it.
    std::memset(block, 0, kAesBlock);
    const uint32_t bits = static_cast<uint32_t>(size * 8);
    block[kAesBlock - 2] = static_cast<uint8_t>(bits >> 8);
    block[kAesBlock - 1] = static_cast<uint8_t>(bits);
}

// The attack needs a second-to-last block that is zero but for its last byte.
bool attackShaped(const uint8_t* block) {
    // Only the first fifteen bytes are ORed together. The last byte may hold anything.
    uint8_t any = 0;
    for (std::size_t i = 0; i + 1 < kAesBlock; ++i) any |= block[i];
    return any == 0;
}

// The contexts have padding off, so one update on 16 bytes must write exactly 16. A null context,
// from a failed EVP_CIPHER_CTX_new, counts as failure.
bool oneBlock(EVP_CIPHER_CTX* context, const uint8_t* in, uint8_t* out) {
    int written = 0;
    return context && EVP_CipherUpdate(context, out, &written, in, kAesBlock) == 1 && written == kAesBlock;
}

}  // namespace

// Either context may be null here. setKey then returns false, and keyed_ stays false.
Ocb2Aes128::Ocb2Aes128() : encryptor_(EVP_CIPHER_CTX_new()), decryptor_(EVP_CIPHER_CTX_new()) {}

Ocb2Aes128::~Ocb2Aes128() {
    EVP_CIPHER_CTX_free(encryptor_);
    EVP_CIPHER_CTX_free(decryptor_);
}

// Both contexts are keyed alike, in opposite directions. Turning padding off makes OpenSSL neither
// hold back nor add a block, which oneBlock relies on.
bool Ocb2Aes128::setKey(const uint8_t key[kAesBlock]) {
    keyed_ = encryptor_ && decryptor_ &&
             EVP_CipherInit_ex(encryptor_, EVP_aes_128_ecb(), nullptr, key, nullptr, 1) == 1 &&
             EVP_CipherInit_ex(decryptor_, EVP_aes_128_ecb(), nullptr, key, nullptr, 0) == 1 &&
             EVP_CIPHER_CTX_set_padding(encryptor_, 0) == 1 && EVP_CIPHER_CTX_set_padding(decryptor_, 0) == 1;
    return keyed_;
}

bool Ocb2Aes128::encryptBlock(const uint8_t in[kAesBlock], uint8_t out[kAesBlock]) {
    return keyed_ && oneBlock(encryptor_, in, out);
}

bool Ocb2Aes128::decryptBlock(const uint8_t in[kAesBlock], uint8_t out[kAesBlock]) {
    return keyed_ && oneBlock(decryptor_, in, out);
}

bool Ocb2Aes128::lastPad(std::size_t size, uint8_t delta[kAesBlock], uint8_t pad[kAesBlock]) {
    // Moves delta on to the last block's offset in place. The caller then uses the moved delta for
    // the tag.
    times2(delta);
    Block work;
    lengthBlock(size, work);
    xorInto(work, work, delta);
    return encryptBlock(work, pad);
}

bool Ocb2Aes128::makeTag(uint8_t delta[kAesBlock], const uint8_t checksum[kAesBlock], uint8_t tag[kAesBlock]) {
    times3(delta);
    Block work;
    xorInto(work, delta, checksum);
    return encryptBlock(work, tag);
}

bool Ocb2Aes128::encrypt(const uint8_t* plain, std::size_t size, const uint8_t nonce[kAesBlock],
                         uint8_t* encrypted, uint8_t tag[kAesBlock], AttackShape shape) {
    Block delta, checksum = {}, work, pad;
    if (!encryptBlock(nonce, delta)) return false;
    // The loop runs while more than one block is left, so the last block is always handled below,
    // even when it is a full 16 bytes.
    while (size > kAesBlock) {
        // A size of at most 32 means this full block is the second-to-last one. For example, with
        // 33 bytes the first block is not checked, but the second is, because 17 bytes are left
        // and one follows it.
        const bool flip = size <= 2 * kAesBlock && attackShaped(plain);
        if (flip && shape == AttackShape::Refuse) return false;
        times2(delta);
        xorInto(work, delta, plain);
        // The same bit is flipped in the cipher input and in the checksum, so the receiver
        // decrypts the flipped block and its tag still matches.
        if (flip) work[0] ^= 1;
        if (!encryptBlock(work, work)) return false;
        xorInto(encrypted, delta, work);
        xorInto(checksum, checksum, plain);
        if (flip) checksum[0] ^= 1;
        size -= kAesBlock;
        plain += kAesBlock;
        encrypted += kAesBlock;
    }
    if (!lastPad(size, delta, pad)) return false;
    // The last block, filled up from the pad, goes into the checksum.
    if (size > 0) std::memcpy(work, plain, size);
    std::memcpy(work + size, pad + size, kAesBlock - size);
    xorInto(checksum, checksum, work);
    xorInto(work, pad, work);
    if (size > 0) std::memcpy(encrypted, work, size);
    return makeTag(delta, checksum, tag);
}

bool Ocb2Aes128::decrypt(const uint8_t* encrypted, std::size_t size, const uint8_t nonce[kAesBlock],
                         uint8_t* plain, uint8_t tag[kAesBlock]) {
    Block delta, checksum = {}, work, pad;
    if (!encryptBlock(nonce, delta)) return false;
    while (size > kAesBlock) {
        times2(delta);
        xorInto(work, delta, encrypted);
        if (!decryptBlock(work, work)) return false;
        xorInto(plain, delta, work);
        xorInto(checksum, checksum, plain);
        size -= kAesBlock;
        plain += kAesBlock;
        encrypted += kAesBlock;
    }
    if (!lastPad(size, delta, pad)) return false;
    // The ciphertext is zero-filled to a full block so that the XOR with the pad restores the
    // pad's tail. This gives the same padded block the sender added to its checksum.
    std::memset(work, 0, kAesBlock);
    if (size > 0) std::memcpy(work, encrypted, size);
    xorInto(work, work, pad);
    xorInto(checksum, checksum, work);
    if (size > 0) std::memcpy(plain, work, size);
    // A forged last block decrypts to delta, changed at most in its last
    // byte (where the length goes): the first fifteen bytes decide.
    const bool forged = std::memcmp(work, delta, kAesBlock - 1) == 0;
    // makeTag triples delta in place, so forged must be taken first. The tag is still written when
    // forged is true, but the call returns false.
    return makeTag(delta, checksum, tag) && !forged;
}

}  // namespace voicelib
