// The outputs of a std::mt19937, word for word, from a generator that
// keeps its state in 32-bit words: the standard library keeps them in
// 64-bit words and refills them one at a time, which took over a third of
// the model's time. The refill below runs four or eight words at a time,
// and the model takes over a std::mt19937's state at the start of a run
// and hands it back at the end.
#pragma once

#include <array>
#include <cstdint>
#include <locale>
#include <random>
#include <sstream>

namespace pellanor {

class Mt19937Stream {
public:
    // Continues where `from` stands.
    explicit Mt19937Stream(const std::mt19937& from) {
        // The text form of a std::mt19937 is its 624 state words and the
        // position of the next one: the exact state, in both directions.
        std::stringstream text;
        text.imbue(std::locale::classic());  // plain digits, whatever the global locale
        text << from;
        for (std::uint32_t& word : state_) text >> word;
        text >> index_;
        if (!text || index_ > n) {  // cannot happen for a valid engine; start a refill
            index_ = n;
        }
    }

    // Leaves `to` where this stream stands.
    void store_into(std::mt19937& to) const {
        std::stringstream text;
        text.imbue(std::locale::classic());
        for (const std::uint32_t word : state_) text << word << ' ';
        text << index_;
        text >> to;
    }

    [[gnu::always_inline]] std::uint32_t operator()() {
        if (index_ >= n) refill();
        std::uint32_t y = state_[index_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

private:
    static constexpr int n = 624, m = 397;
    static std::uint32_t twist(std::uint32_t upper_of, std::uint32_t lower_of) {
        const std::uint32_t y = (upper_of & 0x80000000u) | (lower_of & 0x7fffffffu);
        return (y >> 1) ^ (-(y & 1u) & 0x9908b0dfu);
    }
    // Each word depends only on words at least n - m = 227 places away,
    // so the loops take several words at once.
    [[gnu::noinline]] void refill() {
        int i = 0;
        for (; i < n - m; ++i) state_[i] = state_[i + m] ^ twist(state_[i], state_[i + 1]);
        for (; i < n - 1; ++i) state_[i] = state_[i + m - n] ^ twist(state_[i], state_[i + 1]);
        state_[n - 1] = state_[m - 1] ^ twist(state_[n - 1], state_[0]);
        index_ = 0;
    }

    alignas(32) std::array<std::uint32_t, n> state_{};
    int index_ = n;
};

// A uniform draw in [0, 1) from the next two outputs a, then b:
// (b * 2^21 + floor(a / 2^11)) * 2^-53.
template <typename Generator>
[[gnu::always_inline]] inline double uniform_draw_of(Generator& generator) {
    const std::uint64_t a = generator();
    const std::uint64_t b = generator();
    // Below 2^53, so the signed conversion is exact and needs no fix-up.
    return static_cast<double>(static_cast<std::int64_t>((b << 21) + (a >> 11))) * 0x1p-53;
}

}  // namespace pellanor
