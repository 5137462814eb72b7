// The two plain value-collection entities: TPID status per interface and flush requests by key.
#include "Support.h"

#include <tolva/status/HostTableFlushRequestDir.h>
#include <tolva/status/IntfTpidStatus.h>

#include <stdexcept>

using namespace StatusTest;
using Bridging::HostTableFlushRequest;
using Bridging::IntfTpidStatusEntry;

namespace {

class TpidWatcher : public Bridging::IntfTpidStatus::NotifieeConst {
 public:
  explicit TpidWatcher(Log& log) : log_(log) {}
  void onEntry(Corvid::IntfId id) override { log_("onEntry(" + std::string(id.name().c_str()) + ")"); }

 private:
  // Held by reference, so the Log must outlive the watcher. The tests declare the Log first, which
  // makes it the last of the two to be destroyed.
  Log& log_;
};

class FlushWatcher : public Bridging::HostTableFlushRequestDir::NotifieeConst {
 public:
  explicit FlushWatcher(Log& log, bool throws = false) : log_(log), throws_(throws) {}
  void onHostTableFlushRequest(Zel::String8 key) override {
    log_("onHostTableFlushRequest(" + std::string(key.c_str()) + ")");
    // Thrown after the call is logged, so the log shows that the observer was reached before it
    // failed.
    if (throws_) throw std::runtime_error("observer failed");
  }
  // Logs the attribute id handed over with the failure, which lets a test check which attribute's
  // callback threw.
  void onNotificationException(Zel::AttributeId id) override { log_("exception(" + std::to_string(id) + ")"); }

 private:
  Log& log_;
  bool throws_;
};

// The interface is part of the entry itself, so entryIs() takes no separate key. Two entries built
// here with the same name address the same slot, whatever their other fields.
IntfTpidStatusEntry tpidEntry(char const* name, std::uint16_t tpid, bool active) {
  IntfTpidStatusEntry e;
  e.intfIs(intf(name));
  e.tpidIs(Bridging::VlanTpidOrNone(tpid));
  e.activeIs(active);
  return e;
}

HostTableFlushRequest request(std::uint16_t vlan, char const* name) {
  HostTableFlushRequest r;
  r.vlanIdIs(vlan);
  r.intfIs(intf(name));
  return r;
}

}  // namespace

TEST(IntfTpidStatus, EntriesAreKeyedByTheirInterface) {
  auto tpid = Bridging::intfTpidStatusFactory("tpid");
  EXPECT_EQ(tpid->name(), Zel::Name("tpid"));
  Log log;
  Zel::Ptr<TpidWatcher> watcher = new TpidWatcher(log);
  watcher->notifierIs(tpid);
  // Read after the watcher is attached, so the differences checked below come from the entry calls
  // alone.
  auto const v0 = tpid->version();

  tpid->entryIs(tpidEntry("Ethernet1", 0x88a8, false));
  tpid->entryIs(tpidEntry("Ethernet1", 0x88a8, false));
  tpid->entryIs(tpidEntry("Ethernet1", 0x88a8, true));
  // Three calls but two changes: the first stores the entry, the second is equal and does nothing,
  // and the third differs in its active flag. The log must show the same two changes.
  EXPECT_EQ(tpid->version(), v0 + 2);
  EXPECT_EQ(log.take(), (Events{"onEntry(Ethernet1)", "onEntry(Ethernet1)"}));
  EXPECT_EQ(tpid->entry(intf("Ethernet1")), tpidEntry("Ethernet1", 0x88a8, true));
  EXPECT_EQ(tpid->entryCount(), 1u);

  // The count must rise by exactly one for the lookup of a missing interface. Reading tpid() and
  // active() afterwards works on the local copy and adds nothing to it.
  auto const accesses = tpid->accessCount();
  auto const absent = tpid->entry(intf("Ethernet2"));
  // A missing interface reads as a default entry, and that default carries TPID 0x8100 rather than
  // none.
  EXPECT_EQ(absent.tpid(), Bridging::VlanTpidOrNone(0x8100));
  EXPECT_FALSE(absent.active());
  EXPECT_EQ(tpid->accessCount(), accesses + 1);
  // Deleting a missing entry hands back a default entry, with no version step and no callback.
  EXPECT_EQ(tpid->entryDel(intf("Ethernet2")), IntfTpidStatusEntry());
  EXPECT_EQ(tpid->version(), v0 + 2);
  EXPECT_TRUE(log.take().empty());

  // Destroying the entity drops its values silently.
  tpid = nullptr;
  EXPECT_TRUE(log.take().empty());
}

