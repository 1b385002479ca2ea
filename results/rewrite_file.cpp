// Writing a target's new content over the file itself.
#include "results/rewrite_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "results/file_io.h"
#include "results/links_and_modes.h"

namespace pellanor {

Expected<void> write_in_place(const PendingFile& file) {
    static constexpr const char* what = "cannot rewrite the file in place";
    const int fd = open(file.target.c_str(), open_for_writing);
    if (fd < 0) return file_error(what, file.target, errno);
    struct stat st {};
    int error = 0;  // errno of the first step that failed
    const auto check = [&](bool done) {
        if (!done && error == 0) error = errno != 0 ? errno : EIO;
        return done;
    };
    bool ok = check(fstat(fd, &st) == 0);
    if (ok && !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ok = false;
    } else if (ok && (st.st_dev != file.device || st.st_ino != file.inode)) {
        error = ESTALE;  // another file took the target's name since it was opened
        ok = false;
    }
    ok = ok && check(ftruncate(fd, 0) == 0);
    ok = ok && check(write_all(fd, file.content));
    ok = ok && check(fsync(fd) == 0);
    ok = check(close(fd) == 0) && ok;
    if (!ok) return file_error(what, file.target, error);
    return {};
}

}  // namespace pellanor
