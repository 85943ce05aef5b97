// Rijndael from its definition: the S-box and the round tables are computed at
// compile time from arithmetic in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
// Blocks are read and written byte by byte, so neither byte order nor alignment
// of the caller's buffers matters.
#include "writer/aes.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

// Multiplies by x: a shift left, then the reduction of the bit that falls out of bit 7. For
// example, 0x80 becomes 0x00 ^ 0x1b = 0x1b.
constexpr std::uint8_t gf_double(std::uint8_t a)
{
    return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
}

// Shift-and-add multiplication in which addition is XOR. For example, 3 times 3: bit 0 of b adds
// 3, a doubles to 6, bit 1 adds 6, and the product is 3 ^ 6 = 5.
constexpr std::uint8_t gf_multiply(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t product = 0;
    while (b != 0) {
        if (b & 1)
            product ^= a;
        a = gf_double(a);
        b = static_cast<std::uint8_t>(b >> 1);
    }
    return product;
}

// Packs four bytes big-endian, so b0 is row 0 of a column and sits in the top byte.
constexpr std::uint32_t word_of(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    return (static_cast<std::uint32_t>(b0) << 24) | (static_cast<std::uint32_t>(b1) << 16)
           | (static_cast<std::uint32_t>(b2) << 8) | static_cast<std::uint32_t>(b3);
}

// Built whole at compile time; nothing here changes at run time.
struct Tables {
    std::array<std::uint8_t, 256> sbox{};
    std::array<std::uint8_t, 256> inverse_sbox{};
    // encrypt[r][a]: MixColumns applied to S(a) standing in row r of a column.
    std::array<std::array<std::uint32_t, 256>, 4> encrypt{};
    // decrypt[r][a]: InvMixColumns applied to InvS(a) standing in row r.
    std::array<std::array<std::uint32_t, 256>, 4> decrypt{};
};

constexpr Tables make_tables()
{
    Tables t;

    // Powers of the generator 3 give the multiplicative inverses.
    std::array<std::uint8_t, 256> power{};
    // Only the 255 nonzero values have a logarithm. Zero keeps entry 0, and the inverse
    // computation below never reads it.
    std::array<std::uint8_t, 256> logarithm{};
    std::uint8_t p = 1;
    // The powers of 3 run through all 255 nonzero elements once before returning to 1, so every
    // nonzero value gets exactly one logarithm.
    for (int i = 0; i < 255; ++i) {
        power[i] = p;
        logarithm[p] = static_cast<std::uint8_t>(i);
        p = gf_multiply(p, 3);
    }

    for (int a = 0; a < 256; ++a) {
        // The inverse of a is 3 raised to (255 - log a). The % 255 keeps a = 1 (log 0) at index 0,
        // which gives 1. Zero has no inverse and maps to 0.
        const std::uint8_t inverse = a == 0 ? 0 : power[(255 - logarithm[a]) % 255];
        // Affine transform: b ^ rotl(b,1) ^ rotl(b,2) ^ rotl(b,3) ^ rotl(b,4) ^ 0x63.
        const std::uint8_t s = static_cast<std::uint8_t>(
            inverse ^ std::rotl(inverse, 1) ^ std::rotl(inverse, 2) ^ std::rotl(inverse, 3)
            ^ std::rotl(inverse, 4) ^ 0x63);
        t.sbox[a] = s;
        // Since the S-box is a permutation, inverting it entry by entry fills every slot of
        // inverse_sbox.
        t.inverse_sbox[s] = static_cast<std::uint8_t>(a);
    }

    for (int a = 0; a < 256; ++a) {
        const std::uint8_t s = t.sbox[a];
        // Column (2, 1, 1, 3) of MixColumns for the byte of row 0.
        const std::uint32_t e = word_of(gf_multiply(s, 2), s, s, gf_multiply(s, 3));
        const std::uint8_t v = t.inverse_sbox[a];
        // Column (14, 9, 13, 11) of InvMixColumns for the byte of row 0.
        const std::uint32_t d = word_of(gf_multiply(v, 14), gf_multiply(v, 9),
                                        gf_multiply(v, 13), gf_multiply(v, 11));
        for (int r = 0; r < 4; ++r) {
            // Rotating right by 8 moves each coefficient down a row, so the table for row r holds
            // the same column with its factors moved down r places.
            t.encrypt[r][a] = std::rotr(e, 8 * r);
            // The decrypt tables combine InvS and InvMixColumns in the same row layout as the
            // encrypt tables.
            t.decrypt[r][a] = std::rotr(d, 8 * r);
        }
    }
    return t;
}

