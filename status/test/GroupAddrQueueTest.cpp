// The 8-bit-indexed address queue of a reserved-MAC forward group: each case is a sequence of
// operations with the results, callbacks and version changes each must give, then the queue it
// must leave.
#include "Support.h"

#include <tolva/status/HwCapabilities.h>

#include <sstream>
#include <stdexcept>

using namespace StatusTest;
using Group = Bridging::IeeeReservedMacForwardGroup;

namespace {

// Real indexes arrive as std::uint8_t and are stored as 0 to 255, so -1 cannot be mistaken for
// one.
constexpr int metadata = -1;  // the onGroupAddrMetadata() callback in a list of onGroupAddr indexes
constexpr int zero = -1;      // the all-zero address in place of an address tag

// The tag is cut to 8 bits. entriesOf() reads it back from byte 5 of the address, so tags must
// stay within 0 to 255 to be told apart in the expected text.
Corvid::EthAddr address(int tag) { return tag == zero ? Corvid::EthAddr() : mac(std::uint8_t(tag)); }

class GroupWatcher : public Group::NotifieeConst {
 public:
  explicit GroupWatcher(std::vector<int>& calls) : calls_(calls) {}
  void onGroupAddrMetadata() override { calls_.push_back(metadata); }
  void onGroupAddr(std::uint8_t index) override { calls_.push_back(index); }

