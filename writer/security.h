// The standard security handler on the writing side: set-up of output
// encryption (permissions, passwords, file identifier, the /O and /U values and
// the file key), the /Encrypt dictionaries and the trailer's /ID entry.
//
// The per-object keys and the encryption of strings and streams live with the
// output layer (pw_object_rc4_key, pw_rc4_crypt, pw_aes_encrypt_string in
// writer_context.h); this module only makes the keys they use.
//
// Modes: 0 none, 1 RC4 (40-bit key: revision 2; 128-bit key: revision 3),
// 3 AES-128 in the AESV2 crypt filter (revision 4). Any other mode is kept as
// given and encrypted as RC4.
#pragma once

#include "writer/writer_context.h"

/* Sets up encryption of the document for `mode` (0 turns it off). Permission
   bits 2-5 and 8-11 come from `permission_bits`, the others are fixed; the
   key length is 5 or 16 bytes (AES always 16). Passwords are NUL-terminated,
   null means empty, and are cut to 32 bytes; an empty owner password takes
   the user password. Computes the file identifier (unless one is set), /O, /U
   and the file key. 1, or 0 for an invalid context. Copies both passwords. */
int pw_setup_encryption(WriterContext* ctx, int mode, int permission_bits, int key_length,
                        const char* owner_password, const char* user_password);

// The encryption of another file, taken over whole by a new file's output so
// that the copy opens with the very keys of its source.
struct PwCopiedEncryption {
    int mode;                       // 1 RC4, 3 AES (as pw_setup_encryption)
    int key_length;                 // bytes of `file_key`, 1..32
    unsigned char file_key[32];
    unsigned char owner_key[32];    // /O
    unsigned char user_key[32];     // /U
    unsigned char file_id[16];      // the first file identifier the keys hang on
    int permissions;                // /P
};

/* Makes the output encrypted with `copied` as it stands: nothing is derived
   from passwords. 1, or 0 for an invalid context, a null record or a key
   length outside 1..32. Copies the record. */
int pw_set_copied_encryption(WriterContext* ctx, const PwCopiedEncryption* copied);

/* The output's encryption mode: 0 none, 1 RC4, 3 AES (0 for an invalid context). */
int pw_encryption_mode(const WriterContext* ctx);

/* Makes `file_id` from the information values, the local time and random
   bytes, and marks it set. Never hashes the context record (it holds the
   passwords). */
void pw_compute_file_id(WriterContext* ctx);

/* Computes `owner_key` (/O) from the owner password (the user password when
   the owner password is empty) and the user password. */
void pw_compute_owner_key(WriterContext* ctx);

/* Computes the file key from the user password, then `user_key` (/U) for
   revision 2 (40-bit RC4). */
void pw_compute_user_key_r2(WriterContext* ctx);

/* Computes the file key from the user password, then `user_key` (/U) for
   revisions 3 and 4: 16 bytes followed by 16 zero bytes. */
void pw_compute_user_key_r3(WriterContext* ctx);

/* Writes the RC4 /Encrypt dictionary as a new object and keeps its number in
   `encrypt_object_number`; in AES mode writes the AES dictionary instead. */
void pw_write_encrypt_dict_rc4(WriterContext* ctx);

/* Writes the AESV2 /Encrypt dictionary as a new object and keeps its number
   in `encrypt_object_number`. */
void pw_write_encrypt_dict_aes(WriterContext* ctx);

/* Writes the trailer's "/ID[<...><...>] " of an encrypted document: both
   elements are `file_id`, computed first when none is set yet. */
void pw_write_file_id(WriterContext* ctx);

/* Wipes the passwords and keys held in the context (when it is freed). */
void pw_wipe_secrets(WriterContext* ctx);
