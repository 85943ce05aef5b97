#pragma once
// Protection of stored secrets for the current user: libsodium's secretbox with a
// random key kept in a file of the user's own (mode 0600) in the configuration folder.
#include <string>

namespace plat {

enum class UnprotectStatus {
    Plain,      // the text is not in the protected form: taken as the value itself
    Ok,         // decrypted
    Failed      // in the protected form but cannot be turned back (other key, damaged)
};

/* Protects `plain`; returns printable text ("qcp1:" + base64 of nonce and box),
   or an empty text when the key cannot be made or read. An empty value stays empty.
   The key file is made on first use (folders 0700, file 0600); an existing key
   file that is not a regular file of this user's alone (no group or other
   access) of exactly 32 bytes is refused, never used or replaced. */
std::string ProtectString(const std::string& plain);

/* Turns a stored value back into the secret: Plain (the value itself, also for
   an empty value), Ok, or Failed with `plain` emptied (damaged, another key, or
   no usable key file; a missing key file is not created here). `plain` may be null. */
UnprotectStatus UnprotectString(const std::string& stored, std::string* plain);

/* Where the key lives; tests point it elsewhere. Empty restores the default
   (ConfigFolder() + "secret.key"). */
void SetProtectKeyFile(const std::string& path);

}  // namespace plat