 private:
  // Shared with run(), which empties it before each step. The vector must outlive the watcher.
  std::vector<int>& calls_;
};

enum class Op { enq, deq, is, del, delAll, meta };

// The defaults describe a step that does nothing visible: no callback, no version change, no error
// and an all-zero result. The helpers below fill the fields by position, so a new field in the
// middle would shift their values.
struct Step {
  Op op;
  unsigned index = 0;  // groupAddrIs / groupAddrDel index, or the firstIndex of groupAddrMetadataIs
  unsigned next = 0;   // the nextIndex of groupAddrMetadataIs
  int addr = 0;        // the address tag given
  int returns = zero;  // the address tag groupAddrDeq / groupAddrDel give back
  std::vector<int> calls = {};
  unsigned versions = 0;
  bool full = false;  // raises "linkqueue index space full"
};

// A successful append gives one callback with the index it took and one version step.
Step enq(int addr, int index) { return {Op::enq, 0, 0, addr, zero, {index}, 1}; }
Step enqFull(int addr) { return {Op::enq, 0, 0, addr, zero, {}, 0, true}; }
// The version is expected to rise once per callback, so an empty list also states that the version
// stays put, as when an empty queue is dequeued.
Step deq(int returns, std::vector<int> calls) { return {Op::deq, 0, 0, 0, returns, calls, unsigned(calls.size())}; }
// With counts false the write must go unnoticed: no callback and no version step. Both
// expectations follow from the one flag so they cannot disagree.
Step is(unsigned index, int addr, bool counts) {
  return {Op::is, index, 0, addr, zero, counts ? std::vector<int>{int(index)} : std::vector<int>{}, counts ? 1u : 0u};
}
Step isFull(unsigned index, int addr) { return {Op::is, index, 0, addr, zero, {}, 0, true}; }
Step del(unsigned index, int returns, std::vector<int> calls) {
  return {Op::del, index, 0, 0, returns, calls, unsigned(calls.size())};
}
Step delAll(std::vector<int> calls) { return {Op::delAll, 0, 0, 0, zero, calls, unsigned(calls.size())}; }
// Setting the metadata calls back but leaves the version as it was, hence one call and 0 versions.
Step meta(unsigned first, unsigned next) { return {Op::meta, first, next, 0, zero, {metadata}, 0}; }

struct Case {
  char const* name;
  // The tag is masked to 8 bits in run(): index 155 gets tag 255, and index 156 gets 256 & 0xff,
  // which is 0.
  unsigned fill;  // groupAddrEnq of this many addresses first, tagged 100 + their index
  std::vector<Step> steps;
  unsigned count, first, next;
  char const* entries;  // "index:tag ..." from head to tail; null: not checked
};

std::string entriesOf(Group const& group) {
  std::ostringstream out;
  // A default-constructed iterator serves as the end. The loop follows the entries present, so
  // gaps in the indexes are simply absent from the text.
  for (auto it = group.groupAddrIteratorConst(); it != decltype(it)(); ++it) {
    if (out.tellp() > 0) out << ' ';
    out << unsigned(it->index()) << ':' << unsigned(it->value().byte(5));
  }
  return out.str();
}

std::string describe(Step const& s) {
  // Indexed by the value of Op, so the names must stay in the order of the enumerators.
  char const* names[] = {"enq", "deq", "is", "del", "delAll", "meta"};
  return std::string(names[int(s.op)]) + "(" + std::to_string(s.index) + ", " + std::to_string(s.addr) + ")";
}

void run(Case const& c) {
  SCOPED_TRACE(c.name);
  auto group = Bridging::ieeeReservedMacForwardGroupFactory("g");
  // The filling happens before the watcher is attached, so its callbacks do not appear in the
  // first step's list.
  for (unsigned i = 0; i < c.fill; ++i) group->groupAddrEnq(address(int(100 + i) & 0xff));
  std::vector<int> calls;
  Zel::Ptr<GroupWatcher> watcher = new GroupWatcher(calls);
  watcher->notifierIs(group);

  for (Step const& s : c.steps) {
    SCOPED_TRACE(describe(s));
    calls.clear();
    auto const v = group->version();
    Corvid::EthAddr result;
    // The operation runs inside rangeError(), which turns a range error into its text. A step that
    // raises nothing must give an empty string, so the same comparison covers both outcomes.
    std::string error = rangeError([&] {
      switch (s.op) {
        case Op::enq:
          group->groupAddrEnq(address(s.addr));
          break;
        case Op::deq:
          result = group->groupAddrDeq();
          break;
        case Op::is:
          group->groupAddrIs(std::uint8_t(s.index), address(s.addr));
          break;
        case Op::del:
          result = group->groupAddrDel(std::uint8_t(s.index));
          break;
        case Op::delAll:
          group->groupAddrDelAll();
          break;
        case Op::meta: {
          Group::GroupAddrMetadata m;
          // These take the full unsigned values; the group keeps the low 8 bits. meta(300, 258)
          // therefore ends as first 300 - 256 = 44 and next 258 - 256 = 2.
          m.firstIndexIs(s.index);
          m.nextIndexIs(s.next);
          group->groupAddrMetadataIs(m);
          break;
        }
      }
    });
    EXPECT_EQ(error, s.full ? "linkqueue index space full" : "");
    // Only these two operations return an address. For the others result stays all-zero and is not
    // compared.
    if (s.op == Op::deq || s.op == Op::del) {
      EXPECT_EQ(result, address(s.returns));
    }
    EXPECT_EQ(calls, s.calls);
    EXPECT_EQ(group->version(), v + s.versions);
  }

  EXPECT_EQ(group->groupAddrCount(), c.count);
  EXPECT_EQ(group->groupAddrMetadata().firstIndex(), c.first);
  EXPECT_EQ(group->groupAddrMetadata().nextIndex(), c.next);
  if (c.entries) {
    EXPECT_EQ(entriesOf(*group), c.entries);
  }
  // Reading by index must agree with iterating. This also runs for the cases whose entries text is
  // null, so the large queues are covered too.
  for (auto it = group->groupAddrIteratorConst(); it != decltype(it)(); ++it)
    EXPECT_EQ(group->groupAddr(it->index()), it->value());
}

// One of the 256 indexes stays free, so 255 entries fill the queue. In the wrap-around case
// indexes 0 to 254 are taken; the dequeue frees 0 and moves first to 1, the append takes 255 and
// next wraps to 0, and the following append is refused. An equal address is ignored only at an
// index below the count: after one dequeue from three entries the count is 2, so rewriting index 2
// with the same address still calls back.
std::vector<Case> const cases = {
    {"a new group dequeues nothing", 0, {deq(zero, {})}, 0, 0, 0, ""},
    {"appends take 0, 1, 2", 0, {enq(10, 0), enq(11, 1), enq(12, 2)}, 3, 0, 3, "0:10 1:11 2:12"},
    {"dequeue takes the head", 3, {deq(100, {0})}, 2, 1, 3, "1:101 2:102"},
    {"dequeuing the only entry empties the queue", 1, {deq(100, {0}), deq(zero, {})}, 0, 1, 1, ""},
    {"255 entries, then full", 255, {enqFull(7)}, 255, 0, 255, nullptr},
    {"a full queue refuses an explicit append too", 255, {isFull(255, 7)}, 255, 0, 255, nullptr},
    {"wrap-around after one dequeue", 255, {deq(100, {0}), enq(7, 255), enqFull(8)}, 255, 1, 0, nullptr},
    {"deleting the tail reuses its index", 3, {del(2, 102, {2}), enq(9, 2)}, 3, 0, 3, "0:100 1:101 2:9"},
    {"deleting an inner entry leaves a gap", 3, {del(1, 101, {1}), enq(9, 3)}, 3, 0, 4, "0:100 2:102 3:9"},
    {"deleting an absent index changes nothing", 3, {del(9, zero, {})}, 3, 0, 3, "0:100 1:101 2:102"},
    {"deleting the head by index", 3, {del(0, 100, {0})}, 2, 1, 3, "1:101 2:102"},
    {"delete all goes from the head", 3, {delAll({0, 1, 2})}, 0, 3, 3, ""},
    {"explicit indexes on an empty group", 0, {is(5, 50, true), is(2, 20, true)}, 2, 2, 6, "2:20 5:50"},
    {"explicit index between entries",
     0,
     {is(2, 20, true), is(6, 60, true), is(4, 40, true), enq(70, 7)},
     4,
     2,
     8,
     "2:20 4:40 6:60 7:70"},
    {"an equal address below the count changes nothing",
     3,
     {is(1, 101, false), is(1, 55, true)},
     3,
     0,
     3,
     "0:100 1:55 2:102"},
    {"an equal address at an index not below the count still counts",
     3,
     {deq(100, {0}), is(2, 102, true)},
     2,
     1,
     3,
     "1:101 2:102"},
    {"metadata neither compares nor counts", 2, {meta(0, 2), meta(300, 258)}, 2, 44, 2, "0:100 1:101"},
    // The first index can be set apart from the head's: deletion and dequeue go by the entries'
    // own indexes, never by the first index.
    {"delete by index after the first index was set apart",
     3,
     {meta(1, 3), del(1, 101, {1}), del(0, 100, {0})},
     1,
     2,
     3,
     "2:102"},
    {"deleting the first index when no entry carries it",
     3,
     {meta(7, 3), del(7, zero, {})},
     3,
     7,
     3,
     "0:100 1:101 2:102"},
    {"dequeue after the first index was set apart", 2, {meta(7, 2), deq(100, {0})}, 1, 1, 2, "1:101"},
    {"an empty group is never full", 0, {meta(5, 4), enq(9, 4)}, 1, 4, 5, "4:9"},
};

}  // namespace

