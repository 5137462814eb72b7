// The VLAN id's text form and reader beside std::to_chars / std::from_chars, and the per-call cost
// of the VLAN id and host key hashes beside std::hash of the same bits.
#include <tolva/values/Values.h>

#include <zel/Text.h>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Gives 1024 scattered ids, a power of two so that the loops can wrap their index with & 1023
// instead of a division. A shorter list would make that mask read past the end.
std::vector<std::uint16_t> vlanNumbers() {
  std::vector<std::uint16_t> v;
  // The product wraps modulo 2^32, and the remainder plus 1 stays within 1..4094. For example, i =
  // 0 gives 1, and i = 1 gives 2654435761 % 4094 + 1 = 794.
  for (std::uint32_t i = 0; i < 1024; ++i) v.push_back(std::uint16_t(1 + (i * 2654435761u) % 4094));
  return v;
}

void VlanIdToStrep(benchmark::State& state) {
  std::vector<Bridging::VlanId> ids;
  for (auto n : vlanNumbers()) ids.emplace_back(n);
  std::size_t i = 0;
  for (auto _ : state) {
    Zel::String8 s = valueToStrep(ids[i++ & 1023]);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(VlanIdToStrep);

void PeerToChars(benchmark::State& state) {
  auto numbers = vlanNumbers();
  std::size_t i = 0;
  // Eight bytes suffice because a 16-bit number has at most five digits and to_chars writes no
  // terminator.
  char buf[8];
  for (auto _ : state) {
    auto r = std::to_chars(buf, buf + sizeof buf, numbers[i++ & 1023]);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(PeerToChars);

// Both text readers parse these same decimal strings, built before their timed loops.
std::vector<Zel::String8> vlanTexts() {
  std::vector<Zel::String8> texts;
  for (auto n : vlanNumbers()) texts.push_back(Zel::String8(std::to_string(n)));
  return texts;
}

void VlanIdFromText(benchmark::State& state) {
  auto texts = vlanTexts();
  std::size_t i = 0;
  for (auto _ : state) {
    Zel::String8 const& t = texts[i++ & 1023];
    // A new cursor each time starts the parse at the first character of the text.
    Zel::TextCursor cursor = t.begin();
    Bridging::VlanId id(cursor, t.end());
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(VlanIdFromText);

void PeerFromChars(benchmark::State& state) {
  auto texts = vlanTexts();
  std::size_t i = 0;
  for (auto _ : state) {
    Zel::String8 const& t = texts[i++ & 1023];
    // Reset on every pass, because from_chars leaves its output untouched when it fails to parse.
    std::uint16_t v = 0;
    auto r = std::from_chars(t.begin(), t.end(), v);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(PeerFromChars);

void VlanIdHash(benchmark::State& state) {
  std::vector<Bridging::VlanId> ids;
  for (auto n : vlanNumbers()) ids.emplace_back(n);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ids[i++ & 1023].hash());
}
BENCHMARK(VlanIdHash);

void PeerStdHashU16(benchmark::State& state) {
  auto numbers = vlanNumbers();
  std::hash<std::uint16_t> h;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(h(numbers[i++ & 1023]));
}
BENCHMARK(PeerStdHashU16);

std::vector<Bridging::HostKey> hostKeys() {
  std::vector<Bridging::HostKey> keys;
  for (std::uint32_t i = 0; i < 1024; ++i) {
    Bridging::HostKey k;
    k.fidIs(Bridging::Fid(std::uint16_t(i % 17)));
    // The low address bytes carry i, which keeps the keys distinct although the FIDs repeat every
    // 17. For i = 258 the FID is 3 and the last two bytes are 1 and 2.
    k.addrIs(Corvid::EthAddr(0x02, 0, 0, std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)));
    keys.push_back(k);
  }
  return keys;
}

void HostKeyHash(benchmark::State& state) {
  auto keys = hostKeys();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(keys[i++ & 1023].hash());
}
BENCHMARK(HostKeyHash);

// The same 64 bits (48-bit address, 16-bit FID) through std::hash.
void PeerStdHashU64(benchmark::State& state) {
  // Packing is done ahead of the timed loop, so only the hash call and the indexing are measured.
  std::vector<std::uint64_t> packed;
  for (auto const& k : hostKeys()) {
    std::uint64_t v = k.fid().value();
    Corvid::EthAddr const addr = k.addr();
    // Six shifts by 8 move the FID into the top 16 bits, leaving the address in the low 48.
    for (auto b : addr.bytes()) v = v << 8 | b;
    packed.push_back(v);
  }
  std::hash<std::uint64_t> h;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(h(packed[i++ & 1023]));
}
BENCHMARK(PeerStdHashU64);

}  // namespace
