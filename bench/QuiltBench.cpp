// The shared-memory table beside two peers: Boost.Interprocess, a boost::unordered_map in a
// managed_shared_memory segment under an interprocess_sharable_mutex (shared for lookups,
// exclusive for writes), the usual way to share a map between processes; and LMDB, a
// single-writer store whose readers take no lock (one write transaction per row, readers renewing
// one read transaction per lookup). A peer not found at configure time leaves out only its side.
//
//   Insert/<rows>                       one writer inserts rows 0..rows-1 into a new, empty table
//                                       (made in the timed part, on every side); items per second
//   Upsert/<rows>                       one writer updates every row of a table holding rows
//                                       0..rows-1 (change record and wake-ups included on our
//                                       side); items per second
//   Lookups/<rows>/<readers>/<ms>/<rate> reader processes look up random keys for <ms> while the
//                                       writer keeps updating random rows, <rate> a second or, at
//                                       0, as fast as it can; lookups_per_reader is per reader
//                                       process per second
#include <quilt/ZelQuilt.h>

#include <benchmark/benchmark.h>

#include "RunDirectory.h"
#if TOLVA_HAVE_BOOST_INTERPROCESS
#include <boost/interprocess/allocators/allocator.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>
#include <boost/interprocess/sync/interprocess_sharable_mutex.hpp>
#include <boost/interprocess/sync/scoped_lock.hpp>
#include <boost/interprocess/sync/sharable_lock.hpp>
#include <boost/unordered_map.hpp>
#endif
#if TOLVA_HAVE_LMDB
#include <lmdb.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#endif

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Key {
  std::uint16_t fid;
  std::uint8_t addr[6];
  std::uint32_t hash() const {
    std::uint32_t h = 0;
    for (std::uint8_t b : addr) h = h * 31 + b;
    return h ^ fid;
  }
  friend bool operator==(Key const& a, Key const& b) {
    return a.fid == b.fid && std::equal(a.addr, a.addr + 6, b.addr);
  }
};
// The forwarding database's 32-byte row.
struct Row {
  Key key;
  std::uint32_t words[6];
};
static_assert(sizeof(Row) == 32);

Key keyOf(std::uint32_t i) {
  Key k{static_cast<std::uint16_t>(1 + i % 7), {}};
  for (int b = 0; b < 6; ++b) k.addr[b] = static_cast<std::uint8_t>(i >> (8 * (b % 4)) ^ b);
  k.addr[5] = static_cast<std::uint8_t>(i >> 24);
  return k;
}
Row rowOf(std::uint32_t i, std::uint32_t v) { return Row{keyOf(i), {i, v, v, v, v, v}}; }

// Our side.
class Owner : public Zel::Entity {
 public:
  Owner() : Entity("bench") { rows.entity("quiltFdbStatus", this, &Owner::onRow, &Owner::onRows); }
  void onRow(Key const&) {}
  void onRows() {}
  ZelQuilt::ZelQuiltMap<Key, Row> rows;
};

ZelQuilt::MountSettings quiltSettings(std::uint32_t rows) {
  ZelQuilt::MountSettings s;
  s.directory = Bench::runDirectory();
  s.prefix = "qbench" + std::to_string(getpid()) + "-";
  s.name = "bench";
  s.capacity = rows + rows / 8 + 16;
  return s;
}

#if TOLVA_HAVE_BOOST_INTERPROCESS
// The peer.
namespace bip = boost::interprocess;
std::size_t hash_value(Key const& k) { return k.hash(); }
using Value = std::pair<Key const, Row>;
using PeerAlloc = bip::allocator<Value, bip::managed_shared_memory::segment_manager>;
using PeerMap = boost::unordered_map<Key, Row, boost::hash<Key>, std::equal_to<Key>, PeerAlloc>;
struct Peer {
  std::string name;
  bip::managed_shared_memory segment;
  PeerMap* map;
  bip::interprocess_sharable_mutex* mutex;
  explicit Peer(std::uint32_t rows)
      : name("qbench-peer-" + std::to_string(getpid())),
        segment((bip::shared_memory_object::remove(name.c_str()), bip::create_only), name.c_str(),
                std::size_t(rows) * 160 + (16u << 20)) {
    map = segment.construct<PeerMap>("map")(rows, boost::hash<Key>(), std::equal_to<Key>(),
                                            PeerAlloc(segment.get_segment_manager()));
    mutex = segment.construct<bip::interprocess_sharable_mutex>("mutex")();
  }
  ~Peer() { bip::shared_memory_object::remove(name.c_str()); }
  void upsert(Row const& r) {
    bip::scoped_lock<bip::interprocess_sharable_mutex> lock(*mutex);
    (*map)[r.key] = r;
  }
  bool find(Key const& k, Row* out) {
    bip::sharable_lock<bip::interprocess_sharable_mutex> lock(*mutex);
    auto it = map->find(k);
    if (it == map->end()) return false;
    *out = it->second;
    return true;
  }
};
#endif

