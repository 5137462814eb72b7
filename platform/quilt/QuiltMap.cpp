#include "detail/Segment.h"

#include <quilt/Mount.h>
#include <quilt/QuiltMap.h>
#include <quilt/QuiltTesting.h>
#include <zel/Trace.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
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

// Whom the entries of the service's directory must belong to.
struct Access {
  uid_t user = 0;  // the effective user
  bool grouped = false;
  gid_t group = 0;
};

enum class Entry { directory, segment, lock };

// Why an entry of the service's directory must not be used, or "" when it may be.
std::string refusal(struct stat const& st, Entry kind, Access const& a) {
  mode_t const type = st.st_mode & S_IFMT;
  if (type == S_IFLNK) return "it is a symbolic link";
  if (kind == Entry::directory && type != S_IFDIR) return "it is not a directory";
  if (kind != Entry::directory && type == S_IFDIR) return "it is a directory, not a file";
  if (kind != Entry::directory && type != S_IFREG) return "it is not a regular file";
  if (st.st_uid != a.user && !(a.grouped && st.st_uid == 0))
    return "it belongs to user " + std::to_string(st.st_uid) + ", not to this process's user " +
           std::to_string(a.user) + (a.grouped ? " or root" : "");
  if (st.st_mode & S_IWOTH) return "other users may write it";
  if (kind == Entry::lock) {
    // Whoever can open it can lock it, and so block the writer.
    if (st.st_mode & 077) return "users other than its owner may open it";
    return "";
  }
  if (a.grouped && st.st_gid != a.group)
    return "its group is " + std::to_string(st.st_gid) + ", not the mount's group " + std::to_string(a.group);
  // Segments of a group mount are the group's to write (readers write to them); only the owner
  // makes entries in the directory.
  if ((st.st_mode & S_IWGRP) && (kind == Entry::directory || !a.grouped)) return "its group may write it";
  return "";
}

[[noreturn]] void refuse(std::string const& path, std::string const& why) {
  throw Pavo::SystemException(Zel::String8("quilt: refused " + path + ": " + why));
}

// Refuses the entry `name` of the directory when it is not fit to be used: the reason, from a look
// that does not follow links, after an open that failed with `err`.
void refuseFailedOpen(int dirFd, std::string const& name, std::string const& path, Entry kind, Access const& a,
                      int err) {
  struct stat st;
  if (err != ENOENT && fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    std::string why = refusal(st, kind, a);
    if (!why.empty()) refuse(path, why);
  }
}

std::string joined(std::string const& dir, std::string const& name) {
  std::string out = dir;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out != "/") out += '/';
  return out + name;
}

// The directory that holds the service's directory, and that one's name.
struct Place {
  std::string parent, leaf;
  std::string path() const { return joined(parent, leaf); }
};