constexpr Tables kTables = make_tables();

// Compile-time checks that the generated tables hold known values.
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xed, "S-box of FIPS-197");
static_assert(kTables.inverse_sbox[0x63] == 0x00, "inverse S-box");

constexpr std::uint8_t byte_of(std::uint32_t w, int row)
{
    // Row 0 is the top byte, matching word_of.
    return static_cast<std::uint8_t>(w >> (24 - 8 * row));
}

std::uint32_t load_word(const unsigned char* p)
{
    return word_of(p[0], p[1], p[2], p[3]);
}

void store_word(unsigned char* p, std::uint32_t w)
{
    p[0] = static_cast<unsigned char>(w >> 24);
    p[1] = static_cast<unsigned char>(w >> 16);
    p[2] = static_cast<unsigned char>(w >> 8);
    p[3] = static_cast<unsigned char>(w);
}

// Applies the S-box to each byte of a key-schedule word.
std::uint32_t sub_word(std::uint32_t w)
{
    return word_of(kTables.sbox[byte_of(w, 0)], kTables.sbox[byte_of(w, 1)],
                   kTables.sbox[byte_of(w, 2)], kTables.sbox[byte_of(w, 3)]);
}

// InvMixColumns of one word; the tables hold InvS, so S is applied first.
std::uint32_t inverse_mix_word(std::uint32_t w)
{
    // decrypt[r][sbox[x]] cancels InvS, leaving only the InvMixColumns contribution of byte x in
    // row r.
    return kTables.decrypt[0][kTables.sbox[byte_of(w, 0)]]
           ^ kTables.decrypt[1][kTables.sbox[byte_of(w, 1)]]
           ^ kTables.decrypt[2][kTables.sbox[byte_of(w, 2)]]
           ^ kTables.decrypt[3][kTables.sbox[byte_of(w, 3)]];
}

// ShiftRows offsets of rows 1 to 3: (1, 2, 3) for 4 and 6 columns, (1, 3, 4) for 8.
template <int Columns>
struct Shift {
    static constexpr int c1 = 1;
    // Row 2 moves by 3 columns only for 8-column blocks, and row 3 moves by 4.
    static constexpr int c2 = Columns == 8 ? 3 : 2;
    static constexpr int c3 = Columns == 8 ? 4 : 3;
};

template <int Columns>
void encrypt_columns(const std::uint32_t (*keys)[8], int rounds, const unsigned char* input,
                     unsigned char* output)
{
    using S = Shift<Columns>;
    const auto& te = kTables.encrypt;
    std::uint32_t s[Columns];
    std::uint32_t t[Columns];
    for (int j = 0; j < Columns; ++j)
        s[j] = load_word(input + 4 * j) ^ keys[0][j];
    for (int r = 1; r < rounds; ++r) {
        for (int j = 0; j < Columns; ++j) {
            // One full round per column j: SubBytes, ShiftRows and MixColumns through the tables,
            // with row k read from column j + ck. For example, with 4 columns and j = 3, row 1
            // reads s[0]. The round key is then added.
            t[j] = te[0][byte_of(s[j], 0)] ^ te[1][byte_of(s[(j + S::c1) % Columns], 1)]
                   ^ te[2][byte_of(s[(j + S::c2) % Columns], 2)]
                   ^ te[3][byte_of(s[(j + S::c3) % Columns], 3)] ^ keys[r][j];
        }
        // The round reads every column of s, so results go to t first and are copied back only
        // after all columns are done.
        std::memcpy(s, t, sizeof s);
    }
    const auto& sbox = kTables.sbox;
    for (int j = 0; j < Columns; ++j) {
        // The last round has no MixColumns, so it uses the plain S-box with the same shift.
        t[j] = word_of(sbox[byte_of(s[j], 0)], sbox[byte_of(s[(j + S::c1) % Columns], 1)],
                       sbox[byte_of(s[(j + S::c2) % Columns], 2)],
                       sbox[byte_of(s[(j + S::c3) % Columns], 3)])
               ^ keys[rounds][j];
    }
    for (int j = 0; j < Columns; ++j)
        store_word(output + 4 * j, t[j]);
}

