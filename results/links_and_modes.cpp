// Finding the file a write goes to: the open as the kernel allows it, the
// name of what was opened, and the mode of the new content.
#include "results/links_and_modes.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "results/cleanup_registry.h"
#include "results/file_paths.h"
#include "results/signal_cleanup.h"

namespace pellanor {

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Follows symbolic links from path to the name they finally lead to.
// Empty when the chain does not end.
std::string resolve_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return {};
        link.resize(static_cast<std::size_t>(n));
        path = (!link.empty() && link[0] == '/') ? link : folder_of(path) + "/" + link;
    }
    return {};
}

// A name under which the file open as fd (opened through path) can be
// reached now: the kernel's own record of what was opened, checked
// against the file itself. Empty when no name leads to that file.
std::string opened_file_name(int fd, const std::string& path, const struct stat& opened) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    std::string name(PATH_MAX, '\0');
    const ssize_t n = readlink(proc.c_str(), name.data(), name.size());
    struct stat st {};
    if (n > 0 && static_cast<std::size_t>(n) < name.size()) {
        name.resize(static_cast<std::size_t>(n));
        if (stat(name.c_str(), &st) == 0 && same_file(st, opened)) return name;
    }
    // Without /proc: the links read by hand, accepted only when they lead
    // to the very file the kernel opened.
    name = resolve_links(path);
    if (!name.empty() && lstat(name.c_str(), &st) == 0 && same_file(st, opened)) return name;
    return {};
}

mode_t new_file_mode() {
    // The kernel shows the umask without changing it; setting it to read
    // it would change it for a moment for every thread.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return 0666 & ~static_cast<mode_t>(mask);
    }
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

Expected<void> open_write_target(const std::string& path, PendingFile& file, mode_t& mode, bool& exists) {
    const auto failure = [&](int errno_value) { return file_error("cannot write the file", path, errno_value); };
    mode = 0;
    exists = false;
    // Opened as the kernel lets this process open it: a link is followed
    // only where the kernel follows it (not, for one, a link another user
    // planted in a sticky world-writable folder).
    int fd = open(path.c_str(), open_for_writing);
    std::optional<FileSection> link_section;  // until a file the open creates is registered
    if (fd < 0 && errno == ENOENT) {
        struct stat link_stat {};
        if (lstat(path.c_str(), &link_stat) == 0 && S_ISLNK(link_stat.st_mode)) {
            // A dangling link: the kernel decides whether to create the
            // file it names.
            link_section.emplace();
            fd = open(path.c_str(), open_for_writing | O_CREAT, 0666);
            if (fd < 0) return failure(errno);
            file.created_through_link = true;
        }
    } else if (fd < 0) {
        return failure(errno);
    }
    if (fd < 0) {
        file.target = path;
        mode = new_file_mode();
        return {};
    }
    struct stat st {};
    const bool status_read = fstat(fd, &st) == 0;
    if (!status_read || !S_ISREG(st.st_mode)) {
        const int error = !status_read ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return failure(error);
    }
    file.target = opened_file_name(fd, path, st);
    close(fd);
    file.device = st.st_dev;
    file.inode = st.st_ino;
    if (file.target.empty()) return failure(ENOENT);
    if (file.created_through_link && !register_path(file.target)) {
        unlink(file.target.c_str());
        return failure(ENOMEM);
    }
    link_section.reset();
    // Never set-user-ID, set-group-ID or sticky on a rewrite.
    mode = st.st_mode & 0777;
    exists = !file.created_through_link;
    return {};
}

}  // namespace pellanor