Place placeOf(std::string const& directory) {
  if (!directory.empty()) return {directory, "tolva"};
  uid_t const uid = geteuid();
  struct stat st;
  if (uid == 0) {
    if (stat("/run", &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0)
      return {"/run", "tolva"};
  } else if (char const* xdg = secure_getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/' && stat(xdg, &st) == 0 &&
                                                                 S_ISDIR(st.st_mode) && st.st_uid == uid &&
                                                                 (st.st_mode & 077) == 0) {
    return {xdg, "tolva"};
  }
  // Memory-backed and sticky: nobody else can remove or replace what we make there.
  return {"/dev/shm", "tolva-" + std::to_string(uid)};
}

// Opens the service's directory (making it when `make` says so and it is missing) and checks it.
int openServiceDirectory(Place const& place, Access const& a, bool make, uid_t* owner = nullptr) {
  std::string const path = place.path();
  int parent = open(place.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) systemError("cannot open the directory of the quilt tables " + place.parent, errno);
  mode_t const mode = a.grouped ? 02750 : 0700;
  int fd = openat(parent, place.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool made = false;
  if (fd < 0 && errno == ENOENT && make) {
    if (mkdirat(parent, place.leaf.c_str(), 0700) == 0)
      made = true;
    else if (errno != EEXIST) {
      int err = errno;
      close(parent);
      systemError("cannot make the quilt tables' directory " + path, err);
    }
    fd = openat(parent, place.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    int err = errno;
    try {
      refuseFailedOpen(parent, place.leaf, path, Entry::directory, a, err);
    } catch (...) {
      close(parent);
      throw;
    }
    close(parent);
    systemError("cannot open the quilt tables' directory " + path, err);
  }
  close(parent);
  struct stat st;
  // Made here and open: given its group and mode before anything is made in it.
  if (made && ((a.grouped && fchown(fd, static_cast<uid_t>(-1), a.group) != 0) || fchmod(fd, mode) != 0)) {
    int err = errno;
    close(fd);
    systemError("cannot give the quilt tables' directory " + path + " its group and mode", err);
  }
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    systemError("cannot look at the quilt tables' directory " + path, err);
  }
  if (std::string why = refusal(st, Entry::directory, a); !why.empty()) {
    close(fd);
    refuse(path, why);
  }
  if (owner) *owner = st.st_uid;
  return fd;
}

}  // namespace

struct WriterLock {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  WriterLock() = default;
  WriterLock(WriterLock const&) = delete;
  WriterLock& operator=(WriterLock const&) = delete;
  ~WriterLock() {
    if (fd >= 0) close(fd);  // releases the lock
  }
};

struct Registry {
  std::mutex mutex;
  bool isMounted = false;
  ZelQuilt::MountSettings settings;
  int dirFd = -1;
  std::string dirPath;  // the service's directory
  uid_t dirOwner = 0;
  Access access;
  // Bumped by every mount: a writer then looks again at the capacity its table should have.
  std::atomic<std::uint64_t> generation{0};
  std::vector<QuiltMap*> bindings;
  std::map<std::string, std::weak_ptr<Segment>> segments;
  // The writer locks this process holds, by lock file. One descriptor per lock file: closing any
  // other one of the same file would release the process's lock.
  std::map<std::string, std::weak_ptr<WriterLock>> locks;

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
                       c.locks.clear();
                       c.mutex.unlock();
                     });
      return reg;
    }();
    return *r;
  }

  // The segment the binding's names give now. Called with the mutex held.
  std::shared_ptr<Segment> segmentFor(QuiltMap const& m);
  std::shared_ptr<Segment> local(QuiltMap const& m);
  static std::string localKey(QuiltMap const& m);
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
  std::shared_ptr<Segment> create(QuiltMap const& m, std::string const& file, std::string const& display, bool replace);
  // The lock of the segment's table, held by this process; raises WriterExistsException when
  // another live process holds it. Called with the mutex held.
  std::shared_ptr<WriterLock> lockFor(Segment const& s);
  std::uint32_t capacityOf(QuiltMap const& m) const {
    auto it = settings.tableCapacity.find(m.tableName_.string());
    if (it != settings.tableCapacity.end()) return it->second;
    return m.type_.keyBound ? std::min(settings.capacity, m.type_.keyBound) : settings.capacity;
  }
  std::string path(std::string const& file) const { return joined(dirPath, file); }
  std::uint32_t ringOf(std::uint32_t capacity) const {
    return settings.changeRecord ? settings.changeRecord : defaultRingSize(capacity);
  }
  void moveAll();
};

// Local tables are told apart by the pair of names: entity "a/b" with table "c" is not entity "a"
// with table "b/c".
std::string Registry::localKey(QuiltMap const& m) {
  std::string const entity = m.entity_ ? m.entity_->name().string() : std::string();
  return "L:" + std::to_string(entity.size()) + ":" + entity + "/" + m.tableName_.string();
}