template <int Columns>
void decrypt_columns(const std::uint32_t (*keys)[8], int rounds, const unsigned char* input,
                     unsigned char* output)
{
    using S = Shift<Columns>;
    // InvShiftRows moves row r right by its offset: read column j - offset.
    constexpr int b1 = Columns - S::c1;
    // Adding Columns - offset keeps the index non-negative before the %. For example, with 4
    // columns, b1 = 3, so j = 0 reads s[3].
    constexpr int b2 = Columns - S::c2;
    constexpr int b3 = Columns - S::c3;
    const auto& td = kTables.decrypt;
    std::uint32_t s[Columns];
    std::uint32_t t[Columns];
    for (int j = 0; j < Columns; ++j)
        s[j] = load_word(input + 4 * j) ^ keys[0][j];
    for (int r = 1; r < rounds; ++r) {
        for (int j = 0; j < Columns; ++j) {
            // Same layout as encryption. The keys come from decrypt_keys_, whose inner keys
            // already went through InvMixColumns.
            t[j] = td[0][byte_of(s[j], 0)] ^ td[1][byte_of(s[(j + b1) % Columns], 1)]
                   ^ td[2][byte_of(s[(j + b2) % Columns], 2)]
                   ^ td[3][byte_of(s[(j + b3) % Columns], 3)] ^ keys[r][j];
        }
        std::memcpy(s, t, sizeof s);
    }
    const auto& inv = kTables.inverse_sbox;
    for (int j = 0; j < Columns; ++j) {
        // The final round uses InvSubBytes and InvShiftRows only, then the last key (the original
        // round-0 key).
        t[j] = word_of(inv[byte_of(s[j], 0)], inv[byte_of(s[(j + b1) % Columns], 1)],
                       inv[byte_of(s[(j + b2) % Columns], 2)],
                       inv[byte_of(s[(j + b3) % Columns], 3)])
               ^ keys[rounds][j];
    }
    for (int j = 0; j < Columns; ++j)
        store_word(output + 4 * j, t[j]);
}

bool valid_length(int length)
{
    return length == 16 || length == 24 || length == 32;
}

} // namespace

AesCipher::AesCipher() = default;

AesCipher::~AesCipher() = default;

void AesCipher::makeKey(const void* key, const void* chain, int keyLength, int blockLength)
{
    // Bad arguments return silently and leave any earlier key, chain and settings in place.
    if (key == nullptr || !valid_length(keyLength) || !valid_length(blockLength))
        return;

    key_length_ = keyLength;
    block_length_ = blockLength;
    // Copies blockLength bytes of the caller's chain. A null chain starts from zeros.
    if (chain != nullptr)
        std::memcpy(initial_chain_, chain, static_cast<std::size_t>(blockLength));
    else
        std::memset(initial_chain_, 0, sizeof initial_chain_);
    // chain_ is the running feedback that encrypt and decrypt carry from call to call. Only
    // makeKey resets it.
    std::memcpy(chain_, initial_chain_, sizeof chain_);

    const int key_words = keyLength / 4;
    // For example, a 16-byte key with a 16-byte block gives 6 + 4 = 10 rounds. A 32-byte key gives
    // 14 rounds.
    const int block_words = blockLength / 4;
    // Rijndael: rounds = 6 + the larger of the key and block lengths in words.
    rounds_ = 6 + (key_words > block_words ? key_words : block_words);

    // Key expansion into (rounds + 1) * block_words words, laid out by round.
    const auto* bytes = static_cast<const unsigned char*>(key);
    // For example, 4 block words and 10 rounds give 44 schedule words.
    const int total = block_words * (rounds_ + 1);
    std::uint32_t w[(kMaxRounds + 1) * kMaxBlockWords];
    std::uint8_t rcon = 1;
    for (int i = 0; i < total; ++i) {
        // The first key_words words are the key itself, read big-endian.
        if (i < key_words) {
            w[i] = load_word(bytes + 4 * i);
            continue;
        }
        std::uint32_t temp = w[i - 1];
        // At the start of each key-length stretch: rotate by one byte, substitute, and add the
        // round constant. rcon runs 1, 2, 4, … 0x80, then 0x1b.
        if (i % key_words == 0) {
            temp = sub_word(std::rotl(temp, 8)) ^ (static_cast<std::uint32_t>(rcon) << 24);
            rcon = gf_double(rcon);
        } else if (key_words > 6 && i % key_words == 4) {
            temp = sub_word(temp);
        }
        w[i] = w[i - key_words] ^ temp;
    }

    for (int r = 0; r <= rounds_; ++r) {
        for (int j = 0; j < block_words; ++j) {
            encrypt_keys_[r][j] = w[r * block_words + j];
            // Equivalent inverse cipher: keys in reverse, InvMixColumns on the inner ones.
            const std::uint32_t k = w[(rounds_ - r) * block_words + j];
            // The first and last keys stay raw because those rounds have no InvMixColumns.
            decrypt_keys_[r][j] = (r == 0 || r == rounds_) ? k : inverse_mix_word(k);
        }
    }
    // Clears the stack copy of the schedule. The object keeps its own copies in the two key
    // arrays.
    std::memset(w, 0, sizeof w);
    key_initialised_ = true;
}

