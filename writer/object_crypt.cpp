// Per-object encryption of strings and stream data with the document's file
// key: the RC4 object key and AESV2 with a random initialisation vector for
// every string and stream.
#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "writer/aes.h"
#include "writer/md5.h"
#include "writer/rc4.h"
#include "writer/writer_context.h"

namespace {

// Appends the object number (three bytes) and generation (two bytes), low byte first.
void hash_object(Md5Context* md5, int number, int generation)
{
    unsigned char bytes[5] = {
        static_cast<unsigned char>(number & 0xff),
        static_cast<unsigned char>((number >> 8) & 0xff),
        static_cast<unsigned char>((number >> 16) & 0xff),
        static_cast<unsigned char>(generation & 0xff),
        static_cast<unsigned char>((generation >> 8) & 0xff),
    };
    md5_update(md5, bytes, sizeof bytes);
}

std::size_t file_key_bytes(const WriterContext* ctx)
{
    return static_cast<std::size_t>(std::clamp(ctx->key_length, 0, 32));
}

}  // namespace

void pw_object_rc4_key(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    Md5Context md5;
    md5_init(&md5);
    md5_update(&md5, ctx->file_key, file_key_bytes(ctx));
    hash_object(&md5, ctx->output.object_number, ctx->output.generation);
    unsigned char digest[16];
    md5_final(digest, &md5);
    std::size_t length = std::min<std::size_t>(file_key_bytes(ctx) + 5, 16);
    rc4_set_key(&ctx->output.object_key, length, digest);
}

void pw_rc4_crypt(WriterContext* ctx, const void* input, std::size_t length, void* output)
{
    if (pw_valid(ctx))
        rc4_crypt(&ctx->output.object_key, length, input, output);
}

void pw_aes_encrypt_string(WriterContext* ctx, std::size_t length, unsigned char* scratch,
                           unsigned char* data, int number, int generation,
                           std::int64_t* length_delta)
{
    if (!pw_valid(ctx) || !scratch || !data)
        return;
    // A 256-bit file key (an update of an AES-256 file) is used as it is, for
    // every object; a 128-bit one gives each object its own key.
    const bool aes256 = ctx->key_length == 32;
    unsigned char key[32];
    if (aes256) {
        std::memcpy(key, ctx->file_key, 32);
    } else {
        static const unsigned char kSalt[4] = {'s', 'A', 'l', 'T'};
        Md5Context md5;
        md5_init(&md5);
        md5_update(&md5, ctx->file_key, 16);
        hash_object(&md5, number, generation);
        md5_update(&md5, kSalt, sizeof kSalt);
        md5_final(key, &md5);
    }

    // A fresh vector for every string and stream: equal plaintexts must not
    // give equal ciphertexts.
    unsigned char* iv = scratch;
    plat::RandomBytes(iv, 16);
    std::size_t padded = (length / 16 + 1) * 16;
    std::size_t pad = padded - length;
    std::memcpy(scratch + 16, data, length);
    std::memset(scratch + 16 + length, static_cast<int>(pad), pad);

    AesCipher cipher;
    cipher.makeKey(key, iv, aes256 ? 32 : 16, 16);
    std::memcpy(data, iv, 16);
    cipher.encrypt(scratch + 16, data + 16, padded, AES_MODE_CBC);
    if (length_delta)
        *length_delta += static_cast<std::int64_t>(pad + 16);
}
