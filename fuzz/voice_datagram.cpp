// Datagrams of the UDP voice channel: the receiving side's window and
// authentication, fed a mix of genuine packets (encrypted by a sender with
// the same key, then delivered late, twice or out of order) and made-up
// ones. Records of the input: a command byte, a length byte, then that many
// bytes. Command bit 0: made up (the bytes are the datagram) or genuine (the
// bytes are sent); bits 1-5: for genuine ones, how many packets back the
// one delivered now is. What decrypts must be exactly what was sent (but
// for the sender's one flipped bit against the 2019 attack), and no packet
// decrypts twice.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "crypt_state.h"
#include "voice_packet.h"

using namespace voicelib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string key(16, 'k'), clientNonce(16, '\xfd'), serverNonce(16, 's');
    CryptState sender, receiver;
    if (!sender.setKey(key, serverNonce, clientNonce) || !receiver.setKey(key, clientNonce, serverNonce)) {
        std::abort();
    }
    std::vector<std::vector<uint8_t>> sent, packets;
    std::set<std::size_t> taken;
    uint8_t plain[300];
    const auto now = CryptState::Clock::now();
    for (size_t at = 0; at + 2 <= size;) {
        const uint8_t command = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const uint8_t* bytes = data + at + 2;
        at += 2 + length;
        if (length > 255) std::abort();
        std::vector<uint8_t> datagram;
        std::size_t index = SIZE_MAX;
        if (command & 1) {
            std::vector<uint8_t> packet(length + kCryptHeader);
            if (!sender.encrypt(bytes, length, packet.data())) std::abort();
            sent.emplace_back(bytes, bytes + length);
            packets.push_back(packet);
            const std::size_t back = (command >> 1) & 0x1f;
            index = packets.size() - 1 - std::min(back, packets.size() - 1);
            datagram = packets[index];
        } else {
            datagram.assign(bytes, bytes + length);
        }
        if (datagram.size() > sizeof plain + kCryptHeader) continue;
        if (!receiver.decrypt(datagram.data(), datagram.size(), plain, now)) continue;
        const std::size_t plainSize = datagram.size() - kCryptHeader;
        if (index == SIZE_MAX) continue;  // a forgery that passed: not checkable here
        std::vector<uint8_t> expected = sent[index];
        // The sender's guard against the 2019 attack flips one bit of a
        // second-to-last block that is zero but for its last byte.
        if (expected.size() > 16) {
            const std::size_t at = ((expected.size() - 1) / 16 - 1) * 16;
            const auto block = expected.begin() + static_cast<long>(at);
            if (std::all_of(block, block + 15, [](uint8_t b) { return b == 0; })) expected[at] ^= 1;
        }
        if (plainSize != expected.size()) std::abort();
        if (plainSize > 0 && std::memcmp(plain, expected.data(), plainSize) != 0) std::abort();
        if (!taken.insert(index).second) std::abort();  // a replay decrypted
        ServerVoice voice;
        (void)parseServerVoice(plain, plainSize, voice);
        uint64_t timestamp = 0;
        (void)readPing(plain, plainSize, timestamp);
    }
    return 0;
}
