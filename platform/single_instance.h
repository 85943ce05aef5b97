#pragma once
// One running instance per user: a lock held on a file in the user's runtime
// folder, the stand-in for a named system mutex. The lock goes with the process,
// so a crashed instance never blocks the next one.
#include <string>

namespace plat {

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    /* Takes the lock called `name` (characters other than letters, digits, '.',
       '-' and '_' become '_'); true when held now (also when this object held it
       already). False when another holder has it, or when the lock file cannot be
       made: the folder is $XDG_RUNTIME_DIR, else /tmp/quillcraft-<uid>/ (made
       0700, refused unless it is this user's own and closed to others). */
    bool Acquire(const std::string& name);

    /* Gives the lock up (the lock file stays). */
    void Release();

    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace plat
