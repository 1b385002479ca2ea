/*
 * Computes SHA-256 digests as lowercase hex, either over pieces fed in order to one running
 * context or over a whole buffer in one call.
 */
#include "results/sha256.h"

#include <cstdint>

namespace pellanor {

namespace {

std::string hex_of(const std::uint8_t (&digest)[SHA256_DIGEST_SIZE]) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * SHA256_DIGEST_SIZE);
    for (const std::uint8_t byte : digest) {
        // High four bits first: 0x3f gives 3, then 15, so "3f".
        hex += digits[byte >> 4];
        hex += digits[byte & 0xf];
    }
    return hex;
}

}  // namespace

Sha256::Sha256() { sha256_init(&context_); }

void Sha256::update(std::string_view bytes) {
    sha256_update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

// The running context is untouched, so update may continue and a later call covers all bytes so
// far.
std::string Sha256::hex_digest() const {
    // Taking the digest resets the context: take it from a copy.
    sha256_ctx last = context_;
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&last, SHA256_DIGEST_SIZE, digest);
    return hex_of(digest);
}

std::string sha256_hex(std::string_view bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    // No copy here: the context is local and not used again.
    sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
    return hex_of(digest);
}

}  // namespace pellanor
