/*
 * Seals secrets with libsodium's secretbox under a per-user random key kept in a file, and opens
 * them again. ProtectString and UnprotectString each get the key through LoadKey, which holds
 * g_mutex while it reads the key file named by KeyFilePath and, only when protecting, creates that
 * file if it is missing. The sealed form is the prefix followed by base64 of the nonce, then the
 * MAC and ciphertext. SetProtectKeyFile changes the path under the same mutex.
 */
#include "platform/protect.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <sodium.h>

#include "platform/fd_io.h"
#include "platform/files.h"

namespace plat {
namespace {

constexpr std::string_view kPrefix = "qcp1:";
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;

std::mutex g_mutex;          // guards g_key_file and key-file creation
std::string g_key_file;      // empty: the default under the configuration folder

bool SodiumReady()
{
    // sodium_init runs once, on the first call, because function-local statics are initialised
    // once even across threads; a negative result makes every later call report failure as well.
    static const int init = sodium_init();
    return init >= 0;
}

// The key, wiped when it goes.
struct Key {
    unsigned char bytes[kKeySize];
    // The bytes are zeroed at construction and destruction, and copying is forbidden, so this type
    // leaves no second copy of the key behind.
    Key() { sodium_memzero(bytes, sizeof bytes); }
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

std::string KeyFilePath()
{
    // Reads g_key_file, so the caller must hold g_mutex, as LoadKey does.
    return g_key_file.empty() ? ConfigFolder() + "secret.key" : g_key_file;
}

// Creates every missing folder of `dir` (mode 0700; existing ones stay as they are).
void MakeFolders(const std::string& dir)
{
    // Starting the search at index 1 skips a leading '/', so "/a/b" makes "/a" and then "/a/b".
    // mkdir errors such as EEXIST are ignored; a real failure shows up later when the key file
    // cannot be created.
    for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1))
        mkdir(dir.substr(0, at).c_str(), 0700);
    mkdir(dir.c_str(), 0700);
}

// Reads the key; false unless the file is ours alone, regular and exactly key-sized.
bool ReadKey(const std::string& path, Key* key, bool* missing)
{
    *missing = false;
    // O_NOFOLLOW refuses a symbolic link at the name, O_NONBLOCK keeps a FIFO there from blocking
    // the open, and O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    // Only ENOENT counts as missing; any other open failure leaves missing false, so LoadKey will
    // not create a key in its place.
    if (fd < 0) {
        *missing = errno == ENOENT;
        return false;
    }
    struct stat st;
    // (st_mode & 077) == 0 rejects any group or other permission bit, and the size test rejects a
    // 31- or 33-byte file before anything is read.
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize) &&
                    ReadExactly(fd, key->bytes, kKeySize);
    close(fd);
    return ok;
}

// Makes a new key file: written whole under a private name, then linked into
// place, so a reader never sees a half-written key and a concurrent maker's
// key wins cleanly (link fails when the name exists).
bool CreateKey(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        MakeFolders(path.substr(0, slash));
    // The pid keeps makers in different processes from sharing a temporary name; within one
    // process, g_mutex serialises them.
    std::string tmp = path + ".new-" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    Key key;
    crypto_secretbox_keygen(key.bytes);
    // fchmod sets 0600 whatever the umask did to the mode given to open.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, key.bytes, kKeySize);
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    // Unlike rename, link fails with EEXIST instead of replacing an existing key. That case still
    // counts as success, because the caller then reads whichever key won.
    if (ok && link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        ok = false;
    // After a successful link the key stays reachable under path, so the private name is removed
    // in every case.
    unlink(tmp.c_str());
    return ok;
}

// The user's key: read, or made when there is none and `create` allows it.
bool LoadKey(Key* key, bool create)
{
    if (!SodiumReady())
        return false;
    // Holding the lock across read, create and re-read keeps two threads from each making a key.
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::string path = KeyFilePath();
    bool missing = false;
    if (ReadKey(path, key, &missing))
        return true;
    // A key file that exists but is refused for its owner, mode or size is never replaced.
    if (!missing || !create || !CreateKey(path))
        return false;
    // The re-read applies the same checks to the key that ended up linked, including one made by
    // another process.
    return ReadKey(path, key, &missing);
}

}  // namespace

std::string ProtectString(const std::string& plain)
{
    if (plain.empty())
        return std::string();
    Key key;
    if (!LoadKey(&key, true))
        return std::string();
    // The layout is nonce (24 bytes), MAC (16 bytes), then ciphertext as long as plain: a 5-byte
    // secret gives 45 bytes.
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      plain.size());
    unsigned char* nonce = sealed.data();
    // A fresh random nonce on each call makes two protections of the same text differ.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                          nonce, key.bytes);
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The encoded length counts a terminating zero: 45 bytes give 60 characters plus 1, and the
    // resize below drops that zero.
    std::string b64(sodium_base64_encoded_len(sealed.size(), variant), '\0');
    sodium_bin2base64(b64.data(), b64.size(), sealed.data(), sealed.size(), variant);
    b64.resize(b64.size() - 1);  // the terminating zero
    return std::string(kPrefix) + b64;
}

UnprotectStatus UnprotectString(const std::string& stored, std::string* plain)
{
    std::string sink;
    std::string& out = plain ? *plain : sink;
    out.clear();
    // A value shorter than the prefix, including an empty one, simply fails to match and so is
    // Plain.
    if (stored.compare(0, kPrefix.size(), kPrefix) != 0) {
        out = stored;
        return UnprotectStatus::Plain;
    }
    if (!SodiumReady())
        return UnprotectStatus::Failed;
    const std::string_view b64 = std::string_view(stored).substr(kPrefix.size());
    // Three quarters of the text length bounds the decoded bytes; the extra 3 leaves room when
    // that length is not a multiple of four.
    std::vector<unsigned char> sealed(b64.size() * 3 / 4 + 3);
    size_t len = 0;
    const char* end = nullptr;
    // With no ignore set, any blank or line break fails decoding. end must reach the last
    // character, so trailing junk is refused. A result shorter than nonce plus MAC (40 bytes)
    // cannot hold a box.
    if (sodium_base642bin(sealed.data(), sealed.size(), b64.data(), b64.size(), nullptr, &len,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != b64.data() + b64.size() ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return UnprotectStatus::Failed;
    Key key;
    // create is false here: a new key could not open values sealed under an earlier one.
    if (!LoadKey(&key, false))
        return UnprotectStatus::Failed;
    const size_t box_len = len - crypto_secretbox_NONCEBYTES;
    // The extra byte gives the buffer room even when the box holds no plaintext bytes.
    std::vector<unsigned char> opened(box_len - crypto_secretbox_MACBYTES + 1);
    if (crypto_secretbox_open_easy(opened.data(), sealed.data() + crypto_secretbox_NONCEBYTES,
                                   box_len, sealed.data(), key.bytes) != 0)
        return UnprotectStatus::Failed;
    out.assign(reinterpret_cast<const char*>(opened.data()), box_len - crypto_secretbox_MACBYTES);
    // Only this scratch copy is wiped; out belongs to the caller.
    sodium_memzero(opened.data(), opened.size());
    return UnprotectStatus::Ok;
}

void SetProtectKeyFile(const std::string& path)
{
    // Taking the lock means a LoadKey already under way finishes with the path it started with.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_key_file = path;
}

}  // namespace plat
