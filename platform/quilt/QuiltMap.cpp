#include "detail/Segment.h"

#include <quilt/Mount.h>
#include <quilt/QuiltMap.h>
#include <quilt/QuiltTesting.h>
#include <zel/Trace.h>

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace Quilt::Detail {

namespace {

constexpr std::uint32_t localCapacity = 100;
constexpr std::uint32_t localRingSize = 256;

[[noreturn]] void systemError(std::string const& what, int err) {
  throw Pavo::SystemException(Zel::String8(what + ": " + std::strerror(err)));
}

// ASCII only, whatever the process's locale: every process must map a name to the same file.
bool plainChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string escape(std::string_view part) {
  static char const hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : part) {
    if (plainChar(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::atomic<std::uint64_t> originCounter{0};

// What tells this process's bindings from every other binding of a table. Not the process id: two
// processes in different pid namespaces share one. Drawn at random once per process (again in a
// forked child, which would otherwise repeat its parent's numbers).
std::atomic<std::uint64_t> originBase{0};

std::uint64_t processUnique() {
  std::uint64_t base = originBase.load(std::memory_order_acquire);
  if (base == 0) {
    static bool const forkHandler = [] {
      pthread_atfork(nullptr, nullptr, [] { originBase.store(0, std::memory_order_relaxed); });
      return true;
    }();
    (void)forkHandler;
    std::random_device rd;
    std::uint64_t fresh = (std::uint64_t(rd()) << 32 | rd()) ^ std::uint64_t(getpid());
    if (fresh == 0) fresh = 1;
    if (!originBase.compare_exchange_strong(base, fresh, std::memory_order_acq_rel)) return base;
    base = fresh;
  }
  return base;
}

std::uint64_t newOrigin() {
  // Never 0: that origin marks a write replayed by a writer taking over.
  for (;;)
    if (std::uint64_t o = processUnique() + originCounter.fetch_add(1, std::memory_order_relaxed) + 1) return o;
}

std::string hex64(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

struct Registry {
  std::mutex mutex;
  bool isMounted = false;
  ZelQuilt::MountSettings settings;
  int dirFd = -1;
  std::vector<QuiltMap*> bindings;
  std::map<std::string, std::weak_ptr<Segment>> segments;

  static Registry& get() {
    static Registry* const r = [] {
      auto* reg = new Registry;  // bindings in static objects may outlive any order
      // A forked child starts with no bindings and no segments of its own: what it inherited
      // belongs to its parent (and a lock held across fork would never be released).
      pthread_atfork([] { get().mutex.lock(); }, [] { get().mutex.unlock(); },
                     [] {
                       Registry& c = get();
                       c.bindings.clear();
                       c.segments.clear();
                       c.mutex.unlock();
                     });
      return reg;
    }();
    return *r;
  }

  // The segment the binding's names give now. Called with the mutex held.
  std::shared_ptr<Segment> segmentFor(QuiltMap const& m);
  std::shared_ptr<Segment> local(QuiltMap const& m);
  static std::shared_ptr<Segment> made(QuiltMap const& m, std::string display, Zel::String8 const& facility) {
    auto s = std::make_shared<Segment>();
    s->display = std::move(display);
    s->trace = std::make_unique<Zel::TraceHandle>(facility);
    s->hash = m.type_.hash;
    s->wantedKeySize = m.type_.keySize;
    s->wantedRowSize = m.type_.rowSize;
    return s;
  }
  std::shared_ptr<Segment> open(QuiltMap const& m, std::string const& file, std::string const& display);
  std::shared_ptr<Segment> create(QuiltMap const& m, std::string const& file, std::string const& display,
                                  bool replace);
  std::uint32_t capacityOf(Zel::String8 const& table) const {
    auto it = settings.tableCapacity.find(table.string());
    return it == settings.tableCapacity.end() ? settings.capacity : it->second;
  }
  std::uint32_t ringOf(std::uint32_t capacity) const {
    return settings.changeRecord ? settings.changeRecord : defaultRingSize(capacity);
  }
  void moveAll();
};

std::shared_ptr<Segment> Registry::local(QuiltMap const& m) {
  std::string name = (m.entity_ ? m.entity_->name().string() : std::string()) + "/" + m.tableName_.string();
  std::string key = "L:" + name;
  if (auto s = segments[key].lock(); s && !s->replaced.load()) {
    if (s->g.keySize != m.type_.keySize || s->g.rowSize != m.type_.rowSize)
      throw Pavo::AssertException(Zel::String8(s->display + " is bound with other key or row sizes"));
    return s;
  }
  // A local table's debug output goes to a facility of its own.
  auto s = made(m, "local quilt table '" + name + "'", Zel::String8("QuiltTemp-" + m.tableName_.string()));
  Geometry g = Geometry::make(m.type_.keySize, m.type_.rowSize, localCapacity, localRingSize);
  s->heap.reset(new std::uint64_t[g.fileSize / 8]());
  s->base = reinterpret_cast<unsigned char*>(s->heap.get());
  s->mapSize = g.fileSize;
  s->initialise(g);
  segments[key] = s;
  return s;
}

std::shared_ptr<Segment> Registry::segmentFor(QuiltMap const& m) {
  if (!isMounted) return local(m);
  std::string file = ZelQuilt::segmentFileName(settings, m.pathNames(), m.tableName_);
  std::string display = "quilt table '" + settings.name.string();
  for (auto const& n : m.pathNames()) {
    display += '/';
    display += n;
  }
  display += '/';
  display += m.tableName_.string();
  display += '\'';
  std::string key = std::string("S:").append(settings.directory).append("/").append(file);
  if (auto s = segments[key].lock(); s && !s->replaced.load() && !(s->valid && s->retired())) {
    struct stat st;
    if (fstatat(dirFd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == s->ino && st.st_dev == s->dev)
      return s;
  }
  auto s = open(m, file, display);
  segments[key] = s;
  return s;
}

std::shared_ptr<Segment> Registry::open(QuiltMap const& m, std::string const& file, std::string const& display) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = openat(dirFd, file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
      if (auto s = create(m, file, display, false)) return s;
      continue;  // another process made it first
    }
    if (fd < 0) systemError(std::string("cannot open ").append(display).append(" in ").append(settings.directory), errno);
    auto s = made(m, display, Zel::String8("Quilt"));
    s->fileName = file;
    s->fd = fd;
    s->dirFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    struct stat st;
    if (fstat(fd, &st) != 0) systemError("cannot stat " + display, errno);
    s->dev = st.st_dev;
    s->ino = st.st_ino;
    std::size_t size = static_cast<std::size_t>(st.st_size);
    if (!S_ISREG(st.st_mode)) {
      s->invalidWhy = display + ": not a regular file";
      return s;
    }
    std::string why;
    if (size >= 4096) {
      // The header is read before anything is mapped: a file that is no table, however large, costs
      // no memory (its pages are filled in only for a table that this binding can use).
      static_assert(Off::checksum + 4 <= 64, "checkHeader reads the first 64 bytes only");
      alignas(8) unsigned char head[64];
      Geometry pre;
      if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
        s->invalidWhy = display + ": its header cannot be read";
        return s;
      }
      if (!checkHeader(head, size, &pre, &why)) {
        s->invalidWhy = std::string(display).append(": ").append(why);
        return s;
      }
      int populate = pre.keySize == m.type_.keySize && pre.rowSize == m.type_.rowSize ? MAP_POPULATE : 0;
      void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | populate, fd, 0);
      if (p == MAP_FAILED) systemError("cannot map " + display, errno);
      s->base = static_cast<unsigned char*>(p);
      s->mapSize = size;
    }
    if (!checkHeader(s->base, s->base ? size : std::min<std::size_t>(size, 4095), &s->g, &why)) {
      s->invalidWhy = std::string(display).append(": ").append(why);
      return s;
    }
    if (s->g.keySize != m.type_.keySize || s->g.rowSize != m.type_.rowSize) {
      s->invalidWhy = display + ": holds " + std::to_string(s->g.rowSize) + "-byte rows under " +
                      std::to_string(s->g.keySize) + "-byte keys where " + std::to_string(m.type_.rowSize) + " and " +
                      std::to_string(m.type_.keySize) + " are expected";
      s->g = Geometry();
      s->sizeMismatch = true;
      return s;
    }
    copyOut(s->immutable, s->base, Off::immutableEnd);
    s->valid = true;
    return s;
  }
  throw Pavo::SystemException(Zel::String8("cannot open " + display + ": it keeps being replaced"));
}

std::shared_ptr<Segment> Registry::create(QuiltMap const& m, std::string const& file, std::string const& display,
                                          bool replace) {
  std::uint32_t capacity = capacityOf(m.tableName_);
  Geometry g = Geometry::make(m.type_.keySize, m.type_.rowSize, capacity, ringOf(capacity));
  std::string temp = file + "~" + hex64(newOrigin());
  int fd = openat(dirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) systemError("cannot create " + display + " in " + settings.directory, errno);
  auto s = made(m, display, Zel::String8("Quilt"));
  s->fileName = file;
  s->fd = fd;
  s->dirFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  auto drop = [&](std::string const& what, int err) {
    unlinkat(dirFd, temp.c_str(), 0);
    systemError(what, err);
  };
  // Reserve every page now: a directory too small fails here, not with SIGBUS on some later write.
  if (int err = posix_fallocate(fd, 0, static_cast<off_t>(g.fileSize)))
    drop("cannot reserve " + std::to_string(g.fileSize) + " bytes for " + display + " in " + settings.directory, err);
  void* p = mmap(nullptr, g.fileSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) drop("cannot map " + display, errno);
  s->base = static_cast<unsigned char*>(p);
  s->mapSize = g.fileSize;
  s->initialise(g);
  if (replace) {
    // The new table is ours before anyone can see it.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    if (fcntl(fd, F_SETLK, &fl) != 0) drop("cannot lock " + display, errno);
    s->writer = true;
    st32(s->base + Off::writerPid, static_cast<std::uint32_t>(getpid()));
    if (renameat(dirFd, temp.c_str(), dirFd, file.c_str()) != 0) drop("cannot replace " + display, errno);
  } else {
    if (linkat(dirFd, temp.c_str(), dirFd, file.c_str(), 0) != 0) {
      int err = errno;
      unlinkat(dirFd, temp.c_str(), 0);
      if (err == EEXIST) return nullptr;
      systemError("cannot create " + display, err);
    }
    unlinkat(dirFd, temp.c_str(), 0);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) systemError("cannot stat " + display, errno);
  s->dev = st.st_dev;
  s->ino = st.st_ino;
  return s;
}

void Registry::moveAll() {
  std::vector<std::pair<QuiltMap*, std::shared_ptr<bool>>> all;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (QuiltMap* b : bindings) all.emplace_back(b, b->alive_);
  }
  for (auto& [b, alive] : all) {
    if (!*alive) continue;
    b->rebindNow();
    if (*alive && b->wholePending_) {
      b->wholePending_ = false;
      if (b->wholeTable_) b->wholeTable_(b->context_);
    }
  }
}

}  // namespace Quilt::Detail

namespace Quilt {

using Detail::Registry;

QuiltMap::QuiltMap(RowType const& type)
    : type_(type),
      defaultRow_(type.rowSize / 4),
      changes_(std::make_unique<Detail::ChangeQueue>()),
      origin_(Detail::newOrigin()),
      alive_(std::make_shared<bool>(true)) {
  Detail::Geometry::make(type.keySize, type.rowSize, 100, 256);  // checks the sizes
  std::memcpy(defaultRow_.data(), type.defaultRow, type.rowSize);
  type_.defaultRow = defaultRow_.data();
}

QuiltMap::~QuiltMap() {
  *alive_ = false;
  if (!tableName_.empty()) {
    Registry& r = Registry::get();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::erase(r.bindings, this);
  }
}

std::vector<std::string> QuiltMap::pathNames() const {
  std::vector<std::string> names = ancestors_;
  if (entity_ && !entity_->name().empty()) names.push_back(entity_->name().string());
  return names;
}

void QuiltMap::bind(Zel::String8 const& tableName, Zel::Entity const* entity, void* context, PerKeyHandler perKey,
                    WholeTableHandler wholeTable) {
  if (!tableName_.empty()) throw Pavo::AssertException(Zel::String8("QuiltMap: table " + tableName_.string() + " bound twice"));
  if (tableName.empty()) throw Pavo::InvalidNameException("an empty table name cannot name a quilt table");
  if (Detail::escape(tableName.view()).size() > 200)
    throw Pavo::InvalidNameException(Zel::String8("table name too long for a quilt table: " + tableName.string()));
  Registry& r = Registry::get();
  std::lock_guard<std::mutex> lock(r.mutex);
  tableName_ = tableName;
  entity_ = entity;
  context_ = context;
  perKey_ = perKey;
  wholeTable_ = wholeTable;
  if (entity) {
    for (Zel::Entity const* p = entity->parent(); p; p = p->parent())
      if (!p->name().empty()) ancestors_.insert(ancestors_.begin(), p->name().string());
  }
  try {
    seg_ = r.segmentFor(*this);
  } catch (...) {
    tableName_ = Zel::String8();
    throw;
  }
  r.bindings.push_back(this);
  changes_->restart(seg_->valid ? seg_->head() : 0);
  if (!seg_->valid) report_ = seg_->invalidWhy;
  else if (!seg_->local()) {
    // Mapped earlier by another binding of the process: its header must still be the one mapped.
    try {
      seg_->checkHeader();
    } catch (Pavo::CorruptionDetectedException const& e) {
      report_ = e.msg();
      seg_->report();
    }
  }
}

void QuiltMap::handleParent(Zel::Entity const* parent) {
  std::vector<std::string> names;
  for (Zel::Entity const* p = parent; p; p = p->parent())
    if (!p->name().empty()) names.insert(names.begin(), p->name().string());
  if (names == ancestors_) return;
  ancestors_ = std::move(names);
  if (tableName_.empty() || !ZelQuilt::mounted()) return;
  auto alive = alive_;
  rebindNow();
  if (*alive && wholePending_) {
    wholePending_ = false;
    if (wholeTable_) wholeTable_(context_);
  }
}

void QuiltMap::rebindNow() {
  Registry& r = Registry::get();
  std::shared_ptr<Detail::Segment> s;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    s = r.segmentFor(*this);
  }
  if (s != seg_) switchTo(std::move(s));
}

void QuiltMap::switchTo(std::shared_ptr<Detail::Segment> seg) {
  seg_ = std::move(seg);
  changes_->restart(seg_->valid ? seg_->head() : 0);  // taken before the whole-table handler re-reads
  wholePending_ = true;
  report_.clear();
  direct_ = false;
  if (!seg_->valid) report_ = seg_->invalidWhy;
  ZEL_TRACE(*seg_->trace, 3, "Quilt", "switchTo", "now serving " << seg_->display);
}

bool QuiltMap::shared() const noexcept { return seg_ && !seg_->local(); }

std::uint32_t QuiltMap::rowCount() const noexcept {
  return seg_ && seg_->valid && report_.empty() ? seg_->rowCount() : 0;
}

std::uint32_t QuiltMap::capacity() const noexcept { return seg_ && seg_->valid ? seg_->g.capacity : 0; }

std::uint32_t QuiltMap::hashOf(void const* key) const { return Detail::mixHash(type_.hash(key)); }

bool QuiltMap::rawFind(void const* key, void* rowOut) const {
  if (!seg_) throw Pavo::AssertException("QuiltMap: table not bound");
  if (!seg_->valid) throw Pavo::CorruptionDetectedException(Zel::String8(seg_->invalidWhy));
  return seg_->find(key, hashOf(key), rowOut);
}

bool QuiltMap::find(void const* key, void* rowOut) const {
  // Its queue of changes is the binding's own bookkeeping, as a report is.
  const_cast<QuiltMap*>(this)->keepChangesWhileRereading();
  if (report_.empty()) {
    try {
      if (rawFind(key, rowOut)) return true;
    } catch (Pavo::CorruptionDetectedException const& e) {
      // A report changes only the binding's own bookkeeping: the binding is logically mutable.
      const_cast<QuiltMap*>(this)->corruptionDetected(e.msg());
    }
  }
  std::memcpy(rowOut, defaultRow_.data(), type_.rowSize);
  return false;
}

void QuiltMap::writer() {
  if (!seg_) throw Pavo::AssertException("QuiltMap: table not bound");
  if ((++writes_ & 63) == 0 && !seg_->local() && seg_->writer.load(std::memory_order_acquire)) {
    // The writer too follows its table's file to a table made anew in its place (checkSegment),
    // so that it goes on writing where its readers read.
    auto const now = std::chrono::steady_clock::now();
    if (now >= nextLook_) {
      nextLook_ = now + lookInterval;
      if (seg_->superseded()) rebindNow();
    }
  }
  for (int attempt = 0;; ++attempt) {
    Detail::Segment& s = *seg_;
    if (s.local() || s.writer.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(s.writerMutex);
    if (s.writer.load()) return;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    if (fcntl(s.fd, F_SETLK, &fl) != 0) {
      if (errno != EACCES && errno != EAGAIN) Detail::systemError("cannot lock " + s.display, errno);
      struct flock who{};
      who.l_type = F_WRLCK;
      who.l_whence = SEEK_SET;
      who.l_len = 1;
      fcntl(s.fd, F_GETLK, &who);
      writeRefused_ = true;
      throw Pavo::WriterExistsException(Zel::String8(
          s.display + " already has a writer: process " + std::to_string(who.l_type == F_UNLCK ? 0 : who.l_pid)));
    }
    // Locked; but the file may have been replaced before we got there.
    struct stat st;
    bool current = fstatat(s.dirFd, s.fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == s.ino &&
                   st.st_dev == s.dev && !(s.valid && s.retired());
    if (!current) {
      fl.l_type = F_UNLCK;
      fcntl(s.fd, F_SETLK, &fl);
      lock.unlock();
      // Writing on would write a table that nobody reads any more.
      if (attempt >= 4) throw Pavo::SystemException(Zel::String8("cannot write " + s.display + ": it keeps being replaced"));
      rebindNow();
      continue;
    }
    Registry& r = Registry::get();
    std::uint32_t wanted;
    {
      std::lock_guard<std::mutex> rl(r.mutex);
      wanted = r.capacityOf(tableName_);
    }
    if (s.sizeMismatch || (s.valid && s.g.capacity != wanted)) {
      // Rows of another size, or the mount asks for another capacity: the table is switched, not
      // corrupt.
      lock.unlock();
      rebuild();
      return;
    }
    if (!s.valid) throw Pavo::CorruptionDetectedException(Zel::String8(s.invalidWhy));
    // Still under the mutex: another thread's binding on this table must not take over alongside.
    s.recover();
    ZEL_TRACE(*s.trace, 5, "Quilt", "writer", "process " << getpid() << " writes " << s.display);
    s.writer.store(true, std::memory_order_release);
    return;
  }
}

void QuiltMap::rebuild() {
  Registry& r = Registry::get();
  std::shared_ptr<Detail::Segment> fresh;
  std::shared_ptr<Detail::Segment> old = seg_;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (old->local()) {
      std::string key = "L:" + (entity_ ? entity_->name().string() : std::string()) + "/" + tableName_.string();
      old->replaced = true;
      r.segments.erase(key);
      fresh = r.local(*this);
    } else {
      fresh = r.create(*this, old->fileName, old->display, true);
      r.segments["S:" + r.settings.directory + "/" + old->fileName] = fresh;
      old->replaced = true;
    }
  }
  if (old->valid) old->retire();
  ZEL_TRACE(*fresh->trace, 3, "Quilt", "rebuild", "rebuilt " << fresh->display);
  switchTo(std::move(fresh));
}

void QuiltMap::corruptionDetected(std::string const& msg) {
  ZEL_TRACE(*seg_->trace, 1, "Quilt", "corruptionDetected", msg);
  if (writePath_) {
    writePath_ = false;
    // The rows are lost either way; a fresh table lets the writer publish them again.
    rebuild();
    throw Pavo::CorruptionDetectedException(Zel::String8(msg));
  }
  if (report_.empty()) {
    report_ = msg;
    if (seg_ && seg_->valid) seg_->report();
  }
}

void QuiltMap::reportWriteCorruption(char const* where, Pavo::CorruptionDetectedException const& e) {
  writePath_ = true;
  corruptionDetected(e.msg());
  writePath_ = false;
  throw Pavo::AssertException(where);
}

void QuiltMap::rawWrite(void const* row) {
  writer();
  seg_->put(row, hashOf(row), origin_);
}

bool QuiltMap::rawRemove(void const* key, void* removedOut) {
  writer();
  return seg_->remove(key, hashOf(key), removedOut, origin_);
}

void QuiltMap::safeWrite(void const* row) {
  try {
    if (!report_.empty()) {
      writer();
      rebuild();
    }
    rawWrite(row);
  } catch (Pavo::CorruptionDetectedException const& e) {
    reportWriteCorruption("QuiltMap::safeWrite() in no man's land", e);
  }
}

bool QuiltMap::safeRemove(void const* key, void* removedOut) {
  try {
    if (!report_.empty()) {
      writer();
      rebuild();
    }
    return rawRemove(key, removedOut);
  } catch (Pavo::CorruptionDetectedException const& e) {
    reportWriteCorruption("QuiltMap::safeRemove() in no man's land", e);
  }
}

void* QuiltMap::directIs(void const* key) {
  staging_.assign(type_.rowSize / 4, 0);
  if (!find(key, staging_.data())) std::memcpy(staging_.data(), key, type_.keySize);
  direct_ = true;
  return staging_.data();
}

void QuiltMap::directCommit(void const* row) {
  if (!direct_)
    throw Pavo::AssertException(
        "QuiltWriter::directCommit() not in direct mode! Make sure the DirectIs/Commit are properly paired!");
  direct_ = false;
  std::vector<std::uint32_t> copy(type_.rowSize / 4);
  std::memcpy(copy.data(), row, type_.rowSize);
  try {
    if (!report_.empty()) {
      writer();
      rebuild();
    }
    rawWrite(copy.data());
  } catch (Pavo::CorruptionDetectedException const& e) {
    reportWriteCorruption("QuiltMap::directCommit() in no man's land", e);
  }
}

void QuiltMap::checkSegment() {
  Detail::Segment& s = *seg_;
  if (s.replaced.load()) {
    rebindNow();
    return;
  }
  if (s.local()) return;
  if (s.valid && report_.empty()) {
    try {
      s.checkHeader();
    } catch (Pavo::CorruptionDetectedException const& e) {
      corruptionDetected(e.msg());
    }
  }
  if (s.valid && s.retired()) {
    rebindNow();
    return;
  }
  // Broken here, or not looked at for a while: has a new table been put in its place? A table is
  // left without being retired when its writer died between putting a new one in place and
  // retiring the old, or when its file was removed and the next writer made it anew.
  auto const now = std::chrono::steady_clock::now();
  if (!report_.empty() || !s.valid || now >= nextLook_) {
    nextLook_ = now + lookInterval;
    if (s.superseded()) rebindNow();
  }
  if (writeRefused_) retryWriter();
}

void QuiltMap::retryWriter() {
  try {
    writer();
  } catch (Pavo::WriterExistsException const&) {
    return;  // still another process's
  } catch (Pavo::Exception const&) {
    // Something else stands in the way now: the owner meets it on its own writes.
  }
  writeRefused_ = false;
  wholePending_ = true;
}

void QuiltMap::keepChanges() {
  if (!seg_ || !seg_->valid || !report_.empty()) return;
  try {
    if (!changes_->pull(*seg_, origin_)) {
      changes_->restart(seg_->head());  // before the re-read
      wholePending_ = true;
    }
  } catch (Pavo::CorruptionDetectedException const& e) {
    corruptionDetected(e.msg());
  }
}

void QuiltMap::keepChangesWhileRereading() {
  if (rereading_ && seg_ && ++looks_ >= Detail::ChangeQueue::interval(*seg_)) {
    looks_ = 0;
    keepChanges();
  }
}

std::size_t QuiltMap::handleChanges(std::size_t max) {
  if (!seg_) return 0;
  auto alive = alive_;
  std::size_t calls = 0;
  checkSegment();
  keepChanges();
  auto whole = [&] {
    wholePending_ = false;
    ++calls;
    looks_ = 0;
    rereading_ = true;
    try {
      if (wholeTable_) wholeTable_(context_);
    } catch (...) {
      if (*alive) rereading_ = false;
      throw;
    }
    if (*alive) rereading_ = false;
  };
  if (wholePending_) {
    whole();
    if (!*alive) return calls;
  }
  if (!report_.empty() || !seg_->valid) return calls;
  std::shared_ptr<Detail::Segment> seg = seg_;
  std::uint32_t key[Detail::maxKeySize / 4];
  try {
    // What is queued now is this call's to deliver; what is copied meanwhile waits for the next.
    std::size_t left = changes_->size();
    std::uint32_t const interval = Detail::ChangeQueue::interval(*seg);
    std::uint32_t sinceCopy = 0;
    while (left > 0 && calls < max && changes_->pop(key)) {
      --left;
      ++calls;
      if (perKey_) perKey_(context_, key);
      if (!*alive || seg_ != seg) return calls;
      if (++sinceCopy == interval) {
        sinceCopy = 0;
        // A writer faster than the handlers for a while loses this binding nothing.
        keepChanges();
        if (wholePending_) {
          whole();
          return calls;
        }
      }
    }
  } catch (Pavo::CorruptionDetectedException const& e) {
    corruptionDetected(e.msg());
  }
  return calls;
}

bool QuiltMap::waitForChange(std::chrono::nanoseconds timeout) {
  if (!seg_) return false;
  auto const deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    checkSegment();
    // Our own changes are not ours to deliver: they are never queued.
    keepChanges();
    if (wholePending_ || !changes_->empty()) return true;
    bool usable = seg_->valid && report_.empty();
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) return false;
    if (usable) {
      // Woken at least every lookInterval, so that a table replaced without being retired is found.
      seg_->waitChange(changes_->next(), std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::min<std::chrono::nanoseconds>(left, seg_->local() ? left : lookInterval))
                                             .count());
    } else {
      // No usable table to sleep on: look again for its replacement now and then.
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(10)));
    }
  }
}

