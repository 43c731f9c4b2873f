/*
 * Carries out CryptState's nonce handling around the Ocb2Aes128 cipher. encrypt counts the client
 * nonce up by one and writes its low byte and three tag bytes in front of the output. decrypt
 * rebuilds the full server nonce from a packet's low byte, relative to the current nonce, and
 * refuses replays through history_. It puts the nonce back whenever a packet fails or came late,
 * and keeps the counters up to date. Byte 0 is the lowest nonce byte; carries and borrows run into
 * bytes 1 to 15.
 */
#include "crypt_state.h"

#include <cstring>

namespace voicelib {

namespace {

// Late packets are accepted at a distance of -1 to -29 from the newest.
constexpr int kWindow = 30;

// Carries into byte 1 and up after byte 0 has wrapped. For example, bytes 1 and 2 of 0xFF, 0x03
// become 0x00, 0x04.
void countUp(uint8_t* nonce) {
    for (std::size_t i = 1; i < kAesBlock; ++i) {
        if (++nonce[i] != 0) break;
    }
}

// Borrows from byte 1 and up. For example, bytes 1 and 2 of 0x00, 0x04 become 0xFF, 0x03.
void countDown(uint8_t* nonce) {
    for (std::size_t i = 1; i < kAesBlock; ++i) {
        if (nonce[i]-- != 0) break;
    }
}

}  // namespace

bool CryptState::setKey(const std::string& key, const std::string& clientNonce, const std::string& serverNonce) {
    // Cleared first, so a failed setKey leaves the state unusable rather than holding the old key.
    valid_ = false;
    if (key.size() != kAesBlock || clientNonce.size() != kAesBlock || serverNonce.size() != kAesBlock) return false;
    if (!cipher_.setKey(reinterpret_cast<const uint8_t*>(key.data()))) return false;
    std::memcpy(encryptNonce_, clientNonce.data(), kAesBlock);
    std::memcpy(decryptNonce_, serverNonce.data(), kAesBlock);
    std::memset(history_, 0, sizeof history_);
    counters_ = {};
    lastGood_ = Clock::now();
    valid_ = true;
    return true;
}

bool CryptState::setServerNonce(const std::string& serverNonce) {
    if (serverNonce.size() != kAesBlock) return false;
    std::memcpy(decryptNonce_, serverNonce.data(), kAesBlock);
    ++counters_.resync;
    return true;
}

std::string CryptState::clientNonce() const {
    return std::string(reinterpret_cast<const char*>(encryptNonce_), kAesBlock);
}

bool CryptState::encrypt(const uint8_t* plain, std::size_t size, uint8_t* out) {
    if (!valid_) return false;
    // Counted up before use, so the first packet uses the given client nonce plus one.
    ++encryptNonce_[0];
    if (encryptNonce_[0] == 0) countUp(encryptNonce_);
    uint8_t tag[kAesBlock];
    if (!cipher_.encrypt(plain, size, encryptNonce_, out + kCryptHeader, tag)) return false;
    out[0] = encryptNonce_[0];
    std::memcpy(out + 1, tag, kCryptHeader - 1);
    return true;
}

bool CryptState::decrypt(const uint8_t* packet, std::size_t size, uint8_t* plain, Clock::time_point now) {
    if (!valid_ || size < kCryptHeader) return false;
    uint8_t saved[kAesBlock];
    std::memcpy(saved, decryptNonce_, kAesBlock);
    const uint8_t low = packet[0];
    bool restore = false;
    int late = 0;
    int lost = 0;
    // The expected next packet. For example, a current 0xFF and a low byte of 0x00 wrap around, so
    // a carry goes into byte 1.
    if (static_cast<uint8_t>(decryptNonce_[0] + 1) == low) {
        // The next one, as expected.
        if (low < decryptNonce_[0]) countUp(decryptNonce_);
        decryptNonce_[0] = low;
    } else {
        // The difference is taken modulo 256 into a signed range. For example, a current 0x05 and
        // a low byte of 0xFE give 249, which becomes -7: late. Because 0xFE is above 0x05, byte 1
        // is borrowed from.
        int diff = low - decryptNonce_[0];
        if (diff > 128) diff -= 256;
        if (diff < -128) diff += 256;
        if (diff < 0 && diff > -kWindow) {
            // Late: decrypted with an older nonce, which is then put back.
            late = 1;
            lost = -1;
            if (low > decryptNonce_[0]) countDown(decryptNonce_);
            decryptNonce_[0] = low;
            restore = true;
        } else if (diff > 0) {
            // Some were skipped (lost, or yet to come late).
            lost = diff - 1;
            if (low < decryptNonce_[0]) countUp(decryptNonce_);
            decryptNonce_[0] = low;
        } else {
            return false;  // a repeat of the newest, or too old
        }
        // Only byte 1 is compared. A match means this low byte was already decrypted with the same
        // second byte.
        if (history_[decryptNonce_[0]] == decryptNonce_[1]) {
            std::memcpy(decryptNonce_, saved, kAesBlock);
            return false;  // replayed
        }
    }
    uint8_t tag[kAesBlock];
    const bool decrypted = cipher_.decrypt(packet + kCryptHeader, size - kCryptHeader, decryptNonce_, plain, tag);
    // A packet that fails authentication leaves the nonce as it was, so it cannot move the window.
    if (!decrypted || std::memcmp(tag, packet + 1, kCryptHeader - 1) != 0) {
        std::memcpy(decryptNonce_, saved, kAesBlock);
        return false;
    }
    history_[decryptNonce_[0]] = decryptNonce_[1];
    // After a late packet, the nonce returns to the newest. lost is -1 here, so it takes one off
    // the lost count, but never below zero.
    if (restore) std::memcpy(decryptNonce_, saved, kAesBlock);
    ++counters_.good;
    counters_.late += static_cast<uint32_t>(late);
    if (lost >= 0) {
        counters_.lost += static_cast<uint32_t>(lost);
    } else if (counters_.lost > 0) {
        --counters_.lost;
    }
    lastGood_ = now;
    return true;
}

}  // namespace voicelib
