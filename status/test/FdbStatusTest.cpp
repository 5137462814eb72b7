// The FDB status road: Status owns one FdbStatus per FID in FID order, each FdbStatus holds the
// learned hosts under their own address. The FDB table machines rely on every version change and
// callback below.
#include "Support.h"

#include <tolva/status/Status.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

using namespace StatusTest;
using Bridging::Fid;
using Bridging::LearnedHost;

namespace {

// Writes callbacks and reported exceptions to the same log, so a test can check their order
// relative to each other.
class StatusWatcher : public Bridging::Status::NotifieeConst {
 public:
  explicit StatusWatcher(Log& log) : log_(log) {}
  void onFdbStatus(Fid fid) override { log_("onFdbStatus(" + std::to_string(fid.value()) + ")"); }
  void onNotificationException(Zel::AttributeId id) override { log_("exception(" + std::to_string(id) + ")"); }

 private:
  Log& log_;
};

class FdbWatcher : public Bridging::FdbStatus::NotifieeConst {
 public:
  // With throws set, the callback fails after it has written its entry, so the log still shows
  // that it was reached.
  explicit FdbWatcher(Log& log, bool throws = false) : log_(log), throws_(throws) {}
  void onLearnedHost(Corvid::EthAddr const& addr) override {
    // The last byte of the address is enough to tell apart the hosts that these tests make.
    log_("onLearnedHost(" + std::to_string(addr.bytes()[5]) + ")");
    if (throws_) throw std::runtime_error("observer failed");
  }
  void onNotificationException(Zel::AttributeId id) override { log_("exception(" + std::to_string(id) + ")"); }

 private:
  Log& log_;
  bool throws_;
};

// Calls with equal arguments give equal hosts, so the tests use it both to publish a host and to
// state the expected one. Moves and time are parameters because the tests vary them to make a
// change.
LearnedHost host(std::uint8_t n, std::uint32_t moves = 0, double lastMoveTime = 0.0) {
  LearnedHost h;
  h.addressIs(mac(n));
  h.intfIs(intf("Ethernet1"));
  h.movesIs(moves);
  h.lastMoveTimeIs(lastMoveTime);
  h.entryTypeIs(Bridging::learnedSecureMac);
  return h;
}

// Keeps the order of iteration, which the tests compare directly.
std::vector<unsigned> fids(Bridging::Status const& status) {
  return collect(status.fdbStatusIteratorConst(), [](auto const& e) { return unsigned(e.key().value()); });
}

struct FdbStatusFixture : ::testing::Test {
  Zel::Ptr<Bridging::Status> status = Bridging::statusFactory("status");
  Log log;
  Zel::Ptr<StatusWatcher> watcher = new StatusWatcher(log);
  // The watcher is attached before each test body, so setup steps are logged too. Tests call
  // log.take() to drop those entries before the part they check.
  void SetUp() override { watcher->notifierIs(status); }
};

}  // namespace

TEST_F(FdbStatusFixture, FindOrCreateCreatesOnceThenCountsHitsSilently) {
  // Versions are compared with a starting value, so the tests do not depend on where the count
  // begins.
  auto const v0 = status->version();
  Zel::Ptr<Bridging::FdbStatus> fdb = status->fdbStatusIs(Fid(10));
  ASSERT_TRUE(fdb);
  EXPECT_EQ(fdb->fid(), Fid(10));
  // Members are identified by their FID, and the name stays empty.
  EXPECT_EQ(fdb->name(), Zel::Name());
  EXPECT_EQ(fdb->parent(), status.ptr());
  EXPECT_EQ(fdb->parentAttrId(), 258u);
  EXPECT_EQ(fdb->learnedHostCount(), 0u);
  EXPECT_EQ(status->version(), v0 + 1);
  EXPECT_EQ(log.take(), Events{"onFdbStatus(10)"});

  // A hit returns the same object and raises the version, but no observer is called. A version
  // change therefore does not imply a callback.
  EXPECT_EQ(status->fdbStatusIs(Fid(10)), fdb);
  EXPECT_EQ(status->version(), v0 + 2);
  EXPECT_TRUE(log.take().empty());

  // Lookups count an access and change nothing else, present or not.
  auto const accesses = status->accessCount();
  EXPECT_EQ(status->fdbStatus(Fid(10)), fdb);
  EXPECT_FALSE(status->fdbStatus(Fid(11)));
  EXPECT_EQ(status->accessCount(), accesses + 2);
  EXPECT_EQ(status->version(), v0 + 2);
  EXPECT_TRUE(log.take().empty());
}

