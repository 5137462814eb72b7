// Maps arbitrary bytes as a table segment and uses it as readers and a writer would: no input may
// crash, hang or trip a sanitizer. The input patches a small sound table (a list of offset, byte
// pairs), or, when bit 0 of its first byte is set, first cuts or extends it to a size of its own,
// so that mutations reach past the header checks into slots, counts, journal and change record.
// Bit 1 of the first byte reseals the patched header (its checksum made to fit), so that changed
// sizes and capacities meet the checks behind the checksum; bit 2 patches the table after a reader
// mapped it, as another process damaging it under the reader would.
//
// Bit 3 says that a program follows (a count, then that many two-byte operations) before the
// patch: writes, removals, finds, walks, deliveries, waits, direct commits and second bindings, on
// keys the input chooses, by a writer and a reader binding of the same table; with bit 2 the patch
// lands where the program says. Without bit 3 a fixed program runs: read, then write one key and
// remove another.
//
// Every segment lives in a directory of this process, which a watchdog process removes once this
// one has gone, however it ends.
#include <quilt/QuiltTesting.h>
#include <quilt/ZelQuilt.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

struct Key {
  std::uint32_t id = 0;
  std::uint32_t group = 0;
  std::uint32_t hash() const { return id * 2654435761u ^ group; }
};
struct Row {
  Key key;
  std::uint32_t words[6] = {};
};

class Owner : public Zel::Entity {
 public:
  Owner() : Entity("e") { rows.entity("rows", this, &Owner::onRow, &Owner::onRows); }
  void onRow(Key const& k) { (void)rows.find(k); }
  void onRows() {
    auto c = rows.cursor();
    for (bool more = c.first(); more; more = c.next()) (void)c.row();
  }
  ZelQuilt::ZelQuiltMap<Key, Row> rows;
};

// Removes `dir` once this process has gone: a child blocked on a pipe that only this process holds
// open, whose end (exit, crash, kill) wakes it. Between fork and exec it only reads and resets
// signals, which is safe in a process that has threads.
void removeWhenGone(std::string const& dir) {
  int fds[2];
  if (pipe(fds) != 0) abort();
  pid_t child = fork();
  if (child < 0) abort();
  if (child == 0) {
    close(fds[1]);
    // Not ended with this process by an interrupt aimed at the whole group.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    char c;
    while (read(fds[0], &c, 1) != 0) {
    }
    execl("/bin/rm", "rm", "-rf", "--", dir.c_str(), static_cast<char*>(nullptr));
    _exit(1);
  }
  close(fds[0]);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
}

struct Setup {
  ZelQuilt::MountSettings settings;
  std::string path;
  std::vector<unsigned char> sound;

  Setup() {
    char dir[] = "/dev/shm/quilt-fuzz-XXXXXX";
    if (!mkdtemp(dir)) abort();
    removeWhenGone(dir);
    settings.directory = dir;
    settings.prefix = "fz-";
    settings.name = "f";
    settings.capacity = 16;
    settings.changeRecord = 16;
    ZelQuilt::mountIs(settings);
    {
      Owner w;
      for (std::uint32_t i = 0; i < 12; ++i) w.rows.safeWrite(Row{Key{i, 1}, {i, i, i, i, i, i}});
      Row removed;
      w.rows.safeRemove(Key{3, 1}, &removed);
      w.rows.safeRemove(Key{8, 1}, &removed);
      auto bytes = Quilt::Testing::tableBytes(w.rows);
      sound.assign(bytes.begin(), bytes.end());
      path = Quilt::Testing::segmentPath(w.rows);
    }
    ZelQuilt::removeSegments(settings.directory, settings.prefix);
  }
};

void patch(std::span<unsigned char> bytes, std::uint8_t const* data, std::size_t size, std::size_t at, bool seal) {
  for (; at + 3 <= size; at += 3) {
    std::size_t off = std::size_t(data[at]) << 8 | data[at + 1];
    if (off < bytes.size()) bytes[off] ^= data[at + 2];
  }
  if (seal) Quilt::Testing::sealHeader(bytes);
}

void use(Owner& r) {
  for (std::uint32_t i = 0; i < 14; ++i) (void)r.rows.find(Key{i, 1});
  r.onRows();
  r.rows.handleChanges();
  (void)r.rows.waitForChange(std::chrono::nanoseconds(0));
}

