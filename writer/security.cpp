// The standard security handler's key computations and /Encrypt dictionaries.
#include "writer/security.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "writer/info.h"
#include "writer/md5.h"
#include "writer/rc4.h"

namespace {

// The standard's 32-byte password padding string.
constexpr unsigned char kPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A,
};

// Bytes of the file key actually used: 5 for 40-bit RC4, else 16.
std::size_t key_bytes(const WriterContext* ctx)
{
    // The length is clamped to 1..16, so even a copied key length of up to 32 never asks for more
    // bytes than one MD5 digest holds; e.g. 5 stays 5, 32 becomes 16.
    return static_cast<std::size_t>(std::clamp(ctx->key_length, 1, 16));
}

// The password's first bytes followed by the start of the padding string.
void pad_password(const unsigned char* password, int length, unsigned char out[32])
{
    // A negative length counts as 0 and a longer one as 32; e.g. length 5 takes 5 password bytes
    // and the first 27 padding bytes, and length 0 yields the padding string alone.
    std::size_t n = static_cast<std::size_t>(std::clamp(length, 0, 32));
    if (n)
        std::memcpy(out, password, n);
    std::memcpy(out + n, kPadding, 32 - n);
}

// MD5 of `n` bytes, then (for 16-byte keys) 50 more rounds over the digest.
void md5_strengthen(unsigned char digest[16], std::size_t key_length)
{
    // Only 16-byte keys get the extra rounds; a 5-byte key uses the single digest as it stands.
    if (key_length != 16)
        return;
    // Each round hashes the whole 16-byte digest, not just the key bytes, and overwrites it in
    // place.
    for (int i = 0; i < 50; ++i) {
        Md5Context md5;
        md5_init(&md5);
        md5_update(&md5, digest, 16);
        md5_final(digest, &md5);
    }
}

// RC4 with `key`, then (for 16-byte keys) 19 more passes with the key XOR i.
void rc4_passes(const unsigned char* key, std::size_t key_length, unsigned char* data,
                std::size_t n)
{
    Rc4Key rc4;
    rc4_set_key(&rc4, key_length, key);
    rc4_crypt(&rc4, n, data, data);
    if (key_length != 16)
        return;
    // Passes 1..19 XOR every key byte with the pass number; e.g. a key byte 0x10 becomes 0x11 in
    // pass 1 and 0x13 in pass 3, so 16-byte keys get 20 passes in all.
    for (int i = 1; i <= 19; ++i) {
        unsigned char round_key[16];
        for (std::size_t k = 0; k < 16; ++k)
            round_key[k] = static_cast<unsigned char>(key[k] ^ i);
        rc4_set_key(&rc4, 16, round_key);
        rc4_crypt(&rc4, n, data, data);
    }
}

// Copies up to 32 bytes of a NUL-terminated password into a zeroed 32-byte buffer and reports its
// length; null counts as empty, and longer text is cut at 32 bytes.
void copy_password(const char* text, unsigned char out[32], int* length)
{
    std::memset(out, 0, 32);
    std::size_t n = text ? strnlen(text, 32) : 0;
    if (n)
        std::memcpy(out, text, n);
    *length = static_cast<int>(n);
}

// Derives the file key from MD5 over the padded password, /O, /P and the 16-byte file identifier,
// so owner_key, permissions and file_id must all be set before this runs.
void file_key_from(WriterContext* ctx, const unsigned char* password, int length)
{
    unsigned char padded[32];
    pad_password(password, length, padded);
    // /P is hashed as four bytes, low byte first; e.g. -3844 (0xFFFFF0FC) gives FC F0 FF FF.
    auto p = static_cast<std::uint32_t>(ctx->permissions);
    const unsigned char permissions[4] = {
        static_cast<unsigned char>(p & 0xff), static_cast<unsigned char>((p >> 8) & 0xff),
        static_cast<unsigned char>((p >> 16) & 0xff), static_cast<unsigned char>((p >> 24) & 0xff),
    };
    Md5Context md5;
    md5_init(&md5);
    md5_update(&md5, padded, 32);
    md5_update(&md5, ctx->owner_key, 32);
    md5_update(&md5, permissions, 4);
    md5_update(&md5, ctx->file_id, 16);
    unsigned char digest[16];
    md5_final(digest, &md5);
    std::size_t n = key_bytes(ctx);
    md5_strengthen(digest, n);
    // The whole key is cleared first, so for a 5-byte key bytes 5 onward stay zero.
    std::memset(ctx->file_key, 0, sizeof ctx->file_key);
    std::memcpy(ctx->file_key, digest, n);
}

// Writes 64 uppercase hex digits, high nibble first and with no NUL; e.g. byte 0x3A becomes "3A".
void write_hex32(WriterContext* ctx, const unsigned char bytes[32])
{
    static const char kHex[] = "0123456789ABCDEF";
    char text[64];
    for (int i = 0; i < 32; ++i) {
        text[2 * i] = kHex[bytes[i] >> 4];
        text[2 * i + 1] = kHex[bytes[i] & 15];
    }
    pw_write_bytes(ctx, text, sizeof text);
}

