// A packet: a counted byte buffer whose data starts after some free head room.
//
//   buffer: [ head room | data (len bytes) | tail room ]
//
// Headers are pushed in front of the data and popped off it in place: newSharedHeadData(n) takes
// n bytes of head room, delSharedHeadData(n) gives n bytes back. Only when the head room is short
// does a push move the data into a new buffer n bytes larger than the old one, so every layer that
// adds a header works on the same bytes without a copy.
//
// hdr<H>(offset) lays a header view (EthHdr, Eth8021QHdr) over the data at offset, and gives null
// when the packet is too short to hold it: the views never reach beyond the packet.
#pragma once

#include <pam/EthHdr.h>
#include <pam/Export.h>

#include <zel/Ptr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Corvid {

class PAM_EXPORT Pkt : public Zel::PtrInterface {
 public:
  // Enough for two VLAN tags in front of a frame, and then some.
  static constexpr std::size_t defaultHeadRoom = 32;

  // An empty packet with `headRoom` free bytes in front of room for `capacity` bytes of data.
  explicit Pkt(std::size_t capacity, std::size_t headRoom = defaultHeadRoom);
  // A packet holding a copy of `bytes`.
  static Zel::Ptr<Pkt> copyOf(std::span<std::uint8_t const> bytes, std::size_t headRoom = defaultHeadRoom);
  ~Pkt() override;

  std::uint8_t* data() noexcept { return buf_.get() + head_; }
  std::uint8_t const* data() const noexcept { return buf_.get() + head_; }
  std::size_t len() const noexcept { return end_ - head_; }
  std::span<std::uint8_t const> bytes() const noexcept { return {data(), len()}; }
  std::size_t headRoom() const noexcept { return head_; }
  std::size_t tailRoom() const noexcept { return size_ - end_; }

  // Sets the length of the data, which starts where it did. More than the head leaves room for
  // raises Zel::RangeException.
  void lenIs(std::size_t len);

  // Grows the packet by n bytes at its head and returns the new first byte; the new bytes are not
  // initialised.
  std::uint8_t* newSharedHeadData(std::size_t n) {
    if (n > head_) return newHeadBuffer(n);
    head_ -= n;
    return data();
  }
  // Drops the first n bytes. More than the packet holds raises Zel::RangeException.
  void delSharedHeadData(std::size_t n) {
    if (n > len()) lenRangeError();
    head_ += n;
  }

  template <class H>
  H* hdr(std::size_t offset = 0) noexcept {
    std::size_t const len = this->len();
    return len >= sizeof(H) && offset <= len - sizeof(H) ? reinterpret_cast<H*>(data() + offset) : nullptr;
  }
  template <class H>
  H const* hdr(std::size_t offset = 0) const noexcept {
    return const_cast<Pkt*>(this)->hdr<H>(offset);
  }

 private:
  std::uint8_t* newHeadBuffer(std::size_t n);
  [[noreturn]] static void lenRangeError();

  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t size_;
  // Where the data starts and ends in the buffer: a push or a pop at the head moves only head_.
  std::size_t head_;
  std::size_t end_;
};

}  // namespace Corvid
