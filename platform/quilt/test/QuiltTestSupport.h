// What the table tests share: a self-checking row, an entity owning a table, a mount of the test's
// own (a private directory per test, removed whatever happens) and child processes.
#pragma once

#include <quilt/QuiltTesting.h>
#include <quilt/ZelQuilt.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUILT_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILT_TEST_SANITIZED 1
#endif

namespace QuiltTest {

// With CI set, a test that cannot run here (no root, no namespaces) fails rather than skips.
inline bool ciSet() {
  char const* ci = std::getenv("CI");
  return ci && *ci;
}

// How many operations a concurrency test runs: its full count in an optimised build, less in a
// debug build and less again under a sanitizer, so that the default test run stays short.
inline std::uint64_t scaled(std::uint64_t release, std::uint64_t debug, std::uint64_t sanitized) {
#if defined(QUILT_TEST_SANITIZED)
  (void)release;
  (void)debug;
  return sanitized;
#elif defined(NDEBUG)
  (void)debug;
  (void)sanitized;
  return release;
#else
  (void)release;
  (void)sanitized;
  return debug;
#endif
}

struct Key {
  std::uint32_t id = 0;
  std::uint32_t group = 0;
  std::uint32_t hash() const { return id * 2654435761u ^ group; }
  friend bool operator==(Key const&, Key const&) = default;
};

// 32 bytes with an 8-byte field at a 4-byte offset, like the forwarding database's row; `check`
// ties every other word to the key, so a row mixed from two writes is caught.
struct Row {
  Key key;
  std::uint32_t version = 0;
  std::uint32_t stamp[2] = {0, 0};  // a 64-bit value at offset 12
  std::uint32_t pad[2] = {0, 0};
  std::uint32_t check = 0;

  static Row make(Key k, std::uint32_t version) {
    Row r;
    r.key = k;
    r.version = version;
    r.stamp[0] = version * 7u + k.id;
    r.stamp[1] = ~version;
    r.pad[0] = k.group ^ version;
    r.pad[1] = k.id + version;
    r.check = r.sum();
    return r;
  }
  std::uint32_t sum() const {
    std::uint32_t s = 0x9e3779b9u;
    for (std::uint32_t w : {key.id, key.group, version, stamp[0], stamp[1], pad[0], pad[1]}) s = (s ^ w) * 16777619u;
    return s;
  }
  // Whole and self-consistent, or the default row.
  bool sound() const { return (version == 0 && check == 0) || check == sum(); }
  friend bool operator==(Row const&, Row const&) = default;
};
static_assert(sizeof(Row) == 32);

using Table = ZelQuilt::ZelQuiltMap<Key, Row>;

// An entity that owns a table and records what its binding tells it.
class Owner : public Zel::Entity {
 public:
  explicit Owner(Zel::Name name, char const* table = "rows") : Entity(std::move(name)) {
    rows.entity(table, this, &Owner::onRow, &Owner::onRows);
  }
  void onRow(Key const& k) {
    keys.push_back(k);
    if (perKey) perKey(k);
  }
  void onRows() {
    ++wholes;
    if (whole) whole();
  }
  Table rows;
  std::vector<Key> keys;
  int wholes = 0;
  std::function<void(Key const&)> perKey;
  std::function<void()> whole;
};

inline std::string testPrefix() {
  auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("qt") + std::to_string(getpid()) + "-" + info->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  return name.substr(0, 60) + "-";
}

// A directory of the test's own for its mount: made 0700 under /dev/shm, named after the process
// ("qt<pid>-"), so that tests never meet each other's tables.
inline std::string privateDirectory() {
  std::string name = "/dev/shm/qt" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  return name;
}

// Removes the directories that test processes no longer alive left behind (a crash or a kill
// skips TearDown).
inline void removeDirectoriesOfDeadTests() {
  DIR* d = opendir("/dev/shm");
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name.substr(0, 2) != "qt") continue;
    std::size_t end = name.find('-');
    if (end == std::string_view::npos || end == 2 || end > 11) continue;
    pid_t pid = 0;
    bool digits = true;
    for (char c : name.substr(2, end - 2)) {
      digits = digits && c >= '0' && c <= '9';
      pid = pid * 10 + (c - '0');
    }
    if (digits && pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) stale.emplace_back(name);
  }
  closedir(d);
  std::error_code ignored;
  for (auto const& name : stale) std::filesystem::remove_all("/dev/shm/" + name, ignored);
}

// Mounts in a directory of the test's own, removed with everything in it on the way out.
class MountedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool const swept = (removeDirectoriesOfDeadTests(), true);
    (void)swept;
    settings.directory = privateDirectory();
    settings.prefix = testPrefix();
    settings.name = "test";
    settings.capacity = 1000;
  }
  void TearDown() override {
    Quilt::Testing::writeHookIs(nullptr);
    ZelQuilt::mountDel();
    std::error_code ignored;
    std::filesystem::remove_all(settings.directory, ignored);
  }
  void mount() { ZelQuilt::mountIs(settings); }
  // The service's directory of the mount, where its segments are.
  std::string tables() const { return ZelQuilt::tablesDirectory(settings); }
  ZelQuilt::MountSettings settings;
};

// A child process running `body`; its exit status is 0 when body returned, 1 when it threw or a
// check failed. Children end with _exit, so nothing of the parent's test state runs twice.
class Child {
 public:
  explicit Child(std::function<bool()> body, unsigned limitSeconds = 120) {
    pid_ = fork();
    if (pid_ == 0) {
      alarm(limitSeconds);  // bounded, whatever happens
      bool ok = false;
      try {
        ok = body();
      } catch (std::exception const& e) {
        std::fprintf(stderr, "child %d: %s\n", getpid(), e.what());
      }
      _exit(ok ? 0 : 1);
    }
  }
  Child(Child const&) = delete;
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The raw wait status.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  bool succeeded() {
    int s = wait();
    return WIFEXITED(s) && WEXITSTATUS(s) == 0;
  }
  // Waits until the child stops (SIGSTOP) or ends; true when stopped.
  bool waitStopped() {
    int status = 0;
    waitpid(pid_, &status, WUNTRACED);
    if (WIFSTOPPED(status)) return true;
    reaped_ = true;
    return false;
  }
  void killNow() {
    kill(pid_, SIGKILL);
    wait();
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A one-way byte pipe between processes, to say "ready" and "go".
class Signal {
 public:
  Signal() {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe");
  }
  ~Signal() {
    close(fds_[0]);
    close(fds_[1]);
  }
  void raise() {
    char c = 1;
    (void)!write(fds_[1], &c, 1);
  }
  // False when nothing came within the limit (a process that should have raised it failed).
  bool await(int limitMs = 60000) {
    pollfd p{fds_[0], POLLIN, 0};
    char c;
    return poll(&p, 1, limitMs) == 1 && read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2];
};

}  // namespace QuiltTest
