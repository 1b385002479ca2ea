// Reads and writes on file descriptors: whole ones that go on after a
// signal interrupts them (the small files of the journals and in-place
// rewrites), and a stream over a descriptor it owns.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include <ext/stdio_filebuf.h>

namespace pellanor {

// An input stream that owns its file descriptor.
class FdStream : public std::istream {
public:
    explicit FdStream(int fd) : std::istream(nullptr), buffer_(fd, std::ios::in | std::ios::binary) {
        rdbuf(&buffer_);
    }

private:
    __gnu_cxx::stdio_filebuf<char> buffer_;  // closes the descriptor
};

// Writes every byte; false on a failure (errno tells why).
inline bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The whole of a small file, opened without following a link and without
// waiting (a FIFO under the name gives nothing); nothing when it cannot
// be opened.
inline std::optional<std::string> read_whole_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

}  // namespace pellanor
