// SHA-256 of a byte stream, fed in pieces (Nettle's, which uses the CPU's
// SHA instructions where there are any).
#pragma once

#include <string>
#include <string_view>

#include <nettle/sha2.h>

namespace pellanor {

class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    // The digest of the bytes so far as 64 lower-case hexadecimal digits;
    // more bytes may follow.
    std::string hex_digest() const;

private:
    sha256_ctx context_;  // the bytes so far, as Nettle keeps them (a plain struct: copied to finish)
};

// The digest of bytes in one go.
std::string sha256_hex(std::string_view bytes);

}  // namespace pellanor