std::shared_ptr<Segment> Registry::local(QuiltMap const& m) {
  std::string name = (m.entity_ ? m.entity_->name().string() : std::string()) + "/" + m.tableName_.string();
  std::string key = localKey(m);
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
  std::string key = "S:" + path(file);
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
    // Looked at before it is opened: no device or fifo is ever opened, nor a link followed.
    struct stat st;
    if (fstatat(dirFd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) systemError("cannot look at " + display + " in " + dirPath, errno);
      if (auto s = create(m, file, display, false)) return s;
      continue;  // another process made it first
    }
    if (std::string why = refusal(st, Entry::segment, access); !why.empty()) refuse(path(file), why);
    int fd = openat(dirFd, file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) {
      int err = errno;
      refuseFailedOpen(dirFd, file, path(file), Entry::segment, access, err);
      systemError("cannot open " + display + " in " + dirPath, err);
    }
    auto s = made(m, display, Zel::String8("Quilt"));
    s->fileName = file;
    s->fd = fd;
    s->dirFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (fstat(fd, &st) != 0) systemError("cannot stat " + display, errno);
    // What was opened is checked again: the look above is only to open nothing else.
    if (std::string why = refusal(st, Entry::segment, access); !why.empty()) refuse(path(file), why);
    s->dev = st.st_dev;
    s->ino = st.st_ino;
    std::size_t size = static_cast<std::size_t>(st.st_size);
    std::string why;
    if (size >= 4096) {
      // The header is read before anything is mapped: a file that is no table, however large, costs
      // no memory. Nor are pages filled in ahead: a reader maps those it reads.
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
      void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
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

std::shared_ptr<WriterLock> Registry::lockFor(Segment const& s) {
  std::string const name = s.fileName + "~lock";
  std::weak_ptr<WriterLock>& held = locks[path(name)];
  struct stat st;
  if (auto l = held.lock()) {
    // Still the table's lock file: the process holds the lock already.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == l->ino && st.st_dev == l->dev)
      return l;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) fd = openat(dirFd, name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) continue;  // removed meanwhile
    if (fd < 0) {
      int err = errno;
      refuseFailedOpen(dirFd, name, path(name), Entry::lock, access, err);
      systemError("cannot open the lock file of " + s.display + " in " + dirPath, err);
    }
    auto l = std::make_shared<WriterLock>();
    l->fd = fd;
    if (fstat(fd, &st) != 0) systemError("cannot stat the lock file of " + s.display, errno);
    if (std::string why = refusal(st, Entry::lock, access); !why.empty()) refuse(path(name), why);
    l->dev = st.st_dev;
    l->ino = st.st_ino;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    if (fcntl(fd, F_SETLK, &fl) != 0) {
      if (errno != EACCES && errno != EAGAIN) systemError("cannot lock " + s.display, errno);
      struct flock who {};
      who.l_type = F_WRLCK;
      who.l_whence = SEEK_SET;
      who.l_len = 1;
      fcntl(fd, F_GETLK, &who);
      throw Pavo::WriterExistsException(Zel::String8(s.display + " already has a writer: process " +
                                                     std::to_string(who.l_type == F_UNLCK ? 0 : who.l_pid)));
    }
    // Locked; but the lock file may have been removed (and made anew) before we got there.
    struct stat now;
    if (fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != l->ino || now.st_dev != l->dev)
      continue;
    held = l;
    return l;
  }
  throw Pavo::SystemException(Zel::String8("cannot lock " + s.display + ": its lock file keeps being replaced"));
}

std::shared_ptr<Segment> Registry::create(QuiltMap const& m, std::string const& file, std::string const& display,
                                          bool replace) {
  std::uint32_t capacity = capacityOf(m);
  Geometry g = Geometry::make(m.type_.keySize, m.type_.rowSize, capacity, ringOf(capacity));
  std::string temp = file + "~" + hex64(newOrigin());
  int fd = openat(dirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && !replace && (errno == EACCES || errno == EPERM) && dirOwner != access.user) {
    // A reader of another user's tables (a group mount): the writer makes the table, and this
    // binding takes it up once it is there.
    auto s = made(m, display, Zel::String8("Quilt"));
    s->fileName = file;
    s->dirFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    s->invalidWhy = display + ": not made yet (its writer makes it; this process may not)";
    return s;
  }
  if (fd < 0) systemError("cannot create " + display + " in " + dirPath, errno);
  auto s = made(m, display, Zel::String8("Quilt"));
  s->fileName = file;
  s->fd = fd;
  s->dirFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  auto drop = [&](std::string const& what, int err) {
    unlinkat(dirFd, temp.c_str(), 0);
    systemError(what, err);
  };
  // Read and written by the group's readers too.
  if (access.grouped && fchmod(fd, 0660) != 0) drop("cannot open " + display + " to the mount's group", errno);
  // Reserve every page now: a directory too small fails here, not with SIGBUS on some later write.
  if (int err = posix_fallocate(fd, 0, static_cast<off_t>(g.fileSize)))
    drop("cannot reserve " + std::to_string(g.fileSize) + " bytes for " + display + " in " + dirPath, err);
  // Only the writer fills in its pages ahead; a reader maps those it reads.
  void* p = mmap(nullptr, g.fileSize, PROT_READ | PROT_WRITE, MAP_SHARED | (replace ? MAP_POPULATE : 0), fd, 0);
  if (p == MAP_FAILED) drop("cannot map " + display, errno);
  s->base = static_cast<unsigned char*>(p);
  s->mapSize = g.fileSize;
  s->initialise(g);
  if (replace) {
    // The new table is ours before anyone can see it: the writer holds the table's lock file.
    try {
      s->lock = lockFor(*s);
    } catch (...) {
      unlinkat(dirFd, temp.c_str(), 0);
      throw;
    }
    s->fencedPublish = fencedByReaders();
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
    s->madeHere = true;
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
  if (!tableName_.empty())
    throw Pavo::AssertException(Zel::String8("QuiltMap: table " + tableName_.string() + " bound twice"));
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
  if (!seg_->valid)
    report_ = seg_->invalidWhy;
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
  Registry& r = Registry::get();
  for (int attempt = 0;; ++attempt) {
    Detail::Segment& s = *seg_;
    if (s.local()) return;
    std::uint64_t const generation = r.generation.load(std::memory_order_acquire);
    if (s.writer.load(std::memory_order_acquire) && checkedGeneration_ == generation) return;
    std::unique_lock<std::mutex> lock(s.writerMutex);
    bool const taking = !s.writer.load();
    if (taking) {
      std::shared_ptr<Detail::WriterLock> held;
      try {
        std::lock_guard<std::mutex> rl(r.mutex);
        held = r.lockFor(s);
      } catch (Pavo::WriterExistsException const&) {
        writeRefused_ = true;
        throw;
      }
      // Locked; but the file may have been replaced before we got there.
      struct stat st;
      bool current = fstatat(s.dirFd, s.fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == s.ino &&
                     st.st_dev == s.dev && !(s.valid && s.retired());
      if (!current) {
        held.reset();
        lock.unlock();
        // Writing on would write a table that nobody reads any more.
        if (attempt >= 4)
          throw Pavo::SystemException(Zel::String8("cannot write " + s.display + ": it keeps being replaced"));
        rebindNow();
        continue;
      }
      s.lock = std::move(held);
    }
    std::uint32_t wanted;
    {
      std::lock_guard<std::mutex> rl(r.mutex);
      wanted = r.capacityOf(*this);
    }
    checkedGeneration_ = generation;
    if (s.sizeMismatch || (s.valid && s.g.capacity != wanted)) {
      // Rows of another size, or the mount asks for another capacity: the table is switched, not
      // corrupt.
      lock.unlock();
      rebuild();
      return;
    }
    if (!s.valid) throw Pavo::CorruptionDetectedException(Zel::String8(s.invalidWhy));
    if (taking) {
#ifdef MADV_POPULATE_WRITE
      // The writer comes to touch every page: all are mapped now in one call rather than a fault at
      // a time (a kernel without the call leaves them to fault in as before).
      (void)madvise(s.base, s.mapSize, MADV_POPULATE_WRITE);
#endif
      // Still under the mutex: another thread's binding on this table must not take over alongside.
      s.fencedPublish = Detail::fencedByReaders();
      s.recover();
      ZEL_TRACE(*s.trace, 5, "Quilt", "writer", "process " << getpid() << " writes " << s.display);
      s.writer.store(true, std::memory_order_release);
    }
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
      std::string key = Registry::localKey(*this);
      old->replaced = true;
      r.segments.erase(key);
      fresh = r.local(*this);
    } else {
      fresh = r.create(*this, old->fileName, old->display, true);
      r.segments["S:" + r.path(old->fileName)] = fresh;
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

namespace {
// Asked for before the writer's bookkeeping, so that the chunk's miss (and page walk) overlaps it.
void prefetchHome(Detail::Segment const* seg, std::uint32_t h) {
  if (seg && seg->valid) seg->prefetchChunk(seg->home(h));
}
}  // namespace

void QuiltMap::rawWrite(void const* row) {
  std::uint32_t const h = hashOf(row);
  prefetchHome(seg_.get(), h);
  writer();
  seg_->put(row, h, origin_);
}

bool QuiltMap::rawRemove(void const* key, void* removedOut) {
  std::uint32_t const h = hashOf(key);
  prefetchHome(seg_.get(), h);
  writer();
  return seg_->remove(key, h, removedOut, origin_);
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
    // A handler mostly reads the row of its key: the chunks of the next keys are asked for a run
    // at a time, ahead of their handlers, so that their misses (and page walks) overlap one
    // another and the handlers' work instead of following one after the other.
    constexpr std::size_t run = 8;
    auto prefetch = [&](std::size_t from) {
      for (std::size_t a = from; a < from + run && a < left; ++a)
        seg->prefetchChunk(seg->home(hashOf(changes_->peek(a))));
    };
    std::size_t untilRun = 0;
    if (perKey_) prefetch(0);
    while (left > 0 && calls < max && changes_->pop(key)) {
      --left;
      ++calls;
      if (perKey_ && untilRun-- == 0) {
        untilRun = run - 1;
        prefetch(run - 1);
      }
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
  auto const now = std::chrono::steady_clock::now();
  auto const deadline = now + timeout;
  // A writer in the middle of a burst publishes again within microseconds. After a wait that found
  // something, the head is watched for a short while before sleeping: a sleep costs the writer a
  // fence on its threads and a wake-up call for every change the reader catches up with.
  auto const spinEnd = streaming_ ? std::min(deadline, now + spinLimit) : now;
  for (;;) {
    checkSegment();
    // Our own changes are not ours to deliver: they are never queued.
    keepChanges();
    if (wholePending_ || !changes_->empty()) {
      streaming_ = true;
      return true;
    }
    bool usable = seg_->valid && report_.empty();
    auto const at = std::chrono::steady_clock::now();
    auto left = deadline - at;
    if (left <= std::chrono::nanoseconds(0)) {
      streaming_ = false;
      return false;
    }
    if (usable && at < spinEnd) {
      std::uint64_t const next = changes_->next();
      while (seg_->head() == next && std::chrono::steady_clock::now() < spinEnd) Detail::spinPause();
      continue;
    }
    if (usable) {
      // Woken at least every lookInterval, so that a table replaced without being retired is found.
      seg_->waitChange(changes_->next(),
                       std::chrono::duration_cast<std::chrono::nanoseconds>(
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

std::string segmentPath(QuiltMap const& map) {
  Detail::Segment* s = TestingAccess::seg(map);
  if (!s || s->local()) return std::string();
  Registry& r = Registry::get();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.path(s->fileName);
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
    throw Pavo::InvalidNameException(
        Zel::String8("quilt mount prefix must hold 1 to 64 characters: " + settings.prefix));
  for (unsigned char c : settings.prefix)
    if (!Quilt::Detail::plainChar(c))
      throw Pavo::InvalidNameException(
          Zel::String8("quilt mount prefix may hold only A-Z a-z 0-9 _ -: " + settings.prefix));
  if (settings.name.empty()) throw Pavo::InvalidNameException("a quilt mount needs a name");
  segmentFileName(settings, {}, "x");
  // Capacities and the change record's size are refused now, not at every table's first use.
  auto ring = [&](std::uint32_t capacity) {
    return settings.changeRecord ? settings.changeRecord : Quilt::Detail::defaultRingSize(capacity);
  };
  Quilt::Detail::Geometry::make(4, 4, settings.capacity, ring(settings.capacity));
  for (auto const& [table, capacity] : settings.tableCapacity)
    Quilt::Detail::Geometry::make(4, 4, capacity, ring(capacity));
  Quilt::Detail::Access access;
  access.user = geteuid();
  if (!settings.group.empty()) {
    std::vector<char> buf(16384);
    group g{};
    group* found = nullptr;
    int err = getgrnam_r(settings.group.c_str(), &g, buf.data(), buf.size(), &found);
    if (err == ERANGE) {
      buf.resize(1 << 20);
      err = getgrnam_r(settings.group.c_str(), &g, buf.data(), buf.size(), &found);
    }
    if (err != 0) Quilt::Detail::systemError("cannot look up the quilt mount's group " + settings.group, err);
    if (!found) throw Pavo::InvalidNameException(Zel::String8("no such group for a quilt mount: " + settings.group));
    access.grouped = true;
    access.group = g.gr_gid;
  }
  Quilt::Detail::Place const place = Quilt::Detail::placeOf(settings.directory);
  uid_t owner = 0;
  int fd = Quilt::Detail::openServiceDirectory(place, access, true, &owner);
  Registry& r = Registry::get();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.dirFd >= 0) close(r.dirFd);  // segments keep their own descriptors
    r.dirFd = fd;
    r.dirPath = place.path();
    r.dirOwner = owner;
    r.access = access;
    r.settings = settings;
    r.isMounted = true;
    r.generation.fetch_add(1, std::memory_order_acq_rel);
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

std::string tablesDirectory(MountSettings const& settings) { return Quilt::Detail::placeOf(settings.directory).path(); }

std::size_t removeSegments(std::string const& directory, std::string const& prefix) {
  if (prefix.empty()) return 0;  // never everything
  Quilt::Detail::Access access;
  access.user = geteuid();
  int fd;
  try {
    fd = Quilt::Detail::openServiceDirectory(Quilt::Detail::placeOf(directory), access, false);
  } catch (Pavo::Exception const&) {
    return 0;
  }
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return 0;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::string_view(e->d_name).starts_with(prefix)) names.emplace_back(e->d_name);
  // Segments (and the temporary files they are made under) first, lock files last: a table whose
  // lock file went while its segment stayed could get a second writer.
  std::size_t n = 0;
  for (bool locks : {false, true})
    for (auto const& name : names)
      if (name.ends_with("~lock") == locks && unlinkat(fd, name.c_str(), 0) == 0 && name.find('~') == std::string::npos)
        ++n;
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