TEST_F(FdbStatusFixture, DeleteDetachesTheMemberWithItsHosts) {
  auto fdb = status->fdbStatusIs(Fid(10));
  fdb->learnedHostIs(host(1));
  log.take();
  auto const v = status->version();

  // Deleting an absent FID returns null, without a version change or a callback.
  EXPECT_FALSE(status->fdbStatusDel(Fid(11)));
  EXPECT_EQ(status->version(), v);
  EXPECT_TRUE(log.take().empty());

  // The deleted member is handed back without a parent, but with its FID and hosts intact, for
  // whoever still holds it.
  EXPECT_EQ(status->fdbStatusDel(Fid(10)), fdb);
  EXPECT_EQ(fdb->parent(), nullptr);
  EXPECT_EQ(fdb->fid(), Fid(10));
  EXPECT_EQ(fdb->learnedHost(mac(1)), host(1));
  EXPECT_EQ(status->version(), v + 1);
  EXPECT_EQ(log.take(), Events{"onFdbStatus(10)"});
  EXPECT_FALSE(status->fdbStatus(Fid(10)));

  // A new member under the same FID starts empty.
  auto again = status->fdbStatusIs(Fid(10));
  EXPECT_NE(again, fdb);
  EXPECT_EQ(again->learnedHostCount(), 0u);
}

TEST_F(FdbStatusFixture, NewMemberReplacesSilently) {
  auto first = status->fdbStatusIs(Fid(10));
  first->learnedHostIs(host(1));
  log.take();
  auto const v = status->version();
  // Unlike fdbStatusIs and fdbStatusDel, this replaces the member without a new version or a
  // callback. An observer that caches the old pointer is not told that it has been detached.
  auto second = status->newFdbStatus(Fid(10));
  EXPECT_NE(second, first);
  EXPECT_EQ(status->fdbStatus(Fid(10)), second);
  EXPECT_EQ(second->learnedHostCount(), 0u);
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(status->version(), v);
  EXPECT_TRUE(log.take().empty());
}

TEST_F(FdbStatusFixture, MembersIterateAndLeaveInFidOrder) {
  // Created out of order on purpose, so that ascending results cannot come from the order of
  // insertion.
  for (unsigned fid : {300u, 5u, 65535u}) status->fdbStatusIs(Fid(fid));
  EXPECT_EQ(fids(*status), (std::vector<unsigned>{5, 300, 65535}));
  EXPECT_EQ(status->fdbStatusCount(), 3u);
  log.take();

  // Observers get one callback per member, in ascending FID order, not a single one for the whole
  // call.
  status->fdbStatusDelAll();
  EXPECT_EQ(log.take(), (Events{"onFdbStatus(5)", "onFdbStatus(300)", "onFdbStatus(65535)"}));
  EXPECT_EQ(status->fdbStatusCount(), 0u);
}

TEST_F(FdbStatusFixture, DestroyingTheStatusRemovesMembersInFidOrder) {
  Zel::Ptr<Bridging::FdbStatus> kept;
  // After the loop, kept holds the member created last, FID 65535.
  for (unsigned fid : {300u, 5u, 65535u}) kept = status->fdbStatusIs(Fid(fid));
  log.take();
  // The fixture's pointer is what keeps the Status alive, as the attached watcher does not.
  // Releasing it removes the members with the same callbacks as fdbStatusDelAll.
  status = nullptr;
  EXPECT_EQ(log.take(), (Events{"onFdbStatus(5)", "onFdbStatus(300)", "onFdbStatus(65535)"}));
  // A member somebody still holds outlives its Status without a parent.
  EXPECT_EQ(kept->parent(), nullptr);
  EXPECT_EQ(watcher->notifier(), nullptr);
}

TEST_F(FdbStatusFixture, LearnedHostsAreKeyedByTheirAddress) {
  auto fdb = status->fdbStatusIs(Fid(1));
  log.take();
  Log hosts;
  Zel::Ptr<FdbWatcher> fdbWatcher = new FdbWatcher(hosts);
  fdbWatcher->notifierIs(fdb);

  auto const v0 = fdb->version();
  fdb->learnedHostIs(host(7));
  EXPECT_EQ(fdb->version(), v0 + 1);
  EXPECT_EQ(hosts.take(), Events{"onLearnedHost(7)"});
  EXPECT_TRUE(log.take().empty());  // the Status hears nothing of its members' hosts

  // In contrast to a hit in fdbStatusIs, publishing an equal host leaves the version alone.
  fdb->learnedHostIs(host(7));  // identical: nothing
  EXPECT_EQ(fdb->version(), v0 + 1);
  EXPECT_TRUE(hosts.take().empty());

  fdb->learnedHostIs(host(7, 1));  // moved
  fdb->learnedHostIs(host(7, 1, 2.5));
  // Three real changes since v0: the creation, the move count and the time.
  EXPECT_EQ(fdb->version(), v0 + 3);
  EXPECT_EQ(hosts.take(), (Events{"onLearnedHost(7)", "onLearnedHost(7)"}));
  EXPECT_EQ(fdb->learnedHost(mac(7)), host(7, 1, 2.5));
  EXPECT_EQ(fdb->learnedHostCount(), 1u);

  // A NaN time never equals itself, so re-publishing it always counts as a change.
  fdb->learnedHostIs(host(7, 1, std::nan("")));
  // The second call passes the same arguments, yet both count, which takes the version from v0 + 3
  // to v0 + 5.
  fdb->learnedHostIs(host(7, 1, std::nan("")));
  EXPECT_EQ(fdb->version(), v0 + 5);
  hosts.take();

  // The same address in another FID is another host.
  auto other = status->fdbStatusIs(Fid(2));
  other->learnedHostIs(host(7, 9));
  // The move count of 1 from the last update stays, though the other FID has 9 for the same
  // address.
  EXPECT_EQ(fdb->learnedHost(mac(7)).moves(), 1u);
  EXPECT_EQ(other->learnedHost(mac(7)).moves(), 9u);

  fdb->learnedHostIs(host(8));
  fdb->learnedHostIs(host(9));
  auto keys = collect(fdb->learnedHostIteratorConst(), [](auto const& e) {
    EXPECT_EQ(e.key(), e.value().address());
    return e.key().bytes()[5];
  });
  // Sorted first, because the test does not rely on an iteration order for hosts, as it does for
  // FIDs.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::uint8_t>{7, 8, 9}));
}

