// The hashes of generated value types, from their members' hashes.
//
//   Hash::of(m)          a member's 32-bit hash: numbers, bools and enumerations are their value
//                        (64-bit numbers folded, high half into low), anything else its hash()
//   Hash::xorOf(a, ...)  the members' hashes xor-ed together
//   Hash::mixOf(a, ...)  MurmurHash3 (seed 0) over the members' hashes, four bytes each, least
//                        significant first, a bool as one byte: the same result as murmur3() over
//                        those bytes assembled in a buffer
//   Hash::murmur16(v)    MurmurHash3 over the two bytes of a 16-bit value, least significant first
// Everything is inline: the layout of a record is known where it is hashed, so the alignment tests
// fold away.
#pragma once

#include <zel/Hash.h>

#include <cstdint>
#include <type_traits>

namespace Zel::Hash {

template <class T>
constexpr std::uint32_t of(T const& v) {
  if constexpr (std::is_enum_v<T>) {
    return std::uint32_t(v);
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (sizeof(T) == 8)
      return std::uint32_t(v ^ (v >> 32));
    else
      return std::uint32_t(v);
  } else {
    return v.hash();
  }
}

template <class... T>
constexpr std::uint32_t xorOf(T const&... members) {
  return (of(members) ^ ...);
}

// A MurmurHash3 fed piece by piece: whole blocks go straight into the state while the pieces stay
// aligned, bytes are gathered otherwise.
class Combiner {
 public:
  constexpr void byte(std::uint8_t b) noexcept {
    tail_ |= std::uint32_t(b) << (8 * (length_ & 3));
    if ((++length_ & 3) == 0) {
      h_ = mix(h_, tail_);
      tail_ = 0;
    }
  }
  constexpr void word(std::uint32_t w) noexcept {
    if ((length_ & 3) == 0) {
      h_ = mix(h_, w);
      length_ += 4;
    } else {
      for (int i = 0; i < 4; ++i) byte(std::uint8_t(w >> (8 * i)));
    }
  }
  template <class T>
  constexpr void add(T const& member) {
    if constexpr (std::is_same_v<T, bool>)
      byte(member ? 1 : 0);
    else
      word(of(member));
  }
  constexpr std::uint32_t result() const noexcept {
    std::uint32_t h = (length_ & 3) ? mixTail(h_, tail_) : h_;
    return finish(h, length_);
  }

 private:
  std::uint32_t h_ = 0;
  std::uint32_t tail_ = 0;
  std::uint32_t length_ = 0;
};

template <class... T>
constexpr std::uint32_t mixOf(T const&... members) {
  Combiner c;
  (c.add(members), ...);
  return c.result();
}

constexpr std::uint32_t murmur16(std::uint16_t v) noexcept { return finish(mixTail(0, v), 2); }

}  // namespace Zel::Hash
