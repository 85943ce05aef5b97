// Rijndael block cipher serving as AES (FIPS-197) for the writer's AESV2
// encryption of strings and streams. Keys and blocks of 16, 24 or 32 bytes;
// 16-byte blocks are AES proper. No padding here: callers hand whole blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// Chaining mode of AesCipher::encrypt and AesCipher::decrypt. The argument is a
// plain int: any value other than these means ECB.
enum AesMode : int {
    AES_MODE_ECB = 0,   // every block on its own
    AES_MODE_CBC = 1,   // cipher-block chaining (the writer's strings and streams)
    AES_MODE_CFB = 2,   // cipher feedback, one whole block per step
};

class AesCipher {
public:
    /* A cipher without a key: every operation does nothing until makeKey. */
    AesCipher();
    virtual ~AesCipher();

    AesCipher(const AesCipher&) = default;
    AesCipher& operator=(const AesCipher&) = default;

    /* Sets the key (`keyLength` bytes) and the chain block (`blockLength` bytes,
       zeros when `chain` is null); both lengths must be 16, 24 or 32, else (or
       with a null key) nothing changes. Both buffers are copied. */
    void makeKey(const void* key, const void* chain, int keyLength, int blockLength);

    /* Enciphers one block from `input` to `output` (may be the same buffer). */
    void encryptBlock(const void* input, void* output);

    /* Deciphers one block from `input` to `output` (may be the same buffer). */
    void decryptBlock(const void* input, void* output);

    /* Enciphers `length` bytes, a whole number of blocks, in `mode` (AesMode);
       does nothing for a length of 0 or a partial block. In place allowed.
       The chain block carries over to the next call. */
    void encrypt(const void* input, void* output, std::size_t length, int mode);

    /* The inverse of encrypt for the same key, chain block and mode. */
    void decrypt(const void* input, void* output, std::size_t length, int mode);

private:
    static constexpr int kMaxRounds = 14;
    static constexpr int kMaxBlockWords = 8;
    static constexpr int kMaxBlockBytes = 4 * kMaxBlockWords;

    bool key_initialised_ = false;
    // Round keys as big-endian column words: [round][column].
    std::uint32_t encrypt_keys_[kMaxRounds + 1][kMaxBlockWords] = {};
    // Round keys of the equivalent inverse cipher, in the order they are used.
    std::uint32_t decrypt_keys_[kMaxRounds + 1][kMaxBlockWords] = {};
    int key_length_ = 0;      // bytes
    int block_length_ = 0;    // bytes
    int rounds_ = 0;
    unsigned char initial_chain_[kMaxBlockBytes] = {};
    unsigned char chain_[kMaxBlockBytes] = {};
};