TEST_F(FdbStatusFixture, AbsentHostsReadAsTheDefaultAndChangeNothing) {
  auto fdb = status->fdbStatusIs(Fid(1));
  fdb->learnedHostIs(host(1));
  Log hosts;
  Zel::Ptr<FdbWatcher> fdbWatcher = new FdbWatcher(hosts);
  fdbWatcher->notifierIs(fdb);
  auto const v = fdb->version();
  auto const accesses = fdb->accessCount();

  EXPECT_EQ(fdb->learnedHost(mac(2)), LearnedHost());
  // A caller cannot tell from an exception or a null that the host is absent. It gets a default
  // record, whose address differs from the one it asked for.
  EXPECT_EQ(fdb->learnedHost(mac(2)).address(), Corvid::EthAddr());  // not the address asked for
  EXPECT_EQ(fdb->accessCount(), accesses + 2);
  // Deleting returns the removed host, or the default record if there was none, in which case
  // neither the version nor the observers notice.
  EXPECT_EQ(fdb->learnedHostDel(mac(2)), LearnedHost());
  EXPECT_EQ(fdb->version(), v);
  EXPECT_TRUE(hosts.take().empty());

  EXPECT_EQ(fdb->learnedHostDel(mac(1)), host(1));
  EXPECT_EQ(fdb->version(), v + 1);
  EXPECT_EQ(hosts.take(), Events{"onLearnedHost(1)"});

  // An FdbStatus left without hosts stays until it is deleted.
  EXPECT_EQ(status->fdbStatus(Fid(1)), fdb);
}

TEST_F(FdbStatusFixture, DeleteAllHostsNotifiesEachButDestructionNone) {
  auto fdb = status->fdbStatusIs(Fid(1));
  for (std::uint8_t n = 1; n <= 3; ++n) fdb->learnedHostIs(host(n));
  Log hosts;
  Zel::Ptr<FdbWatcher> fdbWatcher = new FdbWatcher(hosts);
  fdbWatcher->notifierIs(fdb);
  auto const v = fdb->version();
  fdb->learnedHostDelAll();
  // Checks the number of callbacks and not their order.
  EXPECT_EQ(hosts.take().size(), 3u);
  // Each removed host counts as a change of its own.
  EXPECT_EQ(fdb->version(), v + 3);

  for (std::uint8_t n = 1; n <= 3; ++n) fdb->learnedHostIs(host(n));
  hosts.take();
  // Deleting the member leaves its hosts in place, and the next line drops the test's own
  // reference. The hosts then go without callbacks, so an observer must not expect one per host
  // when an FdbStatus goes away. It finds its notifier null instead.
  status->fdbStatusDel(Fid(1));
  fdb = nullptr;
  EXPECT_TRUE(hosts.take().empty());
  EXPECT_EQ(fdbWatcher->notifier(), nullptr);
}

TEST_F(FdbStatusFixture, AThrowingObserverIsToldAndTheOthersStillHear) {
  auto fdb = status->fdbStatusIs(Fid(1));
  Log hosts;
  Zel::Ptr<FdbWatcher> thrower = new FdbWatcher(hosts, true);
  Zel::Ptr<FdbWatcher> quiet = new FdbWatcher(hosts);
  // The thrower is attached first, so that the quiet observer comes after the failure and would be
  // skipped if the exception ended the round.
  thrower->notifierIs(fdb);
  quiet->notifierIs(fdb);
  EXPECT_NO_THROW(fdb->learnedHostIs(host(4)));
  // The exception is reported to the observer that threw it, with the attribute id 259, before the
  // next observer is called.
  EXPECT_EQ(hosts.take(), (Events{"onLearnedHost(4)", "exception(259)", "onLearnedHost(4)"}));
  // The host is stored in spite of the failure.
  EXPECT_EQ(fdb->learnedHost(mac(4)), host(4));
}
