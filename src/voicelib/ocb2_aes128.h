#pragma once
// OCB2 authenticated encryption with AES-128, the mode of Mumble's UDP voice
// (Rogaway's OCB as of 2004, not the OCB3 of RFC 7253 that OpenSSL offers),
// on OpenSSL's AES block function. 16-byte nonces and tags.
//
// The 2019 attack on OCB2 (Inoue et al., eprint 2019/311) forges packets from
// a sent message whose second-to-last block is zero but for its last byte.
// Both of Mumble's counter-measures are here: the sender flips one bit of
// such a block (in the cipher input and the checksum alike, so the receiver
// decrypts the flipped text: one sample of digital silence changes), and the
// receiver refuses a message whose last block decrypts to the value the
// attack needs.

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>

namespace voicelib {

constexpr std::size_t kAesBlock = 16;

class Ocb2Aes128 {
public:
    Ocb2Aes128();
    ~Ocb2Aes128();
    Ocb2Aes128(const Ocb2Aes128&) = delete;
    Ocb2Aes128& operator=(const Ocb2Aes128&) = delete;

    // False when OpenSSL could not set up the cipher.
    bool setKey(const uint8_t key[kAesBlock]);

    // What encrypt does with a message that has the attack's shape.
    enum class AttackShape { FlipBit, Refuse };
    // plain (size bytes) into encrypted (size bytes) and tag. False when the
    // message has the attack's shape and shape is Refuse (the published test
    // vectors need the unmodified form), or on a cipher failure.
    bool encrypt(const uint8_t* plain, std::size_t size, const uint8_t nonce[kAesBlock], uint8_t* encrypted,
                 uint8_t tag[kAesBlock], AttackShape shape = AttackShape::FlipBit);
    // The reverse; the caller compares tags. False when the last block is the
    // attack's, or on a cipher failure.
    bool decrypt(const uint8_t* encrypted, std::size_t size, const uint8_t nonce[kAesBlock], uint8_t* plain,
                 uint8_t tag[kAesBlock]);

private:
    bool encryptBlock(const uint8_t in[kAesBlock], uint8_t out[kAesBlock]);
    bool decryptBlock(const uint8_t in[kAesBlock], uint8_t out[kAesBlock]);
    // The last block's pad, delta moved on to it.
    bool lastPad(std::size_t size, uint8_t delta[kAesBlock], uint8_t pad[kAesBlock]);
    // The tag of the message's checksum (delta moved on once more).
    bool makeTag(uint8_t delta[kAesBlock], const uint8_t checksum[kAesBlock], uint8_t tag[kAesBlock]);

    EVP_CIPHER_CTX* encryptor_ = nullptr;
    EVP_CIPHER_CTX* decryptor_ = nullptr;
    bool keyed_ = false;
};

}  // namespace voicelib