QuiltMap::RawCursor::RawCursor(QuiltMap const& map) : map_(&map), seg_(map.seg_), row_(map.type_.rowSize / 4) {}
QuiltMap::RawCursor::~RawCursor() = default;
QuiltMap::RawCursor::RawCursor(RawCursor&&) noexcept = default;

bool QuiltMap::RawCursor::from(std::uint64_t slot) {
  pos_ = -1;
  const_cast<QuiltMap*>(map_)->keepChangesWhileRereading();
  if (!seg_ || !map_->report_.empty() || map_->seg_ != seg_) return false;
  try {
    if (!seg_->valid) throw Pavo::CorruptionDetectedException(Zel::String8(seg_->invalidWhy));
    pos_ = seg_->nextRow(slot, row_.data());
  } catch (Pavo::CorruptionDetectedException const& e) {
    const_cast<QuiltMap*>(map_)->corruptionDetected(e.msg());
    pos_ = -1;
  }
  return pos_ >= 0;
}

bool QuiltMap::RawCursor::first() {
  seg_ = map_->seg_;
  return from(0);
}

bool QuiltMap::RawCursor::next() { return pos_ >= 0 && from(static_cast<std::uint64_t>(pos_) + 1); }

struct TestingAccess {
  static Detail::Segment* seg(QuiltMap const& m) { return m.seg_.get(); }
};

}  // namespace Quilt