TEST(GroupAddrQueue, OperationSequences) {
  // run() makes a new group for each case, so no case depends on the one before it.
  for (Case const& c : cases) run(c);
}

TEST(GroupAddrQueue, DestructionCallsNoQueueCallback) {
  auto group = Bridging::ieeeReservedMacForwardGroupFactory("g");
  for (int i = 0; i < 3; ++i) group->groupAddrEnq(address(i));
  std::vector<int> calls;
  Zel::Ptr<GroupWatcher> watcher = new GroupWatcher(calls);
  watcher->notifierIs(group);
  // Releases the group while the watcher is still held. The three entries go without a callback,
  // and the watcher's notifier becomes null instead of dangling.
  group = nullptr;
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(watcher->notifier(), nullptr);
}

TEST(GroupAddrQueue, AccessorsAndTheHiddenMetadata) {
  auto group = Bridging::ieeeReservedMacForwardGroupFactory("g");
  EXPECT_EQ(group->name(), Zel::Name("g"));
  group->groupAddrEnq(address(1));
  // Three reads follow before the count is checked: two by index and one of the entry count. The
  // read of the absent index 1 counts like the others.
  auto const accesses = group->accessCount();
  EXPECT_EQ(group->groupAddr(0), address(1));
  EXPECT_EQ(group->groupAddr(1), Corvid::EthAddr());
  EXPECT_EQ(group->groupAddrCount(), 1u);
  EXPECT_EQ(group->accessCount(), accesses + 3);
  EXPECT_EQ(group->attributeString(259), Zel::String8("groupAddr"));
  // The qualified call skips any override and asks the base class directly. Equal answers mean
  // that the group gives id 258 no name of its own, while 259 is named.
  EXPECT_EQ(group->attributeString(258), group->Zel::Entity::attributeString(258));  // hidden

  Group::GroupAddrMetadata a, b;
  EXPECT_EQ(a, b);
  // 300 does not fit in 8 bits, so it shows where the narrowing happens: in the group when the
  // metadata is stored, not in this value type.
  b.nextIndexIs(300);
  EXPECT_NE(a, b);
  EXPECT_EQ(b.nextIndex(), 300u);  // the value keeps 32 bits; only the entity keeps 8
}
