#include "crypt_state.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

using namespace voicelib;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const char* text) {
    Bytes out;
    for (const char* p = text; p[0] && p[1]; p += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

Bytes counting(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i);
    return out;
}

// Key 00..0f and nonce 00..0f, as in the vectors of draft-krovetz-ocb-00.
const Bytes kCountingKey = counting(16);

}  // namespace

TEST(Ocb2Aes128, PublishedTestVectors) {
    const struct {
        std::size_t size;
        const char* cipher;
        const char* tag;
    } cases[] = {
        {0, "", "BF3108130773AD5EC70EC69E7875A7B0"},
        {40, "F75D6BC8B4DC8D66B836A2B08B32A6369F1CD3C5228D79FD6C267F5F6AA7B231C7DFB9D59951AE9C",
         "9DB0CDF880F73E3E10D4EB3217766688"},
    };
    Ocb2Aes128 ocb;
    ASSERT_TRUE(ocb.setKey(kCountingKey.data()));
    for (const auto& c : cases) {
        const Bytes plain = counting(c.size);
        Bytes encrypted(c.size);
        uint8_t tag[16];
        ASSERT_TRUE(ocb.encrypt(plain.data(), c.size, kCountingKey.data(), encrypted.data(), tag,
                                Ocb2Aes128::AttackShape::Refuse));
        EXPECT_EQ(encrypted, hex(c.cipher)) << c.size;
        EXPECT_EQ(Bytes(tag, tag + 16), hex(c.tag)) << c.size;
        Bytes decrypted(c.size);
        uint8_t back[16];
        ASSERT_TRUE(ocb.decrypt(encrypted.data(), c.size, kCountingKey.data(), decrypted.data(), back));
        EXPECT_EQ(decrypted, plain);
        EXPECT_EQ(Bytes(back, back + 16), hex(c.tag));
    }
}

TEST(Ocb2Aes128, EveryLengthOfAVoicePacketRoundTrips) {
    Ocb2Aes128 ocb;
    ASSERT_TRUE(ocb.setKey(kCountingKey.data()));
    const Bytes nonce = hex("FFEEDDCCBBAA99887766554433221100");
    for (std::size_t size = 0; size < 300; ++size) {
        Bytes plain(size);
        for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<uint8_t>(i + 1);
        Bytes encrypted(size), decrypted(size);
        uint8_t tag[16], back[16];
        ASSERT_TRUE(ocb.encrypt(plain.data(), size, nonce.data(), encrypted.data(), tag));
        ASSERT_TRUE(ocb.decrypt(encrypted.data(), size, nonce.data(), decrypted.data(), back));
        EXPECT_EQ(decrypted, plain) << size;
        EXPECT_EQ(std::memcmp(tag, back, 16), 0) << size;
    }
}

// The sender's counter-measure: a second-to-last block that is zero but for
// its last byte gets one bit flipped (digital silence is full of them), or
// the message is refused where the vectors need the plain form.
TEST(Ocb2Aes128, SenderFlipsABitOfTheAttacksBlock) {
    Ocb2Aes128 ocb;
    ASSERT_TRUE(ocb.setKey(kCountingKey.data()));
    for (const std::size_t size : {17u, 24u, 32u}) {
        Bytes plain(size, 0);
        plain[15] = 0x80;
        for (std::size_t i = 16; i < size; ++i) plain[i] = 0x33;
        Bytes encrypted(size), decrypted(size);
        uint8_t tag[16], back[16];
        EXPECT_FALSE(ocb.encrypt(plain.data(), size, kCountingKey.data(), encrypted.data(), tag,
                                 Ocb2Aes128::AttackShape::Refuse));
        ASSERT_TRUE(ocb.encrypt(plain.data(), size, kCountingKey.data(), encrypted.data(), tag));
        ASSERT_TRUE(ocb.decrypt(encrypted.data(), size, kCountingKey.data(), decrypted.data(), back));
        EXPECT_EQ(std::memcmp(tag, back, 16), 0) << "still authentic";
        Bytes flipped = plain;
        flipped[0] ^= 1;
        EXPECT_EQ(decrypted, flipped) << size;
    }
    // A block of that shape further from the end is left alone.
    Bytes plain(48, 0);
    Bytes encrypted(48), decrypted(48);
    uint8_t tag[16], back[16];
    plain[16] = 1;
    ASSERT_TRUE(ocb.encrypt(plain.data(), 48, kCountingKey.data(), encrypted.data(), tag));
    ASSERT_TRUE(ocb.decrypt(encrypted.data(), 48, kCountingKey.data(), decrypted.data(), back));
    EXPECT_EQ(decrypted, plain);
}

