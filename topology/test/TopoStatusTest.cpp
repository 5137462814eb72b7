// The two topology status trees: defaults, find-or-create with the creation nonce, the change
// record's setter, destruction, and the independence of the instance tree.
#include "Support.h"

#include <tolva/topology/InstStatus.h>
#include <tolva/topology/TopoStatus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace Bridging::Topology;
using namespace TopologyTesting;

namespace {

class StatusRecorder : public Recorder<Status::Notifiee> {
 public:
  using Recorder::Recorder;
  void onTopoStatus(Zel::Name n) override { record("onTopoStatus", n); }
  void onMaximumMstpInstances() override { record("onMaximumMstpInstances()"); }
};

class PortRecorder : public Recorder<TopoPortStatus::Notifiee> {
 public:
  using Recorder::Recorder;
  void onState() override { record("onState()"); }
  void onChangeInfo() override { record("onChangeInfo()"); }
  void onLowerAgingTimeReport() override { record("onLowerAgingTimeReport()"); }
};

TEST(TopoStatus, NewEntitiesHaveTheirDefaults) {
  auto root = statusFactory("s");
  EXPECT_EQ(root->maximumMstpInstances(), 65u);
  EXPECT_EQ(root->maximumTopologiesSupported(), 0u);
  EXPECT_FALSE(root->hardwareConfigured());
  EXPECT_EQ(root->topoStatusCount(), 0u);

  auto port = topoPortStatusFactory(intf("Ethernet1"), 9);
  EXPECT_EQ(port->state(), portStateUnknown);
  EXPECT_EQ(port->changeInfo(), TopoPortChangeInfo());
  EXPECT_EQ(port->fdbFlushReport(), 0u);
  EXPECT_EQ(port->lowerAgingTimeReport(), 0.0);
  EXPECT_EQ(port->attributeString(261), Zel::String8("changeInfo"));
  EXPECT_EQ(port->attributeString(263), Zel::String8("lowerAgingTimeReport"));
  EXPECT_EQ(root->attributeString(261), Zel::String8("hardwareConfigured"));

  Log log;
  Zel::Ptr<PortRecorder> rec = new PortRecorder(log);
  rec->notifierIs(port);
  port->stateIs(portStateUnknown);
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(port->version(), 0u);
}

// The same rules hold for both trees' find-or-create: the main tree's and the instance tree's.
template <class Root>
void findOrCreateWithNonce(Zel::Ptr<Root> root) {
  auto topo = root->topoStatusIs("t1", 5);
  EXPECT_EQ(topo->parentAttrId(), 258u);
  auto const v0 = root->version();
  EXPECT_EQ(root->topoStatusIs("t1", 5), topo);
  EXPECT_EQ(root->version(), v0 + 1);
  EXPECT_EQ(errorOf([&] { root->topoStatusIs("t1", 6); }),
            "Reinstantiating the entity with name 't1' where constructor parameter attribute _creationNonce has a "
            "different value of 6 than the current value of 5 not allowed");
  EXPECT_EQ(root->version(), v0 + 1);

  auto port = topo->topoPortStatusIs(intf("Ethernet1"), 2);
  EXPECT_EQ(port->parentAttrId(), 259u);
  EXPECT_EQ(port->parent(), topo.ptr());
  port->stateIs(forwarding);
  EXPECT_EQ(topo->topoPortStatusIs(intf("Ethernet1"), 2), port);
  EXPECT_EQ(port->state(), forwarding);  // a hit leaves the status as it is
  EXPECT_EQ(errorOf([&] { topo->topoPortStatusIs(intf("Ethernet1"), 3); }),
            "Reinstantiating the entity with name '' where constructor parameter attribute _creationNonce has a "
            "different value of 3 than the current value of 2 not allowed");
}

TEST(TopoStatus, FindOrCreateComparesTheNonceInBothTrees) {
  findOrCreateWithNonce(statusFactory("s"));
  findOrCreateWithNonce(Inst::statusFactory("i"));
}

TEST(TopoStatus, AHitNotifiesNobody) {
  Log log;
  auto root = statusFactory("s");
  Zel::Ptr<StatusRecorder> rec = new StatusRecorder(log);
  rec->notifierIs(root);
  root->topoStatusIs("t1", 5);
  root->topoStatusIs("t1", 5);
  root->maximumMstpInstancesIs(4000000000u);  // no range
  EXPECT_EQ(log.take(), (Lines{"onTopoStatus('t1')", "onMaximumMstpInstances()"}));
}

TEST(TopoStatus, ChangeInfoComparesWithTheRecordsEquality) {
  Log log;
  auto port = topoPortStatusFactory(intf("Ethernet1"), 1);
  Zel::Ptr<PortRecorder> rec = new PortRecorder(log);
  rec->notifierIs(port);
  double const nan = std::numeric_limits<double>::quiet_NaN();
  port->changeInfoIs(TopoPortChangeInfo(-0.0, 0));
  port->changeInfoIs(TopoPortChangeInfo(3.0, 1));
  port->changeInfoIs(TopoPortChangeInfo(3.0, 1));
  port->changeInfoIs(TopoPortChangeInfo(nan, 1));
  port->changeInfoIs(TopoPortChangeInfo(nan, 1));
  port->lowerAgingTimeReportIs(nan);
  EXPECT_EQ(log.take(), (Lines{"onChangeInfo()", "onChangeInfo()", "onChangeInfo()", "onLowerAgingTimeReport()"}));
  EXPECT_EQ(port->version(), 4u);

  rec->throwing = true;
  port->stateIs(learning);
  EXPECT_EQ(log.take(), (Lines{"onState()", "exception(260)"}));
}

TEST(TopoStatus, DestroyingARootRemovesEachTopologyWithItsNotification) {
  Log log;
  Zel::Ptr<StatusRecorder> rec = new StatusRecorder(log);
  {
    auto root = statusFactory("s");
    root->topoStatusIs("a", 1)->topoPortStatusIs(intf("Ethernet1"), 1);
    root->topoStatusIs("b", 2);
    rec->notifierIs(root);
  }
  auto lines = log.take();
  std::sort(lines.begin() + 1, lines.end());  // hash order
  EXPECT_EQ(lines, (Lines{"onZeroReferences()", "onTopoStatus('a')", "onTopoStatus('b')"}));
}

TEST(InstStatus, IsAReducedTreeOfTheSamePortsAndIndependentOfTheMainOne) {
  auto inst = Inst::statusFactory("i");
  EXPECT_EQ(inst->maximumMstpInstances(), 65u);
  EXPECT_EQ(inst->topoStatusCount(), 0u);
  EXPECT_EQ(inst->attributeString(259), Zel::String8("maximumMstpInstances"));

  Zel::Ptr<TopoPortStatus> port = inst->topoStatusIs("t", 1)->topoPortStatusIs(intf("Ethernet4"), 1);
  EXPECT_EQ(port->state(), portStateUnknown);
  EXPECT_EQ(port->changeInfo(), TopoPortChangeInfo());
  EXPECT_EQ(port->fdbFlushReport(), 0u);

  auto main = statusFactory("s");
  auto mainPort = main->topoStatusIs("t", 1)->topoPortStatusIs(intf("Ethernet4"), 1);
  mainPort->stateIs(forwarding);
  EXPECT_NE(mainPort, port);
  EXPECT_EQ(port->state(), portStateUnknown);
}

}  // namespace
