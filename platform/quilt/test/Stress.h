// One writer and many readers over one table, as processes or as threads: the writer makes random
// writes and removes at a fixed rate, each reader mirrors the table through its binding's changes
// and re-reads, checking every row it reads. At the end the writer publishes the number and a
// digest of its rows; each reader's mirror must agree exactly.
#pragma once

#include "QuiltTestSupport.h"

#include <random>
#include <thread>
#include <unordered_map>

namespace QuiltTest {

struct StressPlan {
  std::uint32_t keys = 20000;
  std::uint64_t ops = 100000;
  std::uint64_t rate = 100000;  // operations per second
  std::uint32_t seed = 1;
};

inline Key const stressCount{0xfffffffeu, 0};
inline Key const stressDigest{0xffffffffu, 0};

inline std::uint32_t digestOf(std::uint32_t id, std::uint32_t version) {
  std::uint32_t h = (id * 2654435761u) ^ (version * 40503u);
  return h ^ (h >> 15);
}

struct StressResult {
  std::uint64_t torn = 0;
  std::uint64_t reads = 0;
  int wholes = 0;
  bool agreed = false;
};

// The writer; `passed` (may be null) is called once the writer is a full change record ahead.
inline void stressWriter(Owner& w, StressPlan const& plan, std::uint32_t ring, std::function<void()> passed) {
  std::mt19937 rng(plan.seed);
  std::vector<std::uint32_t> version(plan.keys, 0);
  auto const start = std::chrono::steady_clock::now();
  for (std::uint64_t n = 0; n < plan.ops; ++n) {
    std::uint32_t id = rng() % plan.keys;
    Key key{id, 3};
    if (version[id] != 0 && rng() % 3 == 0) {
      Row removed;
      w.rows.safeRemove(key, &removed);
      version[id] = 0;
    } else {
      w.rows.safeWrite(Row::make(key, static_cast<std::uint32_t>(n + 1)));
      version[id] = static_cast<std::uint32_t>(n + 1);
    }
    if (passed && n == 2ull * ring) passed();
    if (n % 1024 == 1023) {
      auto due = start + std::chrono::nanoseconds((n + 1) * 1000000000ull / plan.rate);
      std::this_thread::sleep_until(due);
    }
  }
  std::uint32_t count = 0, digest = 0;
  for (std::uint32_t id = 0; id < plan.keys; ++id)
    if (version[id]) {
      ++count;
      digest ^= digestOf(id, version[id]);
    }
  w.rows.safeWrite(Row::make(stressDigest, digest | 0x80000000u));
  w.rows.safeWrite(Row::make(stressCount, count + 1));
}

// A reader; `sleep` (may be null) is called once before it starts reading.
inline StressResult stressReader(Owner& r, StressPlan const& plan, std::function<void()> sleep) {
  StressResult res;
  std::unordered_map<std::uint32_t, std::uint32_t> mirror;
  auto take = [&](Row const& row) {
    ++res.reads;
    if (!row.sound()) ++res.torn;
  };
  r.perKey = [&](Key const& key) {
    Row row = r.rows.find(key);
    take(row);
    if (row.version == 0)
      mirror.erase(key.id);
    else
      mirror[key.id] = row.version;
  };
  r.whole = [&] {
    mirror.clear();
    auto c = r.rows.cursor();
    for (bool more = c.first(); more; more = c.next()) {
      Row row = c.row();
      take(row);
      mirror[row.key.id] = row.version;
    }
  };
  if (sleep) sleep();
  std::mt19937 rng(plan.seed * 7919u + static_cast<std::uint32_t>(getpid()));
  for (;;) {
    r.rows.waitForChange(std::chrono::milliseconds(50));
    std::size_t handled = r.rows.handleChanges();
    // Reads of random keys meanwhile: none may be torn.
    for (int i = 0; i < 32; ++i) take(r.rows.find(Key{static_cast<std::uint32_t>(rng() % plan.keys), 3}));
    if (handled == 0 && mirror.count(stressCount.id) && !r.rows.waitForChange(std::chrono::nanoseconds(0))) break;
  }
  res.wholes = r.wholes;
  std::uint32_t count = 0, digest = 0;
  for (auto [id, v] : mirror)
    if (id != stressCount.id && id != stressDigest.id) {
      ++count;
      digest ^= digestOf(id, v);
    }
  res.agreed = mirror[stressCount.id] == count + 1 && mirror[stressDigest.id] == (digest | 0x80000000u);
  return res;
}

}  // namespace QuiltTest