// Unlike the TPID entries, a request does not contain its key: the key is passed beside it, so
// equal requests can sit under different keys.
TEST(HostTableFlushRequestDir, RequestsAreStoredAndNotifiedPerKey) {
  auto dir = Bridging::hostTableFlushRequestDirFactory("flush");
  Log log;
  Zel::Ptr<FlushWatcher> watcher = new FlushWatcher(log);
  watcher->notifierIs(dir);
  auto const v0 = dir->version();

  dir->hostTableFlushRequestIs("a", request(10, "Ethernet1"));
  dir->hostTableFlushRequestIs("a", request(10, "Ethernet1"));  // identical: nothing
  dir->hostTableFlushRequestIs("b", request(10, "Ethernet1"));  // equal request, other key
  dir->hostTableFlushRequestIs("a", request(10, "Ethernet2"));
  dir->hostTableFlushRequestIs("a", request(5000, "Ethernet2"));  // no range on the VLAN number
  // Five calls give four changes, because the second repeats what "a" already holds. Comparison is
  // with the value under the same key, so "b" counts although its request equals the one in "a".
  EXPECT_EQ(dir->version(), v0 + 4);
  EXPECT_EQ(log.take(), (Events{"onHostTableFlushRequest(a)", "onHostTableFlushRequest(b)",
                                "onHostTableFlushRequest(a)", "onHostTableFlushRequest(a)"}));
  EXPECT_EQ(dir->hostTableFlushRequest("a"), request(5000, "Ethernet2"));
  EXPECT_EQ(dir->hostTableFlushRequest("b"), request(10, "Ethernet1"));
  EXPECT_EQ(dir->hostTableFlushRequestCount(), 2u);

  EXPECT_EQ(dir->hostTableFlushRequest("c"), HostTableFlushRequest());
  // The default request has VLAN 0, so a missing key reads as VLAN 0 and not as an error.
  EXPECT_EQ(HostTableFlushRequest().vlanId(), 0u);
  EXPECT_EQ(dir->hostTableFlushRequestDel("c"), HostTableFlushRequest());
  EXPECT_EQ(dir->version(), v0 + 4);
  EXPECT_TRUE(log.take().empty());

  EXPECT_EQ(dir->hostTableFlushRequestDel("b"), request(10, "Ethernet1"));
  EXPECT_EQ(dir->version(), v0 + 5);
  // A deletion uses the same callback as a store. An observer has to look the key up again to tell
  // the two apart.
  EXPECT_EQ(log.take(), Events{"onHostTableFlushRequest(b)"});

  dir = nullptr;  // "a" is still posted: dropped without a callback
  EXPECT_TRUE(log.take().empty());
}

TEST(HostTableFlushRequestDir, AThrowingObserverIsToldAndTheOthersStillHear) {
  auto dir = Bridging::hostTableFlushRequestDirFactory("flush");
  Log log;
  Zel::Ptr<FlushWatcher> thrower = new FlushWatcher(log, true);
  Zel::Ptr<FlushWatcher> quiet = new FlushWatcher(log);
  // The attach order matters to the expected log: the thrower's call and its exception report come
  // before the quiet watcher's call.
  thrower->notifierIs(dir);
  quiet->notifierIs(dir);
  // The observer's exception stays inside the notification and does not reach the caller of the
  // setter.
  EXPECT_NO_THROW(dir->hostTableFlushRequestIs("k", request(1, "Ethernet1")));
  EXPECT_EQ(log.take(), (Events{"onHostTableFlushRequest(k)", "exception(258)", "onHostTableFlushRequest(k)"}));
}