// The receiver's counter-measure, against the forgery built as the attack
// builds it: a one-block message whose decryption is the nonce's offset
// with the length block, and the tag that then verifies.
TEST(Ocb2Aes128, ReceiverRefusesTheForgedLastBlock) {
    EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
    ASSERT_TRUE(aes);
    ASSERT_EQ(EVP_EncryptInit_ex(aes, EVP_aes_128_ecb(), nullptr, kCountingKey.data(), nullptr), 1);
    EVP_CIPHER_CTX_set_padding(aes, 0);
    auto encryptBlock = [&](const Bytes& in) {
        Bytes out(16);
        int written = 0;
        EXPECT_EQ(EVP_EncryptUpdate(aes, out.data(), &written, in.data(), 16), 1);
        return out;
    };
    auto times2 = [](Bytes b) {
        const uint8_t carry = b[0] >> 7;
        for (int i = 0; i < 15; ++i) b[i] = static_cast<uint8_t>(b[i] << 1 | b[i + 1] >> 7);
        b[15] = static_cast<uint8_t>(b[15] << 1 ^ (carry ? 0x87 : 0));
        return b;
    };
    auto xored = [](Bytes a, const Bytes& b) {
        for (int i = 0; i < 16; ++i) a[i] ^= b[i];
        return a;
    };
    Bytes length(16, 0);
    length[15] = 128;
    const Bytes delta = times2(encryptBlock(kCountingKey));
    const Bytes pad = encryptBlock(xored(length, delta));
    const Bytes forged = xored(xored(pad, delta), length);
    const Bytes forgedTag = encryptBlock(xored(times2(delta), length));

    Ocb2Aes128 ocb;
    ASSERT_TRUE(ocb.setKey(kCountingKey.data()));
    Bytes decrypted(16);
    uint8_t tag[16];
    EXPECT_FALSE(ocb.decrypt(forged.data(), 16, kCountingKey.data(), decrypted.data(), tag));
    EXPECT_EQ(Bytes(tag, tag + 16), forgedTag) << "the forgery would verify without the check";
    EVP_CIPHER_CTX_free(aes);
}

namespace {

const std::string kKey(16, '\x42');
const std::string kClientNonce = "client nonce 16b";
const std::string kServerNonce(16, '\xfe');  // low bytes about to wrap

struct CryptPair {
    CryptPair() {
        EXPECT_TRUE(sender.setKey(kKey, kClientNonce, kServerNonce));
        EXPECT_TRUE(receiver.setKey(kKey, kServerNonce, kClientNonce));
    }
    // count packets, each its index as text.
    std::vector<Bytes> packets(int count) {
        std::vector<Bytes> out;
        for (int i = 0; i < count; ++i) {
            const std::string text = "voice " + std::to_string(i);
            Bytes packet(text.size() + kCryptHeader);
            EXPECT_TRUE(sender.encrypt(reinterpret_cast<const uint8_t*>(text.data()), text.size(), packet.data()));
            out.push_back(packet);
        }
        return out;
    }
    bool take(const Bytes& packet, std::string* text = nullptr) {
        Bytes plain(packet.size() > kCryptHeader ? packet.size() - kCryptHeader : 1);
        const bool ok = receiver.decrypt(packet.data(), packet.size(), plain.data(), CryptState::Clock::now());
        if (ok && text) *text = std::string(plain.begin(), plain.end());
        return ok;
    }
    CryptState sender, receiver;
};

}  // namespace

