#pragma once
// One running instance per user: a lock held on a file in the user's runtime
// folder, the stand-in for a named system mutex. The lock goes with the process,
// so a crashed instance never blocks the next one.
#include <string>

namespace plat {

// What an attempt to take the lock found.
enum class InstanceLock {
    Held,     // the lock is ours
    Taken,    // another holder has it: another instance runs
    Failed,   // no lock could be made (SingleInstanceLock::error says why)
};

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    /* Takes the lock called `name` (characters other than letters, digits, '.',
       '-' and '_' become '_'); Held also when this object held it already. The
       lock file lies in $XDG_RUNTIME_DIR when that is this user's folder, else
       in quillcraft-<uid>/ of the shared temporary folder ($TMPDIR when it is
       an absolute path, else /tmp), made 0700 and refused unless it is this
       user's own and closed to others: another user could otherwise hold the
       lock, or swap its file, ahead of us. */
    InstanceLock Acquire(const std::string& name);

    /* Why the last Acquire answered Failed: one line naming the folder or file
       and the cause; empty after any other answer. */
    const std::string& error() const { return error_; }

    /* Gives the lock up (the lock file stays). */
    void Release();

    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace plat
