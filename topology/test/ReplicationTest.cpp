// Replicating the topology configuration: the VLAN-to-topology mappings travel as the identities of
// the topologies they refer to, which the replica finds among its own.
#include <tolva/topology/TopoConfig.h>

#include <zel/Replication.h>

#include <gtest/gtest.h>

namespace {

using namespace Bridging::Topology;
using Bridging::VlanId;

void send(Zel::AttrLogWriter& writer, Zel::AttrLogReplica& replica) {
  replica.apply(writer.log()->bytes());
  writer.log()->clear();
}

TEST(TopologyReplicationTest, MappingsReachTheReplicaAndKeepTheirRemovedTopologies) {
  Zel::Ptr<Config> c = configFactory("topo");
  Zel::Ptr<TopoConfig> a = c->topoConfigIs("a", 1, discarding, false);
  c->topoConfigIs("b", 2, forwarding, true);
  a->topoPortConfigIs(Corvid::IntfId(Zel::String8("Ethernet1")), 3, learning);
  // The mappings are declared before the topologies: the state must still send the topologies first.
  c->vidToTopoMapIs(VlanId(5), a);
  Zel::AttrLogWriter writer(c);
  Zel::Ptr<Config> r = configFactory("topo");
  Zel::AttrLogReplica replica(r);
  send(writer, replica);
  ASSERT_NE(r->topoConfig("a"), nullptr);
  EXPECT_EQ(r->vidToTopoMap(VlanId(5)), r->topoConfig("a"));

  c->vidToTopoMapIs(VlanId(6), c->topoConfig("b"));
  send(writer, replica);
  EXPECT_EQ(r->vidToTopoMap(VlanId(6)), r->topoConfig("b"));

  // A removed topology lives on through its mapping, on both sides; a new mapping to it finds the
  // replica's own copy.
  c->topoConfigDel("a");
  send(writer, replica);
  Zel::Ptr<TopoConfig> kept = r->vidToTopoMap(VlanId(5));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(r->topoConfig("a"), nullptr);
  EXPECT_EQ(kept->parent(), nullptr);
  EXPECT_EQ(kept->topoPortConfigCount(), 1u);
  c->vidToTopoMapIs(VlanId(7), a);
  c->vidToTopoMapIs(VlanId(6), nullptr);
  send(writer, replica);
  EXPECT_EQ(r->vidToTopoMap(VlanId(7)), kept);
  EXPECT_EQ(r->vidToTopoMap(VlanId(6)), nullptr);
  EXPECT_EQ(Zel::attrLogState(*r), Zel::attrLogState(*c));
  EXPECT_EQ(replica.refusals(), 0u);

  // A replica that starts now never saw the removed topology: its mappings are refused, counted and
  // left out, never pointing at anything.
  Zel::AttrLogWriter late(c);
  Zel::Ptr<Config> fresh = configFactory("topo");
  Zel::AttrLogReplica freshReplica(fresh);
  send(late, freshReplica);
  EXPECT_EQ(freshReplica.refusals(), 2u);
  EXPECT_EQ(fresh->vidToTopoMapCount(), 0u);
  EXPECT_NE(fresh->topoConfig("b"), nullptr);
}

TEST(TopologyReplicationTest, AWritersFreshStartDeletesTheMappingsAndTopologiesItNoLongerHolds) {
  Zel::Ptr<Config> c = configFactory("topo");
  c->vidToTopoMapIs(VlanId(5), c->topoConfigIs("a", 1, discarding, false));
  c->vidToTopoMapIs(VlanId(6), c->topoConfigIs("b", 2, forwarding, true));
  Zel::Ptr<Config> r = configFactory("topo");
  Zel::AttrLogReplica replica(r);
  {
    Zel::AttrLogWriter writer(c);
    send(writer, replica);
  }
  Zel::Ptr<TopoConfig> const a = r->topoConfig("a");
  // Changes made while no writer runs reach the replica only through the next writer's state.
  c->vidToTopoMapIs(VlanId(6), nullptr);
  c->topoConfigDel("b");
  c->vidToTopoMapIs(VlanId(7), c->topoConfig("a"));
  Zel::AttrLogWriter writer(c);
  send(writer, replica);
  EXPECT_EQ(Zel::attrLogState(*r), Zel::attrLogState(*c));
  EXPECT_EQ(r->topoConfig("b"), nullptr);
  EXPECT_EQ(r->vidToTopoMap(VlanId(6)), nullptr);
  EXPECT_EQ(r->vidToTopoMap(VlanId(7)), a);
  EXPECT_EQ(r->topoConfig("a"), a);  // what both hold stays the same entity
  EXPECT_EQ(replica.refusals(), 0u);
}

TEST(TopologyReplicationTest, AReplicaRootOfAnotherNameResolvesNothingOfTheOriginal) {
  Zel::Ptr<Config> c = configFactory("topo");
  c->vidToTopoMapIs(VlanId(5), c->topoConfigIs("a", 1, discarding, false));
  Zel::AttrLogWriter writer(c);
  Zel::Ptr<Config> r = configFactory("other");
  Zel::AttrLogReplica replica(r);
  send(writer, replica);
  EXPECT_NE(r->topoConfig("a"), nullptr);
  EXPECT_EQ(r->vidToTopoMapCount(), 0u);
  EXPECT_EQ(replica.refusals(), 1u);
}

}  // namespace
