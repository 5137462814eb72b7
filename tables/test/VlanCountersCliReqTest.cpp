// The clear request is a map, not a set: false is stored like true, only deletion removes a key.
#include <gtest/gtest.h>
#include <tolva/tables/VlanCountersCliReq.h>
#include <zel/Replication.h>
#include <zel/TypeRegistry.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

using Bridging::VlanId;

// Notes the VLAN id of every callback. The callback carries only the key, so setting true, setting
// false and removing all look alike here; the tests tell them apart by the entity's value and
// count.
class Log : public Bridging::VlanCountersCliReq::NotifieeConst {
 public:
  void onClearCountersRequest(VlanId v) override { keys.push_back(v.value()); }
  std::vector<unsigned> keys;
};

TEST(VlanCountersCliReqTest, FalseIsAValueAndOnlyDeletionRemovesAKey) {
  auto req = Bridging::vlanCountersCliReqFactory("req");
  Zel::Ptr<Log> log = new Log;
  log->notifierIs(req);
  std::uint64_t v = req->version();

  req->clearCountersRequestIs(VlanId(5), false);
  EXPECT_EQ(req->version(), v + 1);
  EXPECT_EQ(log->keys, std::vector<unsigned>{5});
  // Reads false, just as a missing key would. Only the count on the next line shows that the entry
  // exists.
  EXPECT_FALSE(req->clearCountersRequest(VlanId(5)));
  EXPECT_EQ(req->clearCountersRequestCount(), 1u);  // present, though it reads as an absent key does

  req->clearCountersRequestIs(VlanId(5), false);  // unchanged: nothing
  EXPECT_EQ(req->version(), v + 1);
  EXPECT_EQ(log->keys.size(), 1u);
  req->clearCountersRequestIs(VlanId(5), true);
  EXPECT_TRUE(req->clearCountersRequest(VlanId(5)));
  EXPECT_EQ(log->keys.size(), 2u);

  EXPECT_FALSE(req->clearCountersRequestDel(VlanId(6)));  // absent: nothing
  EXPECT_EQ(log->keys.size(), 2u);
  req->clearCountersRequestIs(VlanId(7), false);
  log->keys.clear();
  // Del returns the value removed, so false comes back for the absent VLAN 6 and for the stored
  // VLAN 7 alike. The log and the count show the difference.
  EXPECT_FALSE(req->clearCountersRequestDel(VlanId(7)));  // present with false: removed and notified
  EXPECT_EQ(log->keys, std::vector<unsigned>{7});
  EXPECT_EQ(req->clearCountersRequestCount(), 1u);
  EXPECT_TRUE(req->clearCountersRequestDel(VlanId(5)));

  // 20 is stored as false and the other two as true, so the removal of all must tell observers
  // about false entries as well.
  for (unsigned k : {10, 20, 30}) req->clearCountersRequestIs(VlanId(std::uint16_t(k)), k != 20);
  log->keys.clear();
  req->clearCountersRequestDelAll();
  // Sorted because the order in which the entries are removed is not part of what is checked.
  std::sort(log->keys.begin(), log->keys.end());
  EXPECT_EQ(log->keys, (std::vector<unsigned>{10, 20, 30}));
  EXPECT_EQ(req->clearCountersRequestCount(), 0u);

  // Destroyed with entries left: nobody hears of them.
  req->clearCountersRequestIs(VlanId(1), true);
  log->keys.clear();
  req = nullptr;
  EXPECT_TRUE(log->keys.empty());
}

TEST(VlanCountersCliReqTest, EntriesReachAReplicaOneKeyAtATime) {
  auto req = Bridging::vlanCountersCliReqFactory("req");
  req->clearCountersRequestIs(VlanId(1), true);
  // Key 1 was set before the writer existed, so the first apply carries the state found at that
  // point. Clearing the log afterwards leaves only later changes for the second apply, and the
  // observer attached in between hears just those.
  Zel::AttrLogWriter writer(req);
  auto replica = Bridging::vlanCountersCliReqFactory("req");
  Zel::AttrLogReplica apply(replica);
  apply.apply(writer.log()->bytes());
  writer.log()->clear();
  Zel::Ptr<Log> heard = new Log;
  heard->notifierIs(replica);
  req->clearCountersRequestIs(VlanId(2), false);
  req->clearCountersRequestIs(VlanId(1), false);
  req->clearCountersRequestDel(VlanId(1));
  req->clearCountersRequestIs(VlanId(3), true);
  apply.apply(writer.log()->bytes());
  // One callback per operation, in the order made: 2 set, 1 changed to false, 1 removed, 3 set.
  // The two steps on key 1 are not folded into one.
  EXPECT_EQ(heard->keys, (std::vector<unsigned>{2, 1, 1, 3}));
  EXPECT_EQ(replica->clearCountersRequestCount(), 2u);
  EXPECT_FALSE(replica->clearCountersRequest(VlanId(2)));  // false, and present
  EXPECT_TRUE(replica->clearCountersRequest(VlanId(3)));
}