TEST(CryptState, ReceiveWindow) {
    const struct {
        const char* name;
        std::vector<int> order;  // packet indices, as they arrive
        std::vector<bool> taken;
        CryptCounters counters;  // good, late, lost, resync
    } cases[] = {
        {"in order", {0, 1, 2, 3}, {true, true, true, true}, {4, 0, 0, 0}},
        {"one lost", {0, 2, 3}, {true, true, true}, {3, 0, 1, 0}},
        {"swapped", {0, 2, 1, 3}, {true, true, true, true}, {4, 1, 0, 0}},
        {"29 late", {0, 30, 1}, {true, true, true}, {3, 1, 28, 0}},
        {"30 late", {0, 31, 1}, {true, true, false}, {2, 0, 30, 0}},
        {"replay of the newest", {0, 1, 1}, {true, true, false}, {2, 0, 0, 0}},
        {"replay of a late one", {0, 5, 3, 3}, {true, true, true, false}, {3, 1, 3, 0}},
        {"across the low byte's wrap", {0, 100, 200, 300, 301}, {true, true, true, true, true}, {5, 0, 297, 0}},
        {"a whole turn ahead is out of reach", {0, 256, 257, 1}, {true, false, false, true}, {2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        CryptPair pair;
        int highest = 0;
        for (int i : c.order) highest = std::max(highest, i);
        const auto packets = pair.packets(highest + 1);
        for (std::size_t k = 0; k < c.order.size(); ++k) {
            std::string text;
            EXPECT_EQ(pair.take(packets[c.order[k]], &text), c.taken[k]) << c.name << ", packet " << c.order[k];
            if (c.taken[k]) {
                EXPECT_EQ(text, "voice " + std::to_string(c.order[k])) << c.name;
            }
        }
        const CryptCounters& got = pair.receiver.counters();
        EXPECT_EQ(got.good, c.counters.good) << c.name;
        EXPECT_EQ(got.late, c.counters.late) << c.name;
        EXPECT_EQ(got.lost, c.counters.lost) << c.name;
        EXPECT_EQ(got.resync, c.counters.resync) << c.name;
    }
}

TEST(CryptState, EveryTamperedBitIsRefused) {
    CryptPair pair;
    Bytes packet = pair.packets(1)[0];
    for (std::size_t bit = 8; bit < packet.size() * 8; ++bit) {  // the nonce byte chooses the nonce
        packet[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
        EXPECT_FALSE(pair.take(packet)) << "bit " << bit;
        packet[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
    }
    EXPECT_TRUE(pair.take(packet));
    EXPECT_FALSE(pair.take(Bytes(packet.begin(), packet.begin() + 3))) << "shorter than the header";
}

TEST(CryptState, ResyncBringsBackAReceiverThatLostCount) {
    CryptPair pair;
    const auto packets = pair.packets(600);
    ASSERT_TRUE(pair.take(packets[0]));
    EXPECT_FALSE(pair.take(packets[400])) << "too far ahead to follow";
    // The server answers our resync request with its current nonce.
    ASSERT_TRUE(pair.receiver.setServerNonce(pair.sender.clientNonce()));
    const auto after = pair.packets(2);
    EXPECT_TRUE(pair.take(after[0]));
    EXPECT_TRUE(pair.take(after[1]));
    EXPECT_EQ(pair.receiver.counters().resync, 1u);
    EXPECT_FALSE(pair.receiver.setServerNonce("short"));
}

TEST(CryptState, RefusesKeysOfTheWrongSizeAndPacketsBeforeAKey) {
    CryptState state;
    uint8_t out[32];
    EXPECT_FALSE(state.encrypt(out, 4, out));
    EXPECT_FALSE(state.setKey("short", kClientNonce, kServerNonce));
    EXPECT_FALSE(state.setKey(kKey, kClientNonce, ""));
    EXPECT_FALSE(state.valid());
}
