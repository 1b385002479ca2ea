// Reads and writes on file descriptors: whole ones that go on after a
// signal interrupts them (the small files of the journals and in-place
// rewrites, the journal's records), and a stream over a descriptor it
// owns.
#pragma once

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Writes every piece, one after another, from offset on; false on a
// failure (errno tells why).
inline bool write_all_at(int fd, std::int64_t offset, std::vector<std::string_view> pieces) {
    std::size_t first = 0;
    while (first < pieces.size()) {
        std::array<iovec, 64> vectors{};
        std::size_t count = 0;
        for (std::size_t i = first; i < pieces.size() && count < vectors.size(); ++i)
            if (!pieces[i].empty())
                vectors[count++] = {const_cast<char*>(pieces[i].data()), pieces[i].size()};
        if (count == 0) return true;
        const ssize_t n = pwritev(fd, vectors.data(), static_cast<int>(count), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        offset += n;
        for (auto left = static_cast<std::size_t>(n); first < pieces.size() && left > 0;) {
            const std::size_t take = std::min(left, pieces[first].size());
            pieces[first].remove_prefix(take);
            left -= take;
            if (pieces[first].empty()) ++first;
        }
        while (first < pieces.size() && pieces[first].empty()) ++first;
    }
    return true;
}

// Reads size bytes from offset on into bytes; false on a failure or an
// early end (errno tells why).
inline bool read_all_at(int fd, std::int64_t offset, std::string& bytes, std::int64_t size) {
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace pellanor