// Reserves and begins the /Encrypt object; false when that failed.
bool begin_encrypt_object(WriterContext* ctx)
{
    int number = pw_begin_object(ctx, 0);
    // On failure the dictionary is not written and encrypt_object_number keeps its earlier value.
    if (number <= 0)
        return false;
    ctx->encrypt_object_number = number;
    return true;
}

void write_keys_and_end(WriterContext* ctx)
{
    // /P is printed as a signed decimal; e.g. bits 0xFFFFF0C4 print as -3900.
    pw_printf(ctx, "/P %d ", ctx->permissions);
    pw_write_string(ctx, "/O<");
    write_hex32(ctx, ctx->owner_key);
    pw_write_string(ctx, "> ");
    pw_write_string(ctx, "/U<");
    write_hex32(ctx, ctx->user_key);
    pw_write_string(ctx, "> ");
    // This ">>" closes the dictionary that the caller opened with " <<".
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");
}

}  // namespace

int pw_setup_encryption(WriterContext* ctx, int mode, int permission_bits, int key_length,
                        const char* owner_password, const char* user_password)
{
    if (!pw_enter(ctx, PW_SCOPE_OBJECT | PW_SCOPE_DOCUMENT, "pw_setup_encryption"))
        return 0;
    // An uncompressed document is encrypted all the same: the streams and
    // strings are encrypted whatever the compression level.
    if (mode == 0) {
        // Mode 0 only clears encrypt_mode; keys and passwords set earlier stay in the context.
        ctx->encrypt_mode = 0;
        return 1;
    }
    ctx->encrypt_mode = mode;
    // 40-bit keys exist only for RC4; everything else is a 128-bit key.
    ctx->key_length = (key_length == 5 && mode != 3) ? 5 : 16;
    // Bits 0 and 1 are cleared and the fixed bits 6, 7 and 12-31 set; e.g. 0x3C becomes
    // 0xFFFFF0FC, stored as -3844.
    ctx->permissions = static_cast<int>(
        (static_cast<std::uint32_t>(permission_bits) & ~3u) | 0xFFFFF0C0u);
    copy_password(owner_password, ctx->owner_password, &ctx->owner_password_length);
    copy_password(user_password, ctx->user_password, &ctx->user_password_length);
    // An identifier taken over from an opened file keeps its value: the keys
    // are made with it.
    if (!ctx->file_id_set)
        pw_compute_file_id(ctx);
    // The owner key comes before the user key because file_key_from hashes owner_key.
    pw_compute_owner_key(ctx);
    if (ctx->key_length == 16)
        pw_compute_user_key_r3(ctx);
    else
        pw_compute_user_key_r2(ctx);
    return 1;
}

void pw_compute_file_id(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    // Only these five information slots, in this order, feed the hash; a null slot is skipped.
    static const int kSlots[] = {PW_INFO_KEYWORDS, PW_INFO_SUBJECT, PW_INFO_TITLE,
                                 PW_INFO_CREATOR, PW_INFO_AUTHOR};
    Md5Context md5;
    md5_init(&md5);
    for (int slot : kSlots) {
        if (ctx->info_values[slot])
            md5_update(&md5, ctx->info_values[slot], pw_info_value_length(ctx, slot));
    }
    std::tm now = plat::LocalTimeNow();
    // The time fields are copied into a long array, so the hashed bytes do not depend on the
    // std::tm layout; the UTC offset is included.
    const long fields[] = {now.tm_year, now.tm_mon, now.tm_mday, now.tm_hour,
                           now.tm_min, now.tm_sec, now.tm_gmtoff};
    md5_update(&md5, fields, sizeof fields);
    unsigned char chance[16];
    // The random bytes give different identifiers to files made in the same second with the same
    // information.
    plat::RandomBytes(chance, sizeof chance);
    md5_update(&md5, chance, sizeof chance);
    md5_final(ctx->file_id, &md5);
    ctx->file_id_set = 1;
}

void pw_compute_owner_key(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    // The user password stands in for an empty owner password, so a file
    // with only a user password cannot be opened without it.
    const bool substitute = ctx->owner_password_length == 0;
    unsigned char padded[32];
    pad_password(substitute ? ctx->user_password : ctx->owner_password,
                 substitute ? ctx->user_password_length : ctx->owner_password_length, padded);
    // The RC4 key is the MD5 of the padded owner (or substitute) password, strengthened for
    // 16-byte keys.
    unsigned char digest[16];
    Md5Context md5;
    md5_init(&md5);
    md5_update(&md5, padded, 32);
    md5_final(digest, &md5);
    std::size_t n = key_bytes(ctx);
    md5_strengthen(digest, n);

    unsigned char result[32];
    // /O is the padded user password encrypted with that key, once for 5-byte keys and 20 times
    // for 16-byte keys.
    pad_password(ctx->user_password, ctx->user_password_length, result);
    rc4_passes(digest, n, result, 32);
    std::memcpy(ctx->owner_key, result, 32);
}

