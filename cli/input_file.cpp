#include "cli/input_file.h"

#include "results/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellanor::batch {

namespace {

// The kind of a file that is not a regular one, for a message.
std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

}  // namespace

Expected<InputFile> open_input(const std::string& path) {
    // Standard input, when it comes, is one more case here: the same
    // checks on descriptor 0.
    // O_NONBLOCK: opening a FIFO without a writer, or some devices, would
    // otherwise wait for ever before the check below could refuse it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Error::from_errno("cannot open the file", path, errno);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        return Error::from_errno("cannot read the file", path, error);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Error{"not a regular file", path, kind_of(st.st_mode), 0};
    }
    // A regular file reads the same either way; reads block as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    InputFile file;
    file.identity = FileIdentity{st.st_dev, st.st_ino};
    file.stream = std::make_unique<FdStream>(fd);
    return file;
}

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

}  // namespace pellanor::batch
