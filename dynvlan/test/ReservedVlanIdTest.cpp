// Reserved VLAN id requests and responses, and the Qsu state entity: per-interface sets and maps in
// which false and 0 are stored values.
#include <tolva/dynvlan/ReservedVlanId.h>
#include <tolva/dynvlan/TolvaQsuState.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Corvid::IntfId intf(char const* name) { return Corvid::IntfId(Zel::String8(name)); }

class RequestRecorder : public TolvaExt::RequestReservedVlanId::Notifiee {
 public:
  Lines lines;
  void onRequest(Corvid::IntfId i) override { lines.push_back("onRequest(" + i.name().string() + ")"); }
};

class ResponseRecorder : public TolvaExt::ResponseReservedVlanId::Notifiee {
 public:
  Lines lines;
  void onResponse(Corvid::IntfId i) override { lines.push_back("onResponse(" + i.name().string() + ")"); }
};

// Follows both directories through create, repeat, read, delete and bulk delete. A stored false or
// 0 reads the same as an absent interface, so the counts and the recorded lines are what tell them
// apart.
TEST(ReservedVlanId, FalseAndNoneAreStoredAndIteratedLikeAnyOtherValue) {
  auto req = TolvaExt::requestReservedVlanIdFactory("requests");
  auto resp = TolvaExt::responseReservedVlanIdFactory("responses");
  Zel::Ptr<RequestRecorder> reqRec = new RequestRecorder;
  Zel::Ptr<ResponseRecorder> respRec = new ResponseRecorder;
  reqRec->notifierIs(req);
  respRec->notifierIs(resp);
  EXPECT_EQ(reqRec->name(), Zel::Name("requests"));

  req->requestIs(intf("Ethernet1"), false);
  req->requestIs(intf("Ethernet1"), false);
  EXPECT_EQ(req->requestCount(), 1u);
  // The iterator is read without an end check, which the count of 1 just above allows.
  EXPECT_EQ(req->requestIteratorConst()->key(), intf("Ethernet1"));
  EXPECT_EQ(req->version(), 1u);

  resp->responseIs(intf("Ethernet1"), Bridging::VlanIdOrNone(0));
  EXPECT_EQ(resp->response(intf("Ethernet1")).value(), 0);
  // Ethernet2 was never stored, yet reads 0 just like Ethernet1. Only the count of 1 below shows
  // the difference.
  EXPECT_EQ(resp->response(intf("Ethernet2")).value(), 0);
  EXPECT_EQ(resp->responseCount(), 1u);

  // Deleting an absent interface gives the defaults and tells nobody.
  EXPECT_FALSE(req->requestDel(intf("Ethernet9")));
  EXPECT_EQ(resp->responseDel(intf("Ethernet9")).value(), 0);
  EXPECT_EQ(reqRec->lines, (Lines{"onRequest(Ethernet1)"}));
  EXPECT_EQ(respRec->lines, (Lines{"onResponse(Ethernet1)"}));

  // The inserters count nothing and tell nobody.
  req->newRequest(intf("Ethernet2"), true);
  resp->newResponse(intf("Ethernet2"), Bridging::VlanIdOrNone(4000));
  EXPECT_TRUE(req->request(intf("Ethernet2")));
  EXPECT_EQ(req->version(), 1u);

  // Cleared so that the lines compared below come from the bulk removal alone.
  respRec->lines.clear();
  resp->responseDelAll();
  // Sorting keeps the check independent of the order in which the entries are removed. Ethernet2
  // appears although its insertion was silent, because its removal is not.
  std::sort(respRec->lines.begin(), respRec->lines.end());
  EXPECT_EQ(respRec->lines, (Lines{"onResponse(Ethernet1)", "onResponse(Ethernet2)"}));
  EXPECT_EQ(resp->responseCount(), 0u);
  EXPECT_EQ(req->attributeString(258), Zel::String8("request"));
  EXPECT_EQ(resp->attributeString(258), Zel::String8("response"));
}

// Records callbacks as lines and, when throwing is set, fails from inside them. The callback for a
// failed notification records without throwing.
class QsuRecorder : public Tolva::TolvaQsuState::Notifiee {
 public:
  Lines lines;
  bool throwing = false;
  // The line is stored before the throw, so a failing callback still leaves its trace ahead of the
  // exception line.
  void note(std::string s) {
    lines.push_back(std::move(s));
    if (throwing) throw std::runtime_error("observer failure");
  }
  void onSubIntfWaitQ(Corvid::IntfId i) override { note("onSubIntfWaitQ(" + i.name().string() + ")"); }
  void onTolvaStatusUpdate() override { note("onTolvaStatusUpdate()"); }
  void onTolvaSubIntfUp() override { note("onTolvaSubIntfUp()"); }
  void onTolvaDownLinksUpdate() override { note("onTolvaDownLinksUpdate()"); }
  void onNotificationException(Zel::AttributeId id) override {
    lines.push_back("exception(" + std::to_string(id) + ")");
  }
};

TEST(TolvaQsuState, FlagsAndTheWaitingSetChangeOnlyWhenDifferent) {
  auto qsu = Tolva::tolvaQsuStateFactory("qsu");
  Zel::Ptr<QsuRecorder> rec = new QsuRecorder;
  rec->notifierIs(qsu);
  // The OR is false only if all three flags start false.
  EXPECT_FALSE(qsu->tolvaStatusUpdate() || qsu->tolvaSubIntfUp() || qsu->tolvaDownLinksUpdate());
  EXPECT_FALSE(qsu->subIntfWaitQ(intf("Ethernet1.1")));
  EXPECT_EQ(qsu->subIntfWaitQCount(), 0u);

  // Waiting with the value false still creates a member, so this counts as a change; the repeat
  // below does not.
  qsu->subIntfWaitQIs(intf("Ethernet1.1"), false);
  qsu->subIntfWaitQIs(intf("Ethernet1.1"), false);
  qsu->tolvaStatusUpdateIs(false);
  qsu->tolvaSubIntfUpIs(true);
  qsu->tolvaSubIntfUpIs(true);
  qsu->tolvaDownLinksUpdateIs(true);
  EXPECT_EQ(qsu->subIntfWaitQCount(), 1u);
  // Six calls give three versions: the new member and the two flags that went from false to true.
  // Setting tolvaStatusUpdate to false changes nothing.
  EXPECT_EQ(qsu->version(), 3u);
  EXPECT_EQ(rec->lines, (Lines{"onSubIntfWaitQ(Ethernet1.1)", "onTolvaSubIntfUp()", "onTolvaDownLinksUpdate()"}));

  rec->lines.clear();
  rec->throwing = true;
  // The observer's exception does not reach this caller. It comes back to the observer as
  // onNotificationException with the id of the attribute, and the next setter still notifies.
  EXPECT_FALSE(qsu->subIntfWaitQDel(intf("Ethernet1.1")));
  qsu->tolvaStatusUpdateIs(true);
  EXPECT_EQ(rec->lines,
            (Lines{"onSubIntfWaitQ(Ethernet1.1)", "exception(258)", "onTolvaStatusUpdate()", "exception(259)"}));

  char const* const names[] = {"subIntfWaitQ", "tolvaStatusUpdate", "tolvaSubIntfUp", "tolvaDownLinksUpdate"};
  // The names are listed in id order from 258, so id 260 picks names[2], tolvaSubIntfUp.
  for (Zel::AttributeId id = 258; id <= 261; ++id) EXPECT_EQ(qsu->attributeString(id), Zel::String8(names[id - 258]));
}

}  // namespace
