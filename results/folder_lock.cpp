#include "results/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "results/cleanup_registry.h"
#include "results/signal_cleanup.h"

namespace pellanor {

std::string FolderLock::file_name(const std::string& folder) { return folder + "/.pellanor.lock"; }

FolderLock::FolderLock(const std::string& folder) : name_(file_name(folder)) {
    // The holder removes the lock file before it lets go, so that none is
    // left behind; a writer that waited on the removed file finds it gone
    // and locks the new one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        {
            // A lock file this process makes is its own at once, and
            // registered before a cleanup signal can strike, so that a
            // signal never leaves it behind.
            const FileSection section;
            fd_ = open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
            if (fd_ < 0 && errno != EEXIST) return;  // a folder that takes no new file: no lock
            if (fd_ >= 0) {
                if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                    registered_ = register_path(name_);
                    return;
                }
                if (errno != EWOULDBLOCK) {  // a file system without locks
                    unlink(name_.c_str());
                    close(fd_);
                    fd_ = -1;
                    return;
                }
                // Another writer opened the new file and holds it: wait
                // for it, as for a file that was there.
            }
        }
        if (fd_ < 0) {
            fd_ = open(name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0 && errno == ENOENT) continue;  // its holder removed it meanwhile
            if (fd_ < 0) return;
        }
        int locked = 0;
        while ((locked = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat held {}, named {};
        if (locked != 0) {  // a file system without locks
            close(fd_);
            fd_ = -1;
            return;
        }
        if (fstat(fd_, &held) == 0 && stat(name_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            // Held: the lock file is this process's now, and a cleanup
            // signal removes it with the temporary files.
            const FileSection section;
            registered_ = register_path(name_);
            return;
        }
        close(fd_);
        fd_ = -1;
    }
}

FolderLock::~FolderLock() {
    if (fd_ < 0) return;
    unlink(name_.c_str());
    if (registered_) unregister_path(name_);
    close(fd_);  // lets go of the lock
}

}  // namespace pellanor
