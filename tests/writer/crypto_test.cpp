// Published vectors for the writer's MD5, RC4 and AES primitives, plus the
// behaviour the security handler relies on (split input, state carry-over,
// in-place operation, refusal of partial blocks and bad key lengths).
#include "writer/aes.h"
#include "writer/md5.h"
#include "writer/rc4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Checks the writer's MD5, RC4 and AES/Rijndael routines against fixed digests, keystreams and
// ciphertexts, and against the behaviour their callers rely on: input split at any point, state
// carried between calls, crypting in place, and AES leaving its output untouched when a key, block
// size or length is refused. Expected values are written as hex strings, and results are turned
// back into lowercase hex, so a failure prints both sides readably. Wide Rijndael blocks have no
// fixed vectors here, so they are compared with a slow byte-wise reference encryptor that builds
// its field multiply and S-box on the fly. That reference is itself checked against the 16-byte
// case first.
Bytes from_hex(const std::string& hex)
{
    Bytes out;
    // Reads two hex digits per step. With an odd length the last digit is dropped, because i + 1
    // must still be inside the string, and an empty string gives no bytes. std::stoi parses the
    // leading hex digits of each pair, so "1z" yields 1, and a pair with no valid leading digit
    // throws.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string to_hex(const unsigned char* data, std::size_t length)
{
    // High nibble first, then low nibble, so 0x3c becomes "3c". The digits are lowercase to match
    // the expected strings in the tables.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string to_hex(const Bytes& data)
{
    return to_hex(data.data(), data.size());
}

// Hashes the whole message in a single update, so it is the baseline that the split-input test
// compares against.
std::string md5_hex(const std::string& message)
{
    Md5Context context;
    md5_init(&context);
    md5_update(&context, message.data(), message.size());
    unsigned char digest[16];
    md5_final(digest, &context);
    return to_hex(digest, 16);
}

// ---------------------------------------------------------------------------
// MD5

TEST(Md5, GivesTheRfc1321TestSuiteDigests)
{
    struct Case {
        const char* message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890"
         "1234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // On failure the message is printed in quotes, so the empty-string case is still visible.
    for (const Case& c : cases)
        EXPECT_EQ(md5_hex(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Md5, InputSplitAnywhereGivesTheSameDigest)
{
    // 200 bytes cross three block boundaries; every split point, then one byte at a time.
    std::string message;
    // The 23-letter cycle does not line up with 64-byte MD5 blocks, so neighbouring blocks hold
    // different bytes.
    for (int i = 0; i < 200; ++i)
        message += static_cast<char>('A' + i % 23);
    const std::string whole = md5_hex(message);

    // The split runs from 0 to the full size inclusive, which covers an empty first update and an
    // empty second update. ASSERT stops at the first split that fails instead of reporting all
    // 201.
    for (std::size_t split = 0; split <= message.size(); ++split) {
        Md5Context context;
        md5_init(&context);
        md5_update(&context, message.data(), split);
        md5_update(&context, message.data() + split, message.size() - split);
        unsigned char digest[16];
        md5_final(digest, &context);
        ASSERT_EQ(to_hex(digest, 16), whole) << "split at " << split;
    }

    // A fresh context fed one byte per update must reach the same digest as one whole-message
    // update.
    Md5Context context;
    md5_init(&context);
    for (char ch : message)
        md5_update(&context, &ch, 1);
    unsigned char digest[16];
    md5_final(digest, &context);
    EXPECT_EQ(to_hex(digest, 16), whole);
}

TEST(Md5, FinalLeavesTheContextAllZero)
{
    Md5Context context;
    md5_init(&context);
    md5_update(&context, "abc", 3);
    unsigned char digest[16];
    md5_final(digest, &context);

    // Compares the raw bytes of the whole struct with a value-initialized Md5Context, so any field
    // that md5_final leaves non-zero fails the test.
    const Md5Context zero{};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

// ---------------------------------------------------------------------------
// RC4

TEST(Rc4, GivesTheRfc6229Keystream)
{
    struct Case {
        const char* key;
        std::size_t offset;
        const char* keystream;
    };
    const Case cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 1520, "3294f744d8f9790507e70f62e5bbceea"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
        {"0102030405060708090a0b0c0d0e0f10", 3072, "c05d88abd50357f935a63c59ee537623"},
        {"0102030405060708090a0b0c0d0e0f10", 4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
    };
    // Each case schedules its own key, so every offset is counted from the first keystream byte.
    for (const Case& c : cases) {
        const Bytes key = from_hex(c.key);
        Rc4Key rc4;
        rc4_set_key(&rc4, key.size(), key.data());
        // Zeros in, keystream out; crypted in uneven pieces so the state must carry over.
        Bytes stream(c.offset + 16, 0);
        for (std::size_t done = 0; done < stream.size();) {
            // Pieces of 7 never line up with the 16-byte offsets. For example, offset 16 needs 32
            // bytes, which are crypted as 7, 7, 7, 7 and 4.
            const std::size_t piece = std::min<std::size_t>(7, stream.size() - done);
            rc4_crypt(&rc4, piece, stream.data() + done, stream.data() + done);
            done += piece;
        }
        // Only the 16 bytes at the offset are compared; the bytes before them only advance the
        // cipher state.
        EXPECT_EQ(to_hex(stream.data() + c.offset, 16), c.keystream)
            << "key " << c.key << " offset " << c.offset;
    }
}

TEST(Rc4, CryptingTwiceWithAFreshScheduleRestoresTheInput)
{
    Bytes original(300);
    // The cast wraps i * 7 + 3 modulo 256; for example, i = 40 gives 283, which becomes 27.
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<unsigned char>(i * 7 + 3);
    const unsigned char key_bytes[] = {0x13, 0x57, 0x9b, 0xdf, 0x02};

    Rc4Key key;
    rc4_set_key(&key, sizeof key_bytes, key_bytes);
    Bytes encrypted(original.size());
    rc4_crypt(&key, original.size(), original.data(), encrypted.data());
    // Without this check, an rc4_crypt that copied its input unchanged would still pass the round
    // trip below.
    EXPECT_NE(encrypted, original);

    // Rescheduling restarts the keystream. Continuing with the already-used state would XOR
    // different bytes and fail to restore the input.
    rc4_set_key(&key, sizeof key_bytes, key_bytes);
    rc4_crypt(&key, encrypted.size(), encrypted.data(), encrypted.data());
    EXPECT_EQ(encrypted, original);
}

// ---------------------------------------------------------------------------
// AES

TEST(Aes, GivesTheFips197AppendixCBlocks)
{
    struct Case {
        const char* key;
        const char* ciphertext;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    const Bytes plain = from_hex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        const Bytes key = from_hex(c.key);
        AesCipher aes;
        // A null chain is enough here because only single blocks are crypted; a block length of 16
        // makes this AES proper.
        aes.makeKey(key.data(), nullptr, static_cast<int>(key.size()), 16);
        Bytes block(16);
        aes.encryptBlock(plain.data(), block.data());
        EXPECT_EQ(to_hex(block), c.ciphertext) << "key " << c.key;
        // Decrypting in place must return the plaintext for each of the three key sizes.
        aes.decryptBlock(block.data(), block.data());
        EXPECT_EQ(block, plain) << "key " << c.key;
    }
}

// SP 800-38A F.2 (CBC) and F.3 (CFB128): four blocks under the same IV.
TEST(Aes, GivesTheSp80038aChainedVectorsBothWays)
{
    const char* const key128 = "2b7e151628aed2a6abf7158809cf4f3c";
    const char* const key192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
    const char* const key256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
    struct Case {
        const char* name;
        int mode;
        const char* key;
        const char* ciphertext;
    };
    const Case cases[] = {
        {"F.2.1 CBC-AES128", AES_MODE_CBC, key128,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"F.2.3 CBC-AES192", AES_MODE_CBC, key192,
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
         "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
        {"F.2.5 CBC-AES256", AES_MODE_CBC, key256,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
        {"F.3.13 CFB128-AES128", AES_MODE_CFB, key128,
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
         "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
        {"F.3.17 CFB128-AES256", AES_MODE_CFB, key256,
         "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
         "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
    };
    const Bytes iv = from_hex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = from_hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes key = from_hex(c.key);
        const int key_length = static_cast<int>(key.size());

        // The one-call result is the baseline; the split and reverse runs below must agree with
        // it.
        AesCipher one_call;
        one_call.makeKey(key.data(), iv.data(), key_length, 16);
        Bytes out(plain.size());
        one_call.encrypt(plain.data(), out.data(), out.size(), c.mode);
        EXPECT_EQ(to_hex(out), c.ciphertext);

        // The chain carries over between calls; the data may be crypted in place.
        AesCipher pieces;
        pieces.makeKey(key.data(), iv.data(), key_length, 16);
        Bytes in_place = plain;
        // The data is split as 16 bytes and then 48, so the second call must start from the chain
        // block that the first call left behind. This holds for CBC and for CFB alike.
        pieces.encrypt(in_place.data(), in_place.data(), 16, c.mode);
        pieces.encrypt(in_place.data() + 16, in_place.data() + 16, 48, c.mode);
        EXPECT_EQ(to_hex(in_place), c.ciphertext);

        // A separately keyed cipher decrypts in two calls of 32 bytes, a different split from the
        // encryption, so the chain carry-over is also tested on the decrypt side.
        AesCipher reverse;
        reverse.makeKey(key.data(), iv.data(), key_length, 16);
        reverse.decrypt(in_place.data(), in_place.data(), 32, c.mode);
        reverse.decrypt(in_place.data() + 32, in_place.data() + 32, 32, c.mode);
        EXPECT_EQ(in_place, plain);
    }
}

TEST(Aes, LeavesTheOutputAloneWithoutAKeyOrAWholeBlock)
{
    const Bytes key = from_hex("000102030405060708090a0b0c0d0e0f");
    const Bytes iv(16, 0x5a);
    const Bytes input(40, 0x11);
    struct Case {
        const char* name;
        const void* key;
        int key_length;
        int block_length;
        std::size_t length;
    };
    // Each case has a length that is zero or not a whole number of blocks, a key or block length
    // of 20 or 0, or a null key. The 40-byte case shows that not even its two whole blocks may be
    // written.
    const Case cases[] = {
        {"partial block of 20 bytes", key.data(), 16, 16, 20},
        {"two blocks and a bit", key.data(), 16, 16, 40},
        {"empty input", key.data(), 16, 16, 0},
        {"key length 20", key.data(), 20, 16, 16},
        {"key length 0", key.data(), 0, 16, 16},
        {"block length 20", key.data(), 16, 20, 16},
        {"null key", nullptr, 16, 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AesCipher aes;
        aes.makeKey(c.key, iv.data(), c.key_length, c.block_length);
        for (int mode : {AES_MODE_ECB, AES_MODE_CBC, AES_MODE_CFB}) {
            // The 0xee fill is the marker: any byte the cipher writes breaks the equality.
            Bytes out(40, 0xee);
            aes.encrypt(input.data(), out.data(), c.length, mode);
            EXPECT_EQ(out, Bytes(40, 0xee)) << "encrypt mode " << mode;
            aes.decrypt(input.data(), out.data(), c.length, mode);
            EXPECT_EQ(out, Bytes(40, 0xee)) << "decrypt mode " << mode;
        }
        Bytes block(16, 0xee);
        // encryptBlock takes no length, so it is only checked in the cases that fail in makeKey.
        // In the 20-, 40- and 0-byte cases the key is valid, so a block would legitimately be
        // written.
        if (c.length == 16) {
            aes.encryptBlock(input.data(), block.data());
            EXPECT_EQ(block, Bytes(16, 0xee)) << "encryptBlock";
        }
    }
}

TEST(Aes, RejectedKeyKeepsThePreviousKeyAndChain)
{
    const Bytes key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = from_hex("000102030405060708090a0b0c0d0e0f");
    const Bytes other(32, 0x77);
    const Bytes plain = from_hex("6bc1bee22e409f96e93d7e117393172a");

    AesCipher aes;
    aes.makeKey(key.data(), iv.data(), 16, 16);
    // A key length of 20, and then a block length of 12, must be refused. If either call replaced
    // the key or the chain, the CBC output below would change.
    aes.makeKey(other.data(), other.data(), 20, 16);
    aes.makeKey(other.data(), other.data(), 32, 12);
    Bytes out(16);
    aes.encrypt(plain.data(), out.data(), 16, AES_MODE_CBC);
    // This equals the first block of the chained CBC-AES128 vector, which shows that the first key
    // and IV survived both refused calls.
    EXPECT_EQ(to_hex(out), "7649abac8119b246cee98e9b12e9197d");
}

TEST(Aes, UnknownModeMeansEcbAndNullChainMeansZeros)
{
    const Bytes key = from_hex("000102030405060708090a0b0c0d0e0f");
    Bytes plain = from_hex("00112233445566778899aabbccddeeff");
    // Doubling the block lets ECB show two identical halves, which CBC would not produce from a
    // chain.
    plain.insert(plain.end(), plain.begin(), plain.end());

    // Each of these mode values must give ECB output, with both 16-byte halves encrypting to the
    // single-block result.
    for (int mode : {0, 3, -1, 99}) {
        AesCipher aes;
        aes.makeKey(key.data(), nullptr, 16, 16);
        Bytes out(32);
        aes.encrypt(plain.data(), out.data(), out.size(), mode);
        EXPECT_EQ(to_hex(out), "69c4e0d86a7b0430d8cdb78070b4c55a69c4e0d86a7b0430d8cdb78070b4c55a")
            << "mode " << mode;
    }

    // CBC from a null chain equals CBC from an explicit all-zero chain.
    const Bytes zeros(16, 0);
    AesCipher implicit_chain;
    AesCipher explicit_chain;
    implicit_chain.makeKey(key.data(), nullptr, 16, 16);
    explicit_chain.makeKey(key.data(), zeros.data(), 16, 16);
    Bytes a(32);
    Bytes b(32);
    implicit_chain.encrypt(plain.data(), a.data(), 32, AES_MODE_CBC);
    explicit_chain.encrypt(plain.data(), b.data(), 32, AES_MODE_CBC);
    EXPECT_EQ(a, b);
    // The first CBC block from a zero chain is the plain ECB block, because XOR with zeros changes
    // nothing.
    EXPECT_EQ(to_hex(a.data(), 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

// ---------------------------------------------------------------------------
// Rijndael with 24- and 32-byte blocks has no FIPS vectors; it is checked against
// a plain byte-by-byte reading of the cipher's definition (state[row][column]).

std::uint8_t ref_multiply(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t product = 0;
    // Shift-and-add multiply: a is XORed into the product for each set bit of b, and a is doubled
    // every step. For example, 0x57 times 2 gives 0xae.
    for (int bit = 0; bit < 8; ++bit) {
        if (b & (1u << bit))
            product ^= a;
        // Doubling XORs in 0x1b whenever the top bit shifts out, which keeps the value inside
        // GF(2^8).
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
    }
    return product;
}

std::uint8_t ref_sbox(std::uint8_t a)
{
    std::uint8_t inverse = 0;
    // Finds the multiplicative inverse by trying every non-zero b. For a = 0 the loop is skipped,
    // so the inverse stays 0 and the result comes out as 0x63.
    for (int b = 1; b < 256 && a != 0; ++b) {
        if (ref_multiply(a, static_cast<std::uint8_t>(b)) == 1)
            inverse = static_cast<std::uint8_t>(b);
    }
    std::uint8_t result = 0;
    for (int i = 0; i < 8; ++i) {
        // Bit i of the result is bit i of the inverse XORed with its bits i+4 to i+7 (mod 8) and
        // with bit i of 0x63.
        const int bit = ((inverse >> i) ^ (inverse >> ((i + 4) % 8)) ^ (inverse >> ((i + 5) % 8))
                         ^ (inverse >> ((i + 6) % 8)) ^ (inverse >> ((i + 7) % 8)) ^ (0x63 >> i))
                        & 1;
        result = static_cast<std::uint8_t>(result | (bit << i));
    }
    return result;
}

Bytes ref_rijndael_encrypt(const Bytes& key, const Bytes& block)
{
    // nk and nb count 4-byte words, and the round count is the larger of them plus six. For
    // example, a 24-byte block with a 16-byte key gives nb 6, nk 4 and nr 12.
    const int nk = static_cast<int>(key.size()) / 4;
    const int nb = static_cast<int>(block.size()) / 4;
    const int nr = std::max(nk, nb) + 6;
    // Rows shift by 0, 1, 2 and 3 columns, except in 8-word blocks, which use 0, 1, 3 and 4.
    const int shift[4] = {0, 1, nb == 8 ? 3 : 2, nb == 8 ? 4 : 3};

    // Key expansion on bytes: w[i][row].
    std::vector<std::array<std::uint8_t, 4>> w(static_cast<std::size_t>(nb * (nr + 1)));
    std::uint8_t rcon = 1;
    // One word is needed per column per round key, nb * (nr + 1) in all; for AES-128 that is 4 *
    // 11 = 44.
    for (int i = 0; i < nb * (nr + 1); ++i) {
        if (i < nk) {
            for (int r = 0; r < 4; ++r)
                w[i][r] = key[4 * i + r];
            continue;
        }
        std::array<std::uint8_t, 4> t = w[i - 1];
        // Every nk-th word is rotated by one byte and substituted, and rcon is XORed into its
        // first byte. rcon then doubles in the field.
        if (i % nk == 0) {
            t = {static_cast<std::uint8_t>(ref_sbox(t[1]) ^ rcon), ref_sbox(t[2]), ref_sbox(t[3]),
                 ref_sbox(t[0])};
            rcon = ref_multiply(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            for (auto& b : t)
                b = ref_sbox(b);
        }
        for (int r = 0; r < 4; ++r)
            w[i][r] = static_cast<std::uint8_t>(w[i - nk][r] ^ t[r]);
    }

    // Holds up to 8 columns, the widest block the tests use.
    std::uint8_t s[4][8];
    auto add_round_key = [&](int round) {
        for (int c = 0; c < nb; ++c)
            for (int r = 0; r < 4; ++r)
                s[r][c] ^= w[round * nb + c][r];
    };
    for (int c = 0; c < nb; ++c)
        for (int r = 0; r < 4; ++r)
            s[r][c] = block[4 * c + r];
    add_round_key(0);
    for (int round = 1; round <= nr; ++round) {
        // SubBytes and ShiftRows in one step: row r reads column (c + shift) % nb, which rotates
        // the row left.
        for (int r = 0; r < 4; ++r) {
            std::uint8_t row[8];
            for (int c = 0; c < nb; ++c)
                row[c] = ref_sbox(s[r][(c + shift[r]) % nb]);
            std::memcpy(s[r], row, static_cast<std::size_t>(nb));
        }
        // The last round skips MixColumns.
        if (round != nr) {
            for (int c = 0; c < nb; ++c) {
                // The column is copied first because each output byte needs all four of the
                // original values.
                const std::uint8_t a0 = s[0][c], a1 = s[1][c], a2 = s[2][c], a3 = s[3][c];
                s[0][c] = ref_multiply(a0, 2) ^ ref_multiply(a1, 3) ^ a2 ^ a3;
                s[1][c] = a0 ^ ref_multiply(a1, 2) ^ ref_multiply(a2, 3) ^ a3;
                s[2][c] = a0 ^ a1 ^ ref_multiply(a2, 2) ^ ref_multiply(a3, 3);
                s[3][c] = ref_multiply(a0, 3) ^ a1 ^ a2 ^ ref_multiply(a3, 2);
            }
        }
        add_round_key(round);
    }
    Bytes out(block.size());
    // The output is written column by column, matching how the input block was loaded.
    for (int c = 0; c < nb; ++c)
        for (int r = 0; r < 4; ++r)
            out[4 * c + r] = s[r][c];
    return out;
}

TEST(Aes, WideRijndaelBlocksFollowTheDefinition)
{
    // 32 bytes of each are enough for the widest case; each combination takes a prefix of the
    // needed length.
    const Bytes key_material = from_hex("2b7e151628aed2a6abf7158809cf4f3c"
                                        "762e7160f38b4da56a784d9045190cfe");
    const Bytes plain_material = from_hex("3243f6a8885a308d313198a2e0370734"
                                          "4a4093822299f31d0082efa98ec4e6c8");
    // The reference itself must agree with FIPS-197 before it judges anything else.
    ASSERT_EQ(to_hex(ref_rijndael_encrypt(from_hex("000102030405060708090a0b0c0d0e0f"),
                                          from_hex("00112233445566778899aabbccddeeff"))),
              "69c4e0d86a7b0430d8cdb78070b4c55a");

    // Nine block/key combinations in all, including plain 16/16 AES, which the vector tests also
    // cover.
    for (int block_length : {16, 24, 32}) {
        for (int key_length : {16, 24, 32}) {
            SCOPED_TRACE("block " + std::to_string(block_length) + " key "
                         + std::to_string(key_length));
            const Bytes key(key_material.begin(), key_material.begin() + key_length);
            const Bytes plain(plain_material.begin(), plain_material.begin() + block_length);
            AesCipher aes;
            aes.makeKey(key.data(), nullptr, key_length, block_length);
            Bytes out(plain.size());
            aes.encryptBlock(plain.data(), out.data());
            EXPECT_EQ(to_hex(out), to_hex(ref_rijndael_encrypt(key, plain)));
            aes.decryptBlock(out.data(), out.data());
            EXPECT_EQ(out, plain);

            // CBC over three wide blocks: the whole chain block is used and restored.
            Bytes data(3 * plain.size());
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<unsigned char>(i * 13);
            // The chain is as long as the block, so a cipher that used only its first 16 chain
            // bytes would give a different first block below.
            const Bytes chain(plain.rbegin(), plain.rend());
            AesCipher forward;
            AesCipher backward;
            forward.makeKey(key.data(), chain.data(), key_length, block_length);
            backward.makeKey(key.data(), chain.data(), key_length, block_length);
            Bytes crypted(data.size());
            forward.encrypt(data.data(), crypted.data(), data.size(), AES_MODE_CBC);
            Bytes first(plain.size());
            // The first CBC block is built by hand as the encryption of chain XOR data.
            Bytes xored(chain);
            for (std::size_t i = 0; i < xored.size(); ++i)
                xored[i] ^= data[i];
            // backward still has to decrypt from the original chain below, so encryptBlock must
            // not alter the chain.
            backward.encryptBlock(xored.data(), first.data());
            EXPECT_EQ(Bytes(crypted.begin(), crypted.begin() + block_length), first);
            backward.decrypt(crypted.data(), crypted.data(), crypted.size(), AES_MODE_CBC);
            EXPECT_EQ(crypted, data);
        }
    }
}

} // namespace
