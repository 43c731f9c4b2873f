#pragma once
// The encryption of one connection's UDP voice, as the server sets it up
// (CryptSetup): a key and a 16-byte nonce per direction, each counted up by
// one per packet. A packet is the low byte of its nonce, the first three
// bytes of its tag, then the encrypted voice or ping.
//
// Receiving keeps a window: a packet up to 29 behind the newest (the newest
// 30 in all) is still taken, once; each nonce byte's last use is remembered,
// so a replay is refused. Counters, as Mumble's ping statistics carry them:
// good (decrypted), late (taken behind a newer one), lost (skipped nonces,
// less those that came late), resync (the server sent a new nonce).
//
// Used by the connection thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ocb2_aes128.h"

namespace voicelib {

constexpr std::size_t kCryptHeader = 4;

struct CryptCounters {
    uint32_t good = 0;
    uint32_t late = 0;
    uint32_t lost = 0;
    uint32_t resync = 0;
};

class CryptState {
public:
    using Clock = std::chrono::steady_clock;

    // A new key with our (client) nonce and the server's; false when a part
    // is not 16 bytes or the cipher failed. Counters start again.
    bool setKey(const std::string& key, const std::string& clientNonce, const std::string& serverNonce);
    // The server's nonce from a resync; false when it is not 16 bytes.
    bool setServerNonce(const std::string& serverNonce);
    bool valid() const { return valid_; }
    // Our nonce, which a server's resync request asks for.
    std::string clientNonce() const;

    // plain (size bytes) into out (size + kCryptHeader bytes).
    bool encrypt(const uint8_t* plain, std::size_t size, uint8_t* out);
    // packet (size bytes) into plain (size - kCryptHeader bytes). False for
    // a packet too short, out of the window, replayed or not authentic.
    bool decrypt(const uint8_t* packet, std::size_t size, uint8_t* plain, Clock::time_point now);

    const CryptCounters& counters() const { return counters_; }
    // When the last packet decrypted (the key's setting counts as one).
    Clock::time_point lastGood() const { return lastGood_; }

private:
    Ocb2Aes128 cipher_;
    bool valid_ = false;
    uint8_t encryptNonce_[kAesBlock] = {};
    uint8_t decryptNonce_[kAesBlock] = {};
    // For each low nonce byte, the second byte of the nonce it last decrypted with.
    uint8_t history_[256] = {};
    CryptCounters counters_;
    Clock::time_point lastGood_{};
};

}  // namespace voicelib