#if TOLVA_HAVE_LMDB
// The other peer. Its files live in /dev/shm, as our segments do, and it never syncs: a memory
// store against a memory store.
struct LmdbPeer {
  std::string dir;
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  MDB_txn* reading = nullptr;  // a reader's transaction, renewed for each lookup

  static void check(int rc, char const* what) {
    if (rc != 0) {
      std::fprintf(stderr, "lmdb: %s: %s\n", what, mdb_strerror(rc));
      std::abort();
    }
  }
  // Makes a new, empty store.
  explicit LmdbPeer(std::uint32_t rows) : dir("/dev/shm/qbench-lmdb-" + std::to_string(getpid())) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    open(std::size_t(rows) * 1024 + (256u << 20));
    MDB_txn* t = nullptr;
    check(mdb_txn_begin(env, nullptr, 0, &t), "begin");
    check(mdb_dbi_open(t, nullptr, 0, &dbi), "dbi");
    check(mdb_txn_commit(t), "commit");
  }
  // Opens the store another process made (the environment of a parent is not used after a fork).
  LmdbPeer(LmdbPeer const& made, bool) : dir(made.dir) {
    open(0);
    check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &reading), "begin");
    check(mdb_dbi_open(reading, nullptr, 0, &dbi), "dbi");
    mdb_txn_reset(reading);
  }
  ~LmdbPeer() {
    if (reading) mdb_txn_abort(reading);
    mdb_env_close(env);
  }
  void remove() const { std::filesystem::remove_all(dir); }
  void open(std::size_t mapSize) {
    check(mdb_env_create(&env), "create");
    if (mapSize) check(mdb_env_set_mapsize(env, mapSize), "mapsize");
    check(mdb_env_open(env, dir.c_str(), MDB_WRITEMAP | MDB_NOSYNC | MDB_NOMETASYNC, 0600), "open");
  }
  void upsert(Row const& r) {
    MDB_txn* t = nullptr;
    check(mdb_txn_begin(env, nullptr, 0, &t), "begin");
    put(t, r);
    check(mdb_txn_commit(t), "commit");
  }
  void put(MDB_txn* t, Row const& r) {
    MDB_val k{sizeof(Key), const_cast<Key*>(&r.key)};
    MDB_val v{sizeof(Row), const_cast<Row*>(&r)};
    check(mdb_put(t, dbi, &k, &v, 0), "put");
  }
  // Many rows in one transaction: the filling, not measured.
  void fill(std::uint32_t rows) {
    MDB_txn* t = nullptr;
    check(mdb_txn_begin(env, nullptr, 0, &t), "begin");
    for (std::uint32_t i = 0; i < rows; ++i) put(t, rowOf(i, 0));
    check(mdb_txn_commit(t), "commit");
  }
  bool find(Key const& k, Row* out) {
    check(mdb_txn_renew(reading), "renew");
    MDB_val kv{sizeof k, const_cast<Key*>(&k)};
    MDB_val v{};
    int const rc = mdb_get(reading, dbi, &kv, &v);
    if (rc == 0) std::memcpy(out, v.mv_data, sizeof(Row));
    mdb_txn_reset(reading);
    return rc == 0;
  }
};
#endif