void pw_compute_user_key_r2(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    file_key_from(ctx, ctx->user_password, ctx->user_password_length);
    unsigned char result[32];
    // In revision 2, /U is the padding string encrypted once with the file key.
    std::memcpy(result, kPadding, 32);
    Rc4Key rc4;
    rc4_set_key(&rc4, key_bytes(ctx), ctx->file_key);
    rc4_crypt(&rc4, 32, result, result);
    std::memcpy(ctx->user_key, result, 32);
}

void pw_compute_user_key_r3(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    file_key_from(ctx, ctx->user_password, ctx->user_password_length);
    Md5Context md5;
    md5_init(&md5);
    // In revision 3, /U starts from the MD5 of the padding string and the file identifier, which
    // then takes 20 RC4 passes.
    md5_update(&md5, kPadding, 32);
    md5_update(&md5, ctx->file_id, 16);
    unsigned char digest[16];
    md5_final(digest, &md5);
    rc4_passes(ctx->file_key, key_bytes(ctx), digest, 16);
    // Bytes 16..31 of /U stay zero.
    std::memset(ctx->user_key, 0, sizeof ctx->user_key);
    std::memcpy(ctx->user_key, digest, 16);
}

void pw_write_encrypt_dict_rc4(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    // AES mode is passed on here, so callers need only this function.
    if (ctx->encrypt_mode == 3) {
        pw_write_encrypt_dict_aes(ctx);
        return;
    }
    if (!begin_encrypt_object(ctx))
        return;
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Filter /Standard ");
    pw_write_string(ctx, "/V 2 ");
    // The length is given in bits: 5 bytes gives 40 and 16 bytes gives 128.
    pw_printf(ctx, "/Length %d ", ctx->key_length * 8);
    // The revision follows the key length alone, so a mode other than 1 or 3 with a 16-byte key
    // also gets /R 3.
    pw_write_string(ctx, ctx->key_length == 16 ? "/R 3 " : "/R 2 ");
    write_keys_and_end(ctx);
}

void pw_write_encrypt_dict_aes(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->failed || !begin_encrypt_object(ctx))
        return;
    pw_write_string(ctx, " <<");
    // The AES dictionary is fixed at 128 bits, whatever key_length holds.
    pw_write_string(ctx, "/Filter/Standard/Length 128/R 4/V 4/CF<</StdCF<</Length 16"
                         "/AuthEvent/DocOpen/CFM/AESV2>>>>/StrF/StdCF/StmF/StdCF ");
    write_keys_and_end(ctx);
}

void pw_write_file_id(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    if (!ctx->file_id_set)
        pw_compute_file_id(ctx);
    static const char kHex[] = "0123456789ABCDEF";
    char digits[32];
    for (int i = 0; i < 16; ++i) {
        digits[2 * i] = kHex[ctx->file_id[i] >> 4];
        digits[2 * i + 1] = kHex[ctx->file_id[i] & 15];
    }
    // Both elements carry the same identifier, the one the keys were made with.
    pw_write_string(ctx, "/ID[<");
    pw_write_bytes(ctx, digits, sizeof digits);
    pw_write_string(ctx, "><");
    pw_write_bytes(ctx, digits, sizeof digits);
    pw_write_string(ctx, ">] ");
}

int pw_encryption_mode(const WriterContext* ctx)
{
    return pw_valid(ctx) ? ctx->encrypt_mode : 0;
}

int pw_set_copied_encryption(WriterContext* ctx, const PwCopiedEncryption* copied)
{
    // The mode is not checked; only the key length must lie in 1..32.
    if (!pw_valid(ctx) || !copied || copied->key_length < 1 || copied->key_length > 32)
        return 0;
    ctx->encrypt_mode = copied->mode;
    ctx->key_length = copied->key_length;
    std::memset(ctx->file_key, 0, sizeof ctx->file_key);
    // Only key_length bytes are copied; the rest of file_key stays zero.
    std::memcpy(ctx->file_key, copied->file_key, static_cast<std::size_t>(copied->key_length));
    std::memcpy(ctx->owner_key, copied->owner_key, sizeof ctx->owner_key);
    std::memcpy(ctx->user_key, copied->user_key, sizeof ctx->user_key);
    std::memcpy(ctx->file_id, copied->file_id, sizeof ctx->file_id);
    // Marking the identifier as set keeps pw_setup_encryption and pw_write_file_id from replacing
    // it with a new one.
    ctx->file_id_set = 1;
    ctx->permissions = copied->permissions;
    return 1;
}

void pw_wipe_secrets(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    // explicit_bzero is not optimised away even though the record is freed next.
    explicit_bzero(ctx->owner_password, sizeof ctx->owner_password);
    explicit_bzero(ctx->user_password, sizeof ctx->user_password);
    explicit_bzero(ctx->file_key, sizeof ctx->file_key);
    explicit_bzero(&ctx->output.object_key, sizeof ctx->output.object_key);
    // The lengths are reset too, so the wiped buffers read as empty passwords.
    ctx->owner_password_length = 0;
    ctx->user_password_length = 0;
}
