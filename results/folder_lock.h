// An advisory lock (flock) on a lock file in a folder, held for the whole
// commit of a set of files into it, so that the sets of two writers never
// mix: the second waits until the first is done. The lock file lives only
// while the lock is held.
#pragma once

#include <string>

namespace pellanor {

class FolderLock {
public:
    // Waits until the lock of folder is held. Where no lock file can be
    // made (a folder that cannot be written, where the files are rewritten
    // in place), there is no lock: held() is false.
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return fd_ >= 0; }

    // The lock file's name in a folder.
    static std::string file_name(const std::string& folder);

private:
    std::string name_;  // the lock file
    int fd_ = -1;
    bool registered_ = false;  // for the cleanup on a signal
};

}  // namespace pellanor
