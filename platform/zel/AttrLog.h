// The attribute log: the byte form in which entities and values are replicated between processes.
//
// Fields are written one after another in network byte order (most significant byte first):
// unsigned 8/16/32/64-bit and signed 32/64-bit numbers at their width, bool as one byte (0 or 1),
// double as the 8 bytes of its IEEE-754 bit pattern, a text (String8, Name) as its unsigned 32-bit
// length followed by its bytes. The log carries no field tags: a reader reads the fields back in the
// order they were written. Reading past the end raises RangeException ("premature end of attribute
// log: ...") and consumes nothing.
//
// Customisation points for value types (found by argument-dependent lookup):
//   Ptr<NboAttrLog::Out> const& operator<<(Ptr<NboAttrLog::Out> const&, T const&)   writer
//   T(NboAttrLog::In*, StreamBogon)                                                 reader
//   T logToValue(NboAttrLog::In*, T*)                                 reader of an enumeration
// The framework's primitives have the same operator<< and are read by attrLogRead<T>.
#pragma once

#include <zel/Export.h>
#include <zel/Ptr.h>
#include <zel/String8.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace Zel {

// Tag that selects the attribute-log constructor of a value type.
struct StreamBogon {};

namespace NboAttrLog {

class ZEL_EXPORT Out : public PtrInterface {
 public:
  void putU8(std::uint8_t v) { bytes_.push_back(v); }
  void putU16(std::uint16_t v);
  void putU32(std::uint32_t v);
  void putU64(std::uint64_t v);
  void putS32(std::int32_t v) { putU32(static_cast<std::uint32_t>(v)); }
  void putS64(std::int64_t v) { putU64(static_cast<std::uint64_t>(v)); }
  void putbool(bool v) { putU8(v ? 1 : 0); }
  void putDouble(double v);
  void putSeconds(Seconds v) { putDouble(v); }
  void putString8(String8 const& v);
  void putBytes(std::uint8_t const* data, std::size_t size) { bytes_.insert(bytes_.end(), data, data + size); }

  // Overwrites four bytes written before (a length known only once what follows is written).
  void putU32At(std::size_t at, std::uint32_t v) noexcept;

  std::vector<std::uint8_t> const& bytes() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return bytes_.size(); }
  void clear() noexcept { bytes_.clear(); }
  // Drops what was written after the first `size` bytes.
  void truncate(std::size_t size) noexcept {
    if (size < bytes_.size()) bytes_.resize(size);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace NboAttrLog

namespace ByteConnection {

class ZEL_EXPORT In {
 public:
  In() = default;
  explicit In(std::vector<std::uint8_t> bytes) noexcept : bytes_(std::move(bytes)) {}
  In(std::uint8_t const* data, std::size_t size) : bytes_(data, data + size) {}
  virtual ~In();

  std::uint8_t nextU8();
  std::uint16_t nextU16();
  std::uint32_t nextU32();
  std::uint64_t nextU64();
  std::int32_t nextS32() { return static_cast<std::int32_t>(nextU32()); }
  std::int64_t nextS64() { return static_cast<std::int64_t>(nextU64()); }
  // Any byte other than 0 reads as true.
  bool nextbool() { return nextU8() != 0; }
  double nextDouble();
  String8 nextString8();

  std::size_t remaining() const noexcept { return bytes_.size() - pos_; }
  bool atEnd() const noexcept { return pos_ == bytes_.size(); }
  // Raises RangeException naming `what` when bytes are left over.
  void expectEnd(char const* what) const;

 private:
  std::uint64_t take(std::size_t width);
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace ByteConnection

namespace NboAttrLog {

class ZEL_EXPORT In : public ByteConnection::In {
 public:
  using ByteConnection::In::In;
  explicit In(Out const& out) : ByteConnection::In(out.bytes()) {}
  Seconds nextSeconds() { return nextDouble(); }
};

// Writers of the primitives, so that generic code writes keys and values alike with <<.
inline Ptr<Out> const& operator<<(Ptr<Out> const& o, std::uint8_t v) {
  o->putU8(v);
  return o;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& o, std::uint16_t v) {
  o->putU16(v);
  return o;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& o, std::uint32_t v) {
  o->putU32(v);
  return o;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& o, std::uint64_t v) {
  o->putU64(v);
  return o;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& o, std::int32_t v) {
  o->putS32(v);
  return o;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& o, std::int64_t v) {
  o->putS64(v);
  return o;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& o, bool v) {
  o->putbool(v);
  return o;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& o, double v) {
  o->putDouble(v);
  return o;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& o, String8 const& v) {
  o->putString8(v);
  return o;
}

}  // namespace NboAttrLog

// Reads one T: a primitive with its own reader, an enumeration through logToValue(In*, T*), any
// other type through T(In*, StreamBogon).
template <class T>
T attrLogRead(NboAttrLog::In* in) {
  if constexpr (std::is_same_v<T, bool>)
    return in->nextbool();
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return in->nextU8();
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return in->nextU16();
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return in->nextU32();
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return in->nextU64();
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return in->nextS32();
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return in->nextS64();
  else if constexpr (std::is_same_v<T, double>)
    return in->nextDouble();
  else if constexpr (std::is_same_v<T, String8> || std::is_same_v<T, Name>)
    return T(in->nextString8());
  else if constexpr (std::is_enum_v<T>)
    return logToValue(in, static_cast<T*>(nullptr));
  else
    return T(in, StreamBogon());
}

// Reads one T as an attribute or key of an entity. A single value whose own log reader takes the
// raw number without its range check declares the number's type as `zelCheckedNumber`; it is read
// here through its checking constructor from that number. Records re-check their members themselves.
template <class T>
T attrLogReadChecked(NboAttrLog::In* in) {
  if constexpr (requires { typename T::zelCheckedNumber; })
    return T(attrLogRead<typename T::zelCheckedNumber>(in));
  else
    return attrLogRead<T>(in);
}

}  // namespace Zel