void Insert_Quilt(benchmark::State& state) {
  auto rows = static_cast<std::uint32_t>(state.range(0));
  auto settings = quiltSettings(rows);
  ZelQuilt::mountIs(settings);
  for (auto _ : state) {
    {
      Owner w;
      for (std::uint32_t i = 0; i < rows; ++i) w.rows.safeWrite(rowOf(i, 1));
      state.PauseTiming();
    }
    ZelQuilt::removeSegments(settings.directory, settings.prefix);
    state.ResumeTiming();
  }
  ZelQuilt::mountDel();
  ZelQuilt::removeSegments(settings.directory, settings.prefix);
  state.SetItemsProcessed(state.iterations() * rows);
}

void Upsert_Quilt(benchmark::State& state) {
  auto rows = static_cast<std::uint32_t>(state.range(0));
  auto settings = quiltSettings(rows);
  ZelQuilt::mountIs(settings);
  {
    Owner w;
    for (std::uint32_t i = 0; i < rows; ++i) w.rows.safeWrite(rowOf(i, 0));
    std::uint32_t v = 0;
    for (auto _ : state) {
      ++v;
      for (std::uint32_t i = 0; i < rows; ++i) w.rows.safeWrite(rowOf(i, v));
    }
  }
  ZelQuilt::mountDel();
  ZelQuilt::removeSegments(settings.directory, settings.prefix);
  state.SetItemsProcessed(state.iterations() * rows);
}