namespace Quilt::Testing {

std::span<unsigned char> tableBytes(QuiltMap const& map) {
  Detail::Segment* s = TestingAccess::seg(map);
  if (!s || !s->base) return {};
  return {s->base, s->mapSize};
}

std::int64_t rowOffset(QuiltMap const& map, void const* key) {
  Detail::Segment* s = TestingAccess::seg(map);
  if (!s || !s->valid) return -1;
  std::int64_t freeSlot;
  std::int64_t at = s->locate(key, Detail::mixHash(map.rowType().hash(key)), &freeSlot);
  if (at < 0) return -1;
  return (s->slot(static_cast<std::uint64_t>(at)) + 12) - s->base;
}

std::string segmentFileName(QuiltMap const& map) {
  Detail::Segment* s = TestingAccess::seg(map);
  return s ? s->fileName : std::string();
}

}  // namespace Quilt::Testing

namespace ZelQuilt {

using Quilt::Detail::Registry;

std::string segmentFileName(MountSettings const& settings, std::vector<std::string> const& entityPath,
                            Zel::String8 const& tableName) {
  std::string out = settings.prefix + Quilt::Detail::escape(settings.name.view());
  for (auto const& n : entityPath) {
    out += '.';
    out += Quilt::Detail::escape(n);
  }
  if (tableName.empty()) throw Pavo::InvalidNameException("an empty table name cannot name a quilt table");
  out += '.';
  out += Quilt::Detail::escape(tableName.view());
  // Room for the temporary name a new segment is made under.
  if (out.size() > 200)
    throw Pavo::InvalidNameException(Zel::String8("names too long for a quilt table: " + out.substr(0, 64) + "..."));
  return out;
}

void mountIs(MountSettings const& settings) {
  if (settings.prefix.empty() || settings.prefix.size() > 64)
    throw Pavo::InvalidNameException(Zel::String8("quilt mount prefix must hold 1 to 64 characters: " + settings.prefix));
  for (unsigned char c : settings.prefix)
    if (!Quilt::Detail::plainChar(c))
      throw Pavo::InvalidNameException(Zel::String8("quilt mount prefix may hold only A-Z a-z 0-9 _ -: " + settings.prefix));
  if (settings.name.empty()) throw Pavo::InvalidNameException("a quilt mount needs a name");
  segmentFileName(settings, {}, "x");
  // Capacities and the change record's size are refused now, not at every table's first use.
  auto ring = [&](std::uint32_t capacity) {
    return settings.changeRecord ? settings.changeRecord : Quilt::Detail::defaultRingSize(capacity);
  };
  Quilt::Detail::Geometry::make(4, 4, settings.capacity, ring(settings.capacity));
  for (auto const& [table, capacity] : settings.tableCapacity) Quilt::Detail::Geometry::make(4, 4, capacity, ring(capacity));
  int fd = open(settings.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Quilt::Detail::systemError("cannot open the quilt tables' directory " + settings.directory, errno);
  Registry& r = Registry::get();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.dirFd >= 0) close(r.dirFd);  // segments keep their own descriptors
    r.dirFd = fd;
    r.settings = settings;
    r.isMounted = true;
  }
  r.moveAll();
}

void mountDel() {
  Registry& r = Registry::get();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.isMounted) return;
    r.isMounted = false;
  }
  r.moveAll();
}

bool mounted() {
  Registry& r = Registry::get();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.isMounted;
}

std::size_t removeSegments(std::string const& directory, std::string const& prefix) {
  if (prefix.empty()) return 0;  // never everything
  DIR* d = opendir(directory.c_str());
  if (!d) return 0;
  std::size_t n = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0 && unlinkat(dirfd(d), name.c_str(), 0) == 0) ++n;
  }
  closedir(d);
  return n;
}

}  // namespace ZelQuilt

namespace ZelQuilt {
std::uint32_t hashBytes(void const* data, std::size_t size) noexcept {
  auto const* p = static_cast<unsigned char const*>(data);
  std::uint32_t h = 2166136261u;  // FNV-1a; the table mixes it further
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}
}  // namespace ZelQuilt
