/*
 * Pins down how Pkt handles its buffer: pushing and popping at the head, length limits, and typed
 * header views. The tests build frames with PamFrames::frame, act on a copy, and compare lengths,
 * room and bytes to show that the payload survives.
 */
#include <pam/Pkt.h>
#include <pam/test/Frames.h>

#include <zel/Exception.h>

#include <gtest/gtest.h>

namespace {

using Corvid::Pkt;
using PamFrames::Bytes;

Bytes bytesOf(Pkt const& p) { return Bytes(p.bytes().begin(), p.bytes().end()); }

TEST(PktTest, HeadDataPushesAndPopsInPlaceWhileThereIsRoom) {
  Bytes const f = PamFrames::frame({0x0800}, 20);
  Zel::Ptr<Pkt> p = Pkt::copyOf(f, 4);
  std::uint8_t const* const before = p->data();
  std::uint8_t* head = p->newSharedHeadData(4);
  // The push uses up the 4 bytes of head room, so the data pointer moves back and nothing is
  // copied; a pop returns it to the same address.
  EXPECT_EQ(head, before - 4);
  EXPECT_EQ(p->len(), 24u);
  EXPECT_EQ(p->headRoom(), 0u);
  EXPECT_EQ(Bytes(p->bytes().begin() + 4, p->bytes().end()), f);
  p->delSharedHeadData(4);
  EXPECT_EQ(p->data(), before);
  EXPECT_EQ(bytesOf(*p), f);
}

TEST(PktTest, PushWithoutRoomMovesTheDataIntoALargerBuffer) {
  Bytes const f = PamFrames::frame({0x0800}, 60);
  // 3 bytes of room is one too few for a push of 4, so it must reallocate just as 0 does. The
  // larger buffer keeps the original head room in front of the new bytes.
  for (std::size_t room : {0u, 3u}) {
    Zel::Ptr<Pkt> p = Pkt::copyOf(f, room);
    std::uint8_t* head = p->newSharedHeadData(4);
    EXPECT_EQ(head, p->data());
    EXPECT_EQ(p->len(), 64u);
    EXPECT_EQ(Bytes(p->bytes().begin() + 4, p->bytes().end()), f) << "room " << room;
    EXPECT_EQ(p->headRoom(), room);
    EXPECT_EQ(p->tailRoom(), 0u);
  }
}

TEST(PktTest, LengthsBeyondThePacketAreRefused) {
  Zel::Ptr<Pkt> p = Pkt::copyOf(PamFrames::frame({}, 10), 2);
  EXPECT_THROW(p->delSharedHeadData(11), Zel::RangeException);
  EXPECT_THROW(p->lenIs(11), Zel::RangeException);
  // A refused call leaves the length unchanged, and removing exactly all 10 bytes is allowed.
  EXPECT_EQ(p->len(), 10u);
  p->delSharedHeadData(10);
  EXPECT_EQ(p->len(), 0u);
  Pkt q(100, 8);
  q.lenIs(100);
  EXPECT_THROW(q.lenIs(101), Zel::RangeException);
}

TEST(PktTest, HeaderViewsFitInsideThePacketOrAreNull) {
  Zel::Ptr<Pkt> p = Pkt::copyOf(PamFrames::frame({0x8100, 0xa064, 0x0800}, 18));
  auto* eth = p->hdr<Corvid::EthHdr>();
  ASSERT_NE(eth, nullptr);
  EXPECT_EQ(eth->dst(), Corvid::EthAddr(0x02, 0, 0, 0, 0, 0x01));
  EXPECT_EQ(eth->src(), Corvid::EthAddr(0x02, 0, 0, 0, 0, 0x02));
  EXPECT_EQ(eth->typeOrLen().value(), 0x8100);
  auto* tag = p->hdr<Corvid::Eth8021QHdr>(14);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->tagControl().value(), 0xa064);
  // The VLAN id is the low 12 bits of the tag control: 0xa064 gives 0x064, which is 100.
  EXPECT_EQ(tag->vlanId(), 100);
  EXPECT_EQ(tag->typeOrLen().value(), 0x0800);
  // Views point into the packet, so these writes show up in its bytes in network order.
  tag->tagControlIs(Corvid::NetU16(0x0123));
  eth->srcIs(Corvid::EthAddr(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(bytesOf(*p), (Bytes{0x02, 0, 0, 0, 0, 0x01, 1, 2, 3, 4, 5, 6, 0x81, 0x00, 0x01, 0x23, 0x08, 0x00}));

  // The 4-byte tag fits at 14, ending at 18, but not at 15. With the largest offset, adding the
  // header size would wrap to 3, so a plain check of the sum would let it through.
  EXPECT_EQ(p->hdr<Corvid::Eth8021QHdr>(15), nullptr);
  EXPECT_EQ(p->hdr<Corvid::Eth8021QHdr>(~std::size_t(0)), nullptr);
  p->lenIs(13);
  EXPECT_EQ(p->hdr<Corvid::EthHdr>(), nullptr);
}

}  // namespace
