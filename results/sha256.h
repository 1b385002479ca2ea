// SHA-256 of a byte stream, fed in pieces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellanor {

class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    // The digest of the bytes so far as 64 lower-case hexadecimal digits;
    // more bytes may follow.
    std::string hex_digest() const;

private:
    void block(const unsigned char* p);
    void finish();  // pads and takes the last blocks
    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t length_ = 0;  // bytes fed so far
};

// The digest of bytes in one go.
std::string sha256_hex(std::string_view bytes);

}  // namespace pellanor