#if TOLVA_HAVE_BOOST_INTERPROCESS
void Insert_Boost(benchmark::State& state) {
  auto rows = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    auto peer = std::make_unique<Peer>(rows);
    for (std::uint32_t i = 0; i < rows; ++i) peer->upsert(rowOf(i, 1));
    state.PauseTiming();
    peer.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void Upsert_Boost(benchmark::State& state) {
  auto rows = static_cast<std::uint32_t>(state.range(0));
  Peer peer(rows);
  for (std::uint32_t i = 0; i < rows; ++i) peer.upsert(rowOf(i, 0));
  std::uint32_t v = 0;
  for (auto _ : state) {
    ++v;
    for (std::uint32_t i = 0; i < rows; ++i) peer.upsert(rowOf(i, v));
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
#endif

// Runs `readers` processes doing `lookup` for `ms` while `update` runs here, `rate` a second or as
// fast as it can (0); gives the mean lookups per second per reader.
double readersWhileWriting(int readers, int ms, std::uint64_t rate, std::function<void()> attach,
                           std::function<bool(std::uint32_t)> lookup,
                           std::function<void(std::uint32_t, std::uint32_t)> update, std::uint32_t rows) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  int start[2];
  if (pipe(start) != 0) return 0;
  std::vector<pid_t> kids;
  for (int r = 0; r < readers; ++r) {
    pid_t pid = fork();
    if (pid == 0) {
      alarm(60);
      attach();
      char c;
      (void)!read(start[0], &c, 1);
      std::mt19937 rng(static_cast<std::uint32_t>(getpid()));
      std::uint64_t n = 0, found = 0;
      auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (std::chrono::steady_clock::now() < end)
        for (int i = 0; i < 256; ++i, ++n) found += lookup(rng() % rows);
      double perSecond = double(n) * 1000.0 / ms;
      (void)!write(fds[1], &perSecond, sizeof perSecond);
      _exit(found > 0 ? 0 : 1);
    }
    kids.push_back(pid);
  }
  close(fds[1]);  // a reader that died without a result then ends the read below, not hangs it
  // Let every reader attach, then start them together and keep writing until they are done.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int r = 0; r < readers; ++r) (void)!write(start[1], "g", 1);
  auto const begin = std::chrono::steady_clock::now();
  auto const end = begin + std::chrono::milliseconds(ms);
  std::mt19937 rng(1);
  std::uint64_t n = 0;
  for (std::uint32_t v = 1; std::chrono::steady_clock::now() < end; ++v) {
    for (int i = 0; i < 256; ++i, ++n) update(rng() % rows, v);
    if (rate) std::this_thread::sleep_until(begin + std::chrono::nanoseconds(n * 1000000000ull / rate));
  }
  double total = 0;
  for (int r = 0; r < readers; ++r) {
    double x = 0;
    if (read(fds[0], &x, sizeof x) == sizeof x) total += x;
  }
  for (pid_t p : kids) waitpid(p, nullptr, 0);
  for (int fd : {fds[0], start[0], start[1]}) close(fd);
  return total / readers;
}

void Lookups_Quilt(benchmark::State& state) {
  auto rows = static_cast<std::uint32_t>(state.range(0));
  int readers = static_cast<int>(state.range(1)), ms = static_cast<int>(state.range(2));
  auto rate = static_cast<std::uint64_t>(state.range(3));
  auto settings = quiltSettings(rows);
  ZelQuilt::mountIs(settings);
  double perReader = 0;
  {
    Owner w;
    for (std::uint32_t i = 0; i < rows; ++i) w.rows.safeWrite(rowOf(i, 0));
    Owner* reader = nullptr;
    for (auto _ : state) {
      perReader = readersWhileWriting(
          readers, ms, rate, [&] { reader = new Owner; },
          [&](std::uint32_t i) { return reader->rows.find(keyOf(i)).words[0] == i; },
          [&](std::uint32_t i, std::uint32_t v) { w.rows.safeWrite(rowOf(i, v)); }, rows);
    }
  }
  ZelQuilt::mountDel();
  ZelQuilt::removeSegments(settings.directory, settings.prefix);
  state.counters["lookups_per_reader"] = perReader;
}

#if TOLVA_HAVE_BOOST_INTERPROCESS
void Lookups_Boost(benchmark::State& state) {
  auto rows = static_cast<std::uint32_t>(state.range(0));
  int readers = static_cast<int>(state.range(1)), ms = static_cast<int>(state.range(2));
  auto rate = static_cast<std::uint64_t>(state.range(3));
  Peer peer(rows);
  for (std::uint32_t i = 0; i < rows; ++i) peer.upsert(rowOf(i, 0));
  double perReader = 0;
  for (auto _ : state) {
    perReader = readersWhileWriting(
        readers, ms, rate, [] {},
        [&](std::uint32_t i) {
          Row r;
          return peer.find(keyOf(i), &r) && r.words[0] == i;
        },
        [&](std::uint32_t i, std::uint32_t v) { peer.upsert(rowOf(i, v)); }, rows);
  }
  state.counters["lookups_per_reader"] = perReader;
}
#endif

#if TOLVA_HAVE_LMDB
void Lookups_LMDB(benchmark::State& state) {
  auto rows = static_cast<std::uint32_t>(state.range(0));
  int readers = static_cast<int>(state.range(1)), ms = static_cast<int>(state.range(2));
  auto rate = static_cast<std::uint64_t>(state.range(3));
  double perReader = 0;
  {
    LmdbPeer peer(rows);
    peer.fill(rows);
    LmdbPeer* reader = nullptr;
    for (auto _ : state) {
      perReader = readersWhileWriting(
          readers, ms, rate, [&] { reader = new LmdbPeer(peer, true); },
          [&](std::uint32_t i) {
            Row r;
            return reader->find(keyOf(i), &r) && r.words[0] == i;
          },
          [&](std::uint32_t i, std::uint32_t v) { peer.upsert(rowOf(i, v)); }, rows);
    }
    peer.remove();
  }
  state.counters["lookups_per_reader"] = perReader;
}
#endif

void upsertArgs(benchmark::internal::Benchmark* b) { b->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMillisecond); }
void lookupArgs(benchmark::internal::Benchmark* b) {
  b->Args({1024, 1, 20, 500000});
  for (int readers : {1, 4, 8}) b->Args({1 << 20, readers, 1000, 500000});
  b->Args({1 << 20, 8, 1000, 0});
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(Insert_Quilt)->Apply(upsertArgs);
#if TOLVA_HAVE_BOOST_INTERPROCESS
BENCHMARK(Insert_Boost)->Apply(upsertArgs);
#endif
BENCHMARK(Upsert_Quilt)->Apply(upsertArgs);
#if TOLVA_HAVE_BOOST_INTERPROCESS
BENCHMARK(Upsert_Boost)->Apply(upsertArgs);
#endif
BENCHMARK(Lookups_Quilt)->Apply(lookupArgs);
#if TOLVA_HAVE_BOOST_INTERPROCESS
BENCHMARK(Lookups_Boost)->Apply(lookupArgs);
#endif
#if TOLVA_HAVE_LMDB
BENCHMARK(Lookups_LMDB)->Apply(lookupArgs);
#endif
