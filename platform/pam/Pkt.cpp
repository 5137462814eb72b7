#include <pam/Pkt.h>

#include <zel/Exception.h>

#include <cstring>

namespace Corvid {

Pkt::Pkt(std::size_t capacity, std::size_t headRoom)
    // Not value-initialised: a received frame overwrites the bytes anyway.
    : buf_(new std::uint8_t[headRoom + capacity]), size_(headRoom + capacity), head_(headRoom), end_(headRoom) {}

Pkt::~Pkt() = default;

Zel::Ptr<Pkt> Pkt::copyOf(std::span<std::uint8_t const> bytes, std::size_t headRoom) {
  Zel::Ptr<Pkt> p(new Pkt(bytes.size(), headRoom));
  if (!bytes.empty()) std::memcpy(p->data(), bytes.data(), bytes.size());
  p->end_ = p->head_ + bytes.size();
  return p;
}

void Pkt::lenIs(std::size_t len) {
  if (len > size_ - head_) Zel::throwRangeException("Pkt::len > room after the head not allowed");
  end_ = head_ + len;
}

void Pkt::lenRangeError() { Zel::throwRangeException("Pkt::delSharedHeadData count > len not allowed"); }

std::uint8_t* Pkt::newHeadBuffer(std::size_t n) {
  // The data keeps its place relative to the buffer's start, so the tail room is kept as well.
  std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[size_ + n]);
  if (std::size_t const len = this->len()) std::memcpy(grown.get() + head_ + n, data(), len);
  buf_ = std::move(grown);
  size_ += n;
  end_ += n;
  return data();
}

}  // namespace Corvid