void AesCipher::encryptBlock(const void* input, void* output)
{
    if (!key_initialised_ || input == nullptr || output == nullptr)
        return;
    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);
    // makeKey accepts only 16, 24 or 32, so the default case is the 32-byte block.
    switch (block_length_) {
    case 16:
        encrypt_columns<4>(encrypt_keys_, rounds_, in, out);
        break;
    case 24:
        encrypt_columns<6>(encrypt_keys_, rounds_, in, out);
        break;
    default:
        encrypt_columns<8>(encrypt_keys_, rounds_, in, out);
        break;
    }
}

void AesCipher::decryptBlock(const void* input, void* output)
{
    if (!key_initialised_ || input == nullptr || output == nullptr)
        return;
    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);
    switch (block_length_) {
    case 16:
        decrypt_columns<4>(decrypt_keys_, rounds_, in, out);
        break;
    case 24:
        decrypt_columns<6>(decrypt_keys_, rounds_, in, out);
        break;
    default:
        decrypt_columns<8>(decrypt_keys_, rounds_, in, out);
        break;
    }
}

void AesCipher::encrypt(const void* input, void* output, std::size_t length, int mode)
{
    if (!key_initialised_ || input == nullptr || output == nullptr || length == 0)
        return;
    const auto block = static_cast<std::size_t>(block_length_);
    // A length that is not a whole number of blocks is ignored, and the output is left untouched.
    if (length % block != 0)
        return;

    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);
    unsigned char work[kMaxBlockBytes];
    for (std::size_t offset = 0; offset < length; offset += block) {
        switch (mode) {
        case AES_MODE_CBC:
            // The input is read into chain_ before out is written, so in and out may be the same
            // buffer.
            for (std::size_t i = 0; i < block; ++i)
                chain_[i] ^= in[offset + i];
            encryptBlock(chain_, out + offset);
            // The ciphertext becomes the feedback for the next block, within this call and into
            // the next one.
            std::memcpy(chain_, out + offset, block);
            break;
        case AES_MODE_CFB:
            // CFB encrypts the feedback and XORs the result into the data.
            encryptBlock(chain_, work);
            for (std::size_t i = 0; i < block; ++i)
                out[offset + i] = static_cast<unsigned char>(work[i] ^ in[offset + i]);
            std::memcpy(chain_, out + offset, block);
            break;
        // Any other mode value encrypts each block on its own, with no feedback.
        default:
            encryptBlock(in + offset, out + offset);
            break;
        }
    }
}

void AesCipher::decrypt(const void* input, void* output, std::size_t length, int mode)
{
    if (!key_initialised_ || input == nullptr || output == nullptr || length == 0)
        return;
    const auto block = static_cast<std::size_t>(block_length_);
    if (length % block != 0)
        return;

    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);
    unsigned char work[kMaxBlockBytes];
    unsigned char cipher_block[kMaxBlockBytes];
    for (std::size_t offset = 0; offset < length; offset += block) {
        // Keep the ciphertext: in place, the output overwrites it.
        std::memcpy(cipher_block, in + offset, block);
        switch (mode) {
        case AES_MODE_CBC:
            decryptBlock(cipher_block, work);
            for (std::size_t i = 0; i < block; ++i)
                out[offset + i] = static_cast<unsigned char>(work[i] ^ chain_[i]);
            std::memcpy(chain_, cipher_block, block);
            break;
        case AES_MODE_CFB:
            // CFB decryption also runs the forward cipher, because only the keystream is
            // recomputed.
            encryptBlock(chain_, work);
            for (std::size_t i = 0; i < block; ++i)
                out[offset + i] = static_cast<unsigned char>(work[i] ^ cipher_block[i]);
            // The feedback is the ciphertext block in both modes, so it is taken from the saved
            // copy.
            std::memcpy(chain_, cipher_block, block);
            break;
        default:
            // decryptBlock reads the saved copy, so this works in place too.
            decryptBlock(cipher_block, out + offset);
            break;
        }
    }
}
