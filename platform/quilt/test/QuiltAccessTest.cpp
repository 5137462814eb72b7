// Other users: where tables live, who may open them, what is refused. The other user is `nobody`,
// in a child that drops root's privileges; without root those cases are skipped (failed with CI
// set).
#include "QuiltTestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>

using namespace QuiltTest;

namespace {

constexpr uid_t nobodyUid = 65534;
constexpr gid_t nobodyGid = 65534;

// Ends as `nobody`, in the given groups only; false when that cannot be.
bool becomeNobody(std::vector<gid_t> const& groups, gid_t gid = nobodyGid) {
  return setgroups(groups.size(), groups.data()) == 0 && setresgid(gid, gid, gid) == 0 &&
         setresuid(nobodyUid, nobodyUid, nobodyUid) == 0 && geteuid() == nobodyUid;
}

// A child's checks: each failure is said on stderr and makes the child fail.
struct Checks {
  bool ok = true;
  void operator()(bool held, std::string const& what) {
    if (!held) std::fprintf(stderr, "child %d: failed: %s\n", getpid(), what.c_str());
    ok = ok && held;
  }
};

// The text of the error `body` raises, "" when it raises none.
std::string raised(std::function<void()> const& body) {
  try {
    body();
  } catch (std::exception const& e) {
    return e.what();
  }
  return "";
}

bool contains(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

mode_t modeOf(std::string const& path, gid_t* group = nullptr, uid_t* owner = nullptr) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  if (group) *group = st.st_gid;
  if (owner) *owner = st.st_uid;
  return st.st_mode & 07777;
}

class QuiltAccessTest : public MountedTest {
 protected:
  // Cases that change user need root.
  bool needRoot() {
    if (geteuid() == 0) return true;
    if (ciSet()) ADD_FAILURE() << "CI is set, so running without root is a failure";
    return false;
  }
  // The mount's directory shared as /dev/shm is: anyone may make entries, none remove another's.
  void shareLikeDevShm() { ASSERT_EQ(chmod(settings.directory.c_str(), 01777), 0); }
  std::string segment(char const* entity = "e") const {
    return tables() + "/" + ZelQuilt::segmentFileName(settings, {entity}, "rows");
  }
};

TEST_F(QuiltAccessTest, TheDefaultDirectoryIsTheUsersOwn) {
  if (!needRoot()) GTEST_SKIP() << "needs root";
  EXPECT_EQ(ZelQuilt::tablesDirectory(ZelQuilt::MountSettings()), "/run/tolva");
  std::string const runtime = settings.directory + "/runtime";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(chown(runtime.c_str(), nobodyUid, nobodyGid), 0);
  std::string const rootOwned = settings.directory + "/root-owned";
  ASSERT_EQ(mkdir(rootOwned.c_str(), 0700), 0);
  ASSERT_EQ(chmod(settings.directory.c_str(), 0755), 0);
  Child child([&] {
    if (!becomeNobody({})) return false;
    Checks check;
    // $XDG_RUNTIME_DIR when it is the user's own and closed to others, else /dev/shm/tolva-<uid>.
    for (auto const& [xdg, expected] :
         std::vector<std::pair<char const*, std::string>>{{runtime.c_str(), runtime + "/tolva"},
                                                          {rootOwned.c_str(), "/dev/shm/tolva-65534"},
                                                          {"relative", "/dev/shm/tolva-65534"},
                                                          {nullptr, "/dev/shm/tolva-65534"}}) {
      if (xdg)
        setenv("XDG_RUNTIME_DIR", xdg, 1);
      else
        unsetenv("XDG_RUNTIME_DIR");
      std::string const got = ZelQuilt::tablesDirectory(ZelQuilt::MountSettings());
      check(got == expected, std::string(xdg ? xdg : "(unset)") + " gave " + got);
    }
    // Mounted there, it is made 0700 and used.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ZelQuilt::MountSettings s = settings;
    s.directory.clear();
    ZelQuilt::mountIs(s);
    Owner w("e");
    w.rows.safeWrite(Row::make(Key{1, 1}, 1));
    check(modeOf(runtime + "/tolva") == 0700, "the directory is 0700");
    check(Quilt::Testing::segmentPath(w.rows).rfind(runtime + "/tolva/", 0) == 0, Quilt::Testing::segmentPath(w.rows));
    return check.ok;
  });
  EXPECT_TRUE(child.succeeded());
}

TEST_F(QuiltAccessTest, AnotherUserCanNeitherReadNorPlantNorBlockTheWriter) {
  if (!needRoot()) GTEST_SKIP() << "needs root";
  shareLikeDevShm();
  mount();
  Owner w("e");
  w.rows.safeWrite(Row::make(Key{1, 1}, 1));
  std::string const lock = segment() + "~lock";
  EXPECT_EQ(modeOf(tables()), 0700u);
  EXPECT_EQ(modeOf(segment()), 0600u);
  EXPECT_EQ(modeOf(lock), 0600u);
  Child other([&] {
    if (!becomeNobody({})) return false;
    Checks check;
    check(open(segment().c_str(), O_RDONLY) < 0 && errno == EACCES, "the segment cannot be opened");
    check(open(lock.c_str(), O_RDONLY) < 0 && errno == EACCES, "the lock file cannot be opened, so not locked");
    int planted = open((tables() + "/planted").c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    check(planted < 0 && errno == EACCES, "nothing can be made in the tables' directory");
    // Its own mount of the same directory meets root's directory and refuses it.
    std::string const refused = raised([&] { ZelQuilt::mountIs(settings); });
    check(contains(refused, "refused " + tables() + ": it belongs to user 0, not to this process's user 65534"),
          refused);
    return check.ok;
  });
  EXPECT_TRUE(other.succeeded());
  w.rows.safeWrite(Row::make(Key{2, 1}, 1));
  EXPECT_EQ(w.rows.rowCount(), 2u);
}

TEST_F(QuiltAccessTest, TablesAnotherUserMadeFirstAreRefusedAndNeverUsed) {
  if (!needRoot()) GTEST_SKIP() << "needs root";
  shareLikeDevShm();
  Signal made;
  // The other user mounts first: its directory, its table and its lock file.
  Child other([&] {
    if (!becomeNobody({})) return false;
    ZelQuilt::mountIs(settings);
    Owner w("e");
    w.rows.safeWrite(Row::make(Key{1, 1}, 1));
    return true;
  });
  ASSERT_TRUE(other.succeeded());
  uid_t owner = 0;
  modeOf(segment(), nullptr, &owner);
  ASSERT_EQ(owner, nobodyUid);
  Owner w("e");
  std::string const refused = raised([&] { mount(); });
  EXPECT_TRUE(contains(refused, "refused " + tables() + ": it belongs to user 65534")) << refused;
  EXPECT_FALSE(ZelQuilt::mounted());  // a refused mount changes nothing
  EXPECT_FALSE(w.rows.shared());
}

TEST_F(QuiltAccessTest, EntriesThatAreNotTheServicesOwnAreRefusedWithTheirName) {
  struct Case {
    char const* what;
    bool root;  // needs root to make
    std::function<void(std::string const& path)> make;
    char const* why;
    bool atWrite = false;  // a lock file: met when the process first writes
  };
  auto file = [](mode_t mode, uid_t owner = 0) {
    return [=](std::string const& path) {
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0) << path;
      ASSERT_EQ(fchmod(fd, mode), 0);
      if (owner) {
        ASSERT_EQ(fchown(fd, owner, static_cast<gid_t>(-1)), 0);
      }
      close(fd);
    };
  };
  std::vector<Case> const cases = {
      {"another user's segment", true, file(0600, nobodyUid), "it belongs to user 65534, not to this process's user 0"},
      {"a group-writable segment", false, file(0620), "its group may write it"},
      {"an other-writable segment", false, file(0602), "other users may write it"},
      {"a link in place of a segment", false,
       [](std::string const& path) { ASSERT_EQ(symlink("/etc/passwd", path.c_str()), 0); }, "it is a symbolic link"},
      {"a directory in place of a segment", false,
       [](std::string const& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, "it is a directory, not a file"},
      {"a fifo in place of a segment", false, [](std::string const& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "it is not a regular file"},
      {"another user's lock file", true, file(0600, nobodyUid), "it belongs to user 65534", true},
      {"a lock file others may read", false, file(0644), "users other than its owner may open it", true},
      {"a link in place of a lock file", false,
       [](std::string const& path) { ASSERT_EQ(symlink("/tmp", path.c_str()), 0); }, "it is a symbolic link", true},
  };
  mount();
  int n = 0;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.root && geteuid() != 0) continue;
    std::string const entity = "e" + std::to_string(n++);
    std::string const path = segment(entity.c_str()) + (c.atWrite ? "~lock" : "");
    c.make(path);
    std::string const refused = raised([&] {
      Owner o{Zel::Name(Zel::String8(entity))};
      o.rows.safeWrite(Row::make(Key{1, 1}, 1));
    });
    EXPECT_TRUE(contains(refused, "refused " + path + ": " + c.why)) << refused;
    if (!c.atWrite) continue;
    // The table itself was made and may be read; only the write is refused.
    Owner r{Zel::Name(Zel::String8(entity))};
    EXPECT_FALSE(r.rows.corruptionReported());
    EXPECT_EQ(r.rows.rowCount(), 0u);
  }
  // The service's directory itself.
  for (auto const& [mode, why] : std::vector<std::pair<mode_t, std::string>>{{0770, "its group may write it"},
                                                                             {0703, "other users may write it"}}) {
    ASSERT_EQ(chmod(tables().c_str(), mode), 0);
    std::string const refused = raised([&] { mount(); });
    EXPECT_TRUE(contains(refused, "refused " + tables() + ": " + why)) << refused;
  }
  ASSERT_EQ(rename(tables().c_str(), (settings.directory + "/moved").c_str()), 0);
  ASSERT_EQ(symlink("moved", tables().c_str()), 0);
  std::string const refused = raised([&] { mount(); });
  EXPECT_TRUE(contains(refused, "refused " + tables() + ": it is a symbolic link")) << refused;
}

TEST_F(QuiltAccessTest, AGroupMountOpensTheTablesToThatGroupAlone) {
  if (!needRoot()) GTEST_SKIP() << "needs root";
  group const* g = getgrgid(nobodyGid);
  if (!g) GTEST_SKIP() << "no group " << nobodyGid;
  settings.group = g->gr_name;
  ASSERT_EQ(chmod(settings.directory.c_str(), 0755), 0);
  mount();
  auto w = std::make_unique<Owner>("e");
  w->rows.safeWrite(Row::make(Key{1, 1}, 1));
  gid_t group = 0;
  EXPECT_EQ(modeOf(tables(), &group), 02750u);
  EXPECT_EQ(group, nobodyGid);
  EXPECT_EQ(modeOf(segment(), &group), 0660u);
  EXPECT_EQ(group, nobodyGid);
  EXPECT_EQ(modeOf(segment() + "~lock"), 0600u);
  EXPECT_THROW(ZelQuilt::mountIs([&] {
                 auto s = settings;
                 s.group = "no-such-group-here";
                 return s;
               }()),
               Pavo::InvalidNameException);

  Signal bound, go, locked, released;
  // A member of the group reads, cannot write, and its lock on the segment blocks no writer.
  Child member([&] {
    Checks check;
    check(becomeNobody({nobodyGid}), "becomes nobody");
    ZelQuilt::mountIs(settings);
    Owner r("e"), waiting("late");  // "late" is not made yet: its writer will make it
    bound.raise();
    check(r.rows.find(Key{1, 1}) == Row::make(Key{1, 1}, 1), "the member reads the row");
    check(contains(waiting.rows.corruptionReport(), "not made yet"), waiting.rows.corruptionReport());
    std::string const write = raised([&] { r.rows.safeWrite(Row::make(Key{9, 1}, 1)); });
    check(contains(write, "cannot open the lock file") && contains(write, "Permission denied"), write);
    go.await();
    int fd = open(segment().c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    check(fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0, "the member locks the whole segment");
    locked.raise();
    // The table the writer made meanwhile is found and read.
    bool found = false;
    for (int i = 0; i < 100 && !found; ++i) {
      waiting.rows.waitForChange(std::chrono::milliseconds(100));
      waiting.rows.handleChanges();
      found = waiting.rows.find(Key{5, 1}).version == 1;
    }
    check(found, "the table made later is read");
    released.await();
    return check.ok;
  });
  // Outside the group: nothing.
  Child outsider([&] {
    if (!becomeNobody({}, 4242)) return false;
    Checks check;
    check(open(segment().c_str(), O_RDONLY) < 0 && errno == EACCES, "an outsider cannot open the segment");
    std::string const refused = raised([&] { ZelQuilt::mountIs(settings); });
    check(contains(refused, "Permission denied"), refused);
    return check.ok;
  });
  EXPECT_TRUE(outsider.succeeded());
  ASSERT_TRUE(bound.await());
  w.reset();  // the writer goes: its lock with it
  go.raise();
  ASSERT_TRUE(locked.await());
  Owner next("e");
  EXPECT_NO_THROW(next.rows.safeWrite(Row::make(Key{2, 1}, 1)));
  Owner late("late");
  late.rows.safeWrite(Row::make(Key{5, 1}, 1));
  released.raise();
  EXPECT_TRUE(member.succeeded());
}

}  // namespace