// Runs one operation; the table's errors are what the fuzzing looks for past, not at.
template <class F>
void attempt(F&& f) {
  try {
    f();
  } catch (Pavo::Exception const&) {
  }
}

// The program's operations: an opcode byte (its low bits the operation, the high bits widen the
// key) and an argument byte.
void run(std::span<std::uint8_t const> ops, Owner& w, Owner& r, std::function<void()> const& patchNow) {
  std::optional<Owner> extra;
  unsigned sleeps = 0;
  for (std::size_t i = 0; i + 2 <= ops.size(); i += 2) {
    std::uint8_t const op = ops[i] % 10, arg = ops[i + 1];
    // Keys of up to 13 bits: enough to fill the table, crowd one home chunk and its neighbours.
    Key const key{std::uint32_t(ops[i] / 10 % 32) << 8 | arg, 1};
    switch (op) {
      case 0:
        attempt([&] { w.rows.safeWrite(Row{key, {arg, std::uint32_t(i), 0, 0, 0, arg}}); });
        break;
      case 1:
        attempt([&] {
          Row removed;
          w.rows.safeRemove(key, &removed);
        });
        break;
      case 2:
        (void)r.rows.find(key);
        break;
      case 3:
        r.rows.handleChanges(arg == 0 ? SIZE_MAX : arg);
        break;
      case 4:
        // A wait with nothing to deliver sleeps on the wake-up word; a few per input at most.
        if (sleeps < 4 && arg % 2) {
          ++sleeps;
          (void)r.rows.waitForChange(std::chrono::microseconds(50 + arg));
        } else {
          (void)r.rows.waitForChange(std::chrono::nanoseconds(0));
        }
        break;
      case 5:
        r.onRows();
        break;
      case 6:
        // A binding made while the segment is mapped here already, or let go.
        if (extra)
          extra.reset();
        else
          attempt([&] { extra.emplace(); });
        break;
      case 7:
        patchNow();
        break;
      case 8:
        attempt([&] {
          Row* staged = w.rows.directIs(key);
          staged->words[0] += arg;
          w.rows.directCommit(staged);
        });
        break;
      case 9:
        w.rows.handleChanges();
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static Setup setup;
  std::vector<unsigned char> bytes = setup.sound;
  std::size_t at = 0;
  std::uint8_t const flags = size >= 1 ? data[0] : 0;
  bool const seal = flags & 2, underReader = flags & 4, program = flags & 8;
  if (size >= 3 && (flags & 1)) {
    bytes.resize((std::size_t(data[1]) << 8 | data[2]) * 2);
    at = 3;
  } else if (size >= 1) {
    at = 1;
  }
  std::span<std::uint8_t const> ops;
  if (program && at < size) {
    std::size_t n = std::min<std::size_t>(2 * std::size_t(data[at]), size - at - 1);
    ops = {data + at + 1, n};
    at += 1 + n;
  }
  if (!underReader) patch(bytes, data, size, at, seal);
  unlink(setup.path.c_str());
  int fd = open(setup.path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) abort();
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) abort();
  close(fd);
  try {
    Owner r;
    if (program) {
      Owner w;
      bool patched = !underReader;
      auto patchNow = [&] {
        if (!patched) patch(Quilt::Testing::tableBytes(r.rows), data, size, at, seal);
        patched = true;
      };
      run(ops, w, r, patchNow);
      patchNow();
      use(r);
    } else {
      if (underReader) {
        use(r);
        patch(Quilt::Testing::tableBytes(r.rows), data, size, at, seal);
      }
      use(r);
      // Then as the next writer would: take over, write, remove.
      try {
        r.rows.safeWrite(Row{Key{20, 1}, {1, 2, 3, 4, 5, 6}});
        Row removed;
        r.rows.safeRemove(Key{1, 1}, &removed);
        r.rows.handleChanges();
      } catch (Pavo::CorruptionDetectedException const&) {
      } catch (Pavo::TableFullException const&) {
      }
    }
  } catch (Pavo::Exception const&) {
  }
  // Nothing of one input outlives it, tables made anew by a rebuild included.
  ZelQuilt::removeSegments(setup.settings.directory, setup.settings.prefix);
  return 0;
}
