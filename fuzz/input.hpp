// SPDX-License-Identifier: BSD-3-Clause
// Reading a fuzz input as a sequence of small numbers and coordinates.
#ifndef KOVIX_FUZZ_INPUT_HPP
#define KOVIX_FUZZ_INPUT_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : p_(data), end_(data + size) {}

    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    const std::uint8_t *here() const { return p_; }

    std::uint8_t byte()
    {
        return p_ < end_ ? *p_++ : 0;
    }

    // A coordinate: mostly small, so that blocks land inside the fixtures,
    // but 0xFF escapes to any 64-bit value.
    std::uint64_t coordinate()
    {
        std::uint8_t b = byte();
        if (b != 0xFF) return b % 16;
        std::uint64_t v = 0;
        std::size_t n = left() < 8 ? left() : 8;
        std::memcpy(&v, p_, n);
        p_ += n;
        return v;
    }

    // A 32-bit value: mostly small, 0xFF escapes to any value.
    std::uint32_t word()
    {
        std::uint8_t b = byte();
        if (b != 0xFF) return b % 40;
        std::uint32_t v = 0;
        std::size_t n = left() < 4 ? left() : 4;
        std::memcpy(&v, p_, n);
        p_ += n;
        return v;
    }

private:
    const std::uint8_t *p_;
    const std::uint8_t *end_;
};

}  // namespace fuzz

#endif