TEST(VlanCountersCliReqTest, TheConstructingOperationMakesWhatTheFactoryMakes) {
  using Bridging::VlanCountersCliReq;
  // The address of a static member function has a plain function pointer type. The build therefore
  // stops if this operation becomes a non-static member, gains an overload or changes its
  // signature.
  static_assert(
      std::is_same_v<decltype(&VlanCountersCliReq::VlanCountersCliReqIs), Zel::Ptr<VlanCountersCliReq> (*)(Zel::Name)>);
  Zel::Ptr<VlanCountersCliReq> made = VlanCountersCliReq::VlanCountersCliReqIs("cli");
  auto byFactory = Bridging::vlanCountersCliReqFactory("cli");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, byFactory);
  EXPECT_EQ(made->name(), "cli");
  EXPECT_EQ(made->references(), 1u);
  EXPECT_EQ(made->version(), byFactory->version());
  EXPECT_EQ(made->clearCountersRequestCount(), 0u);
  EXPECT_EQ(made->parent(), nullptr);
  EXPECT_TRUE(made->zelHasAttrLogInterface());

  // A replica made by it takes the factory-made original's log.
  byFactory->clearCountersRequestIs(VlanId(9), true);
  Zel::AttrLogWriter writer(byFactory);
  // The replica object lives only for this statement; what it applied stays in the entity.
  Zel::AttrLogReplica(made).apply(writer.log()->bytes());
  EXPECT_TRUE(made->clearCountersRequest(VlanId(9)));
}

TEST(VlanCountersCliReqTest, EntriesAreCountedAndStayWhereTheyAreWhileHeld) {
  auto req = Bridging::vlanCountersCliReqFactory("req");
  Zel::Ptr<Log> log = new Log;
  log->notifierIs(req);
  std::uint64_t const v = req->version();
  Zel::Ptr<Bridging::VlanCountersCliReq::ZelClearCountersRequest> held = req->newClearCountersRequest(VlanId(5), true);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->key(), VlanId(5));
  EXPECT_TRUE(held->value());
  EXPECT_EQ(held->references(), 2u);  // the collection's and ours
  EXPECT_EQ(req->version(), v);       // the inserter neither counts nor tells
  EXPECT_TRUE(log->keys.empty());

  // A later value is written into the same entry, however much the collection grows meanwhile.
  for (std::uint16_t k = 100; k < 1100; ++k) req->clearCountersRequestIs(VlanId(k), true);
  req->clearCountersRequestIs(VlanId(5), false);
  EXPECT_FALSE(held->value());
  // For a key already present the inserter gives back the existing entry and writes the new value
  // into it. Key 5 goes from false to true again, which is the value the removal below returns and
  // the held entry keeps.
  EXPECT_EQ(req->newClearCountersRequest(VlanId(5), true), held);
  bool found = false;
  // Compares addresses, since an equal key and value would not prove that the walk meets the very
  // entry held.
  for (auto it = req->clearCountersRequestIteratorConst(); it != req->clearCountersRequestIteratorConstEnd(); ++it)
    found = found || (it->key() == VlanId(5) && &*it == held.ptr());
  EXPECT_TRUE(found);

  // Removed, the held entry lives on with its last value; the key comes back as a new entry.
  EXPECT_TRUE(req->clearCountersRequestDel(VlanId(5)));
  // The collection has let go of its reference, 2 down to 1. As the old entry is still alive, the
  // new one for the same key can't land at its address, which makes the inequality below reliable.
  EXPECT_EQ(held->references(), 1u);
  EXPECT_TRUE(held->value());
  EXPECT_NE(req->newClearCountersRequest(VlanId(5), false), held);

  // Entries held past the entity outlive it too.
  auto other = req->newClearCountersRequest(VlanId(6), true);
  // Removing all entries and dropping the entity leaves this pointer as the entry's only owner,
  // hence a reference count of 1.
  req->clearCountersRequestDelAll();
  req = nullptr;
  log = nullptr;
  EXPECT_EQ(other->key(), VlanId(6));
  EXPECT_TRUE(other->value());
  EXPECT_EQ(other->references(), 1u);
}

TEST(VlanCountersCliReqTest, RegisteredAsAReplicatedEntityWithItsFactory) {
  auto const* type = Zel::TypeRegistry::instance().type("Bridging::VlanCountersCliReq");
  ASSERT_NE(type, nullptr);
  ASSERT_NE(type->attribute("clearCountersRequest"), nullptr);
  EXPECT_EQ(type->attribute("clearCountersRequest")->id, 258u);
  auto made = type->factory({"'cli'"});
  // The factory returns a general entity pointer. Casting to a reference throws if the type is
  // wrong, so the lines below never work on a null.
  auto& req = dynamic_cast<Bridging::VlanCountersCliReq&>(*made);
  EXPECT_EQ(req.name(), "cli");
  EXPECT_EQ(req.attributeString(258), "clearCountersRequest");
}

}  // namespace
