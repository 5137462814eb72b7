// Maps arbitrary bytes as a table segment and uses it as a reader and then as a writer would: no
// input may crash, hang or trip a sanitizer. The input patches a small sound table (a list of
// offset, byte pairs), or, when its first byte is odd, first cuts or extends it to a size of its
// own, so that mutations reach past the header checks into slots, counts, journal and change record.
// Bit 1 of the first byte reseals the patched header (its checksum made to fit), so that changed
// sizes and capacities meet the checks behind the checksum; bit 2 patches the table after a reader
// mapped it, as another process damaging it under the reader would.
#include <quilt/QuiltTesting.h>
#include <quilt/ZelQuilt.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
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

struct Setup {
  ZelQuilt::MountSettings settings;
  std::string path;
  std::vector<unsigned char> sound;

  Setup() {
    char dir[] = "/dev/shm/quilt-fuzz-XXXXXX";
    if (!mkdtemp(dir)) abort();
    static std::string made = dir;
    atexit([] {
      ZelQuilt::removeSegments(made, "fz-");
      rmdir((made + "/tolva").c_str());  // the service's directory in it
      rmdir(made.c_str());
    });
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
  }
};

}  // namespace

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static Setup setup;
  std::vector<unsigned char> bytes = setup.sound;
  std::size_t at = 0;
  std::uint8_t const flags = size >= 1 ? data[0] : 0;
  bool const seal = flags & 2, underReader = flags & 4;
  if (size >= 3 && (flags & 1)) {
    bytes.resize((std::size_t(data[1]) << 8 | data[2]) * 2);
    at = 3;
  } else if (size >= 1) {
    at = 1;
  }
  if (!underReader) patch(bytes, data, size, at, seal);
  unlink(setup.path.c_str());
  int fd = open(setup.path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) abort();
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) abort();
  close(fd);
  try {
    Owner r;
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
  } catch (Pavo::Exception const&) {
  }
  return 0;
}
