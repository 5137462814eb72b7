// The replica side of replication, given a stream made from arbitrary bytes: record bodies framed
// and numbered as a writer frames them, records numbered out of turn, start records and raw bytes
// between them. Each record is applied or refused with a framework error; a call that applies no
// record leaves the replica's state exactly as it was; after a refusal, records apply only once a
// start record has come.
//
// Input: chunks of an operation byte, a length byte and that many bytes. Operation % 4: 0 frames
// the bytes as the next record, 1 sends them raw, 2 frames them as a start record's body, 3 frames
// them as a record numbered (operation / 4 - 32) away from the next one.
#include "FuzzCheck.h"

#include <tolva/input/Input.h>

#include <zel/Replication.h>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

// A source input with a member of each kind, so that records can reach below the root.
Zel::Ptr<Bridging::Input::CliConfig> replicaRoot() {
  Zel::Ptr<Bridging::Input::CliConfig> c = Bridging::Input::cliConfigFactory("cli");
  c->doCreateVlan(Bridging::VlanId(1));
  c->switchIntfConfigIs(Corvid::IntfId(Zel::String8("Ethernet1")), Bridging::Input::trunk);
  c->fdbConfig(Bridging::VlanId(1))->ethGroupIs(Corvid::EthAddr(1, 0, 0x5e, 0, 0, 1));
  c->sviMappingIs(Bridging::VlanId(1));
  return c;
}

// The replica's state as the writer would send it: a refused record may not change even the order
// in which its collections iterate.
std::vector<std::uint8_t> state(Zel::Entity const& root) {
  Zel::Ptr<Zel::NboAttrLog::Out> log = new Zel::NboAttrLog::Out;
  root.zelNboAttrLogSa(log, Zel::AttrLogPath());
  return log->bytes();
}

std::string sizeText(std::vector<std::uint8_t> const& state) { return std::to_string(state.size()) + " bytes"; }

// A record framed as a writer frames it.
std::vector<std::uint8_t> framed(std::uint32_t seq, std::uint8_t const* body, std::size_t size) {
  Zel::NboAttrLog::Out out;
  Zel::AttrLogFrame::open(out);
  out.putBytes(body, size);
  Zel::AttrLogFrame::close(out, 0);
  Zel::AttrLogFrame::seal(out, 0, seq);
  return out.bytes();
}

// A chunk of the input as the replica is given it, with its operation.
struct Chunk {
  std::uint8_t op;
  std::vector<std::uint8_t> bytes;
};

std::vector<Chunk> chunksOf(std::uint8_t const* data, std::size_t size, std::uint32_t seq) {
  std::vector<Chunk> chunks;
  for (std::size_t pos = 0; pos + 2 <= size;) {
    std::uint8_t const op = data[pos];
    std::size_t const n = std::min<std::size_t>(data[pos + 1], size - pos - 2);
    std::uint8_t const* bytes = data + pos + 2;
    pos += 2 + n;
    Chunk& c = chunks.emplace_back(Chunk{op, {}});
    switch (op % 4) {
      case 0:
        c.bytes = framed(seq++, bytes, n);
        break;
      case 1:
        c.bytes.assign(bytes, bytes + n);
        break;
      case 2:
        c.bytes = framed(0, bytes, n);
        seq = 1;
        break;
      default: {
        std::uint32_t off = seq + std::uint32_t(op / 4) - 32;
        c.bytes = framed(off ? off : 1, bytes, n);
      }
    }
  }
  return chunks;
}

// The replica side: a tree like the writer's, started from the writer's start and state.
struct Replica {
  explicit Replica(std::vector<std::uint8_t> const& start) { replica.apply(start); }
  // Whether the replica refused the chunk, with a framework error.
  bool refuses(Chunk const& c) {
    try {
      replica.apply(c.bytes);
    } catch (Zel::Exception const&) {
      return true;
    } catch (std::exception const& e) {
      FuzzCheck::fail("a record raised an error of another kind", e.what(), "");
    }
    return false;
  }

  Zel::Ptr<Bridging::Input::CliConfig> root = replicaRoot();
  Zel::AttrLogReplica replica{root};
};

void checkUnchanged(std::vector<std::uint8_t> const& before, std::vector<std::uint8_t> const& after) {
  if (after != before)
    FuzzCheck::fail("the replica changed while no record was applied", sizeText(before), sizeText(after));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static std::vector<std::uint8_t> const start = Zel::AttrLogWriter(replicaRoot()).log()->bytes();
  static std::uint32_t const firstSeq = Zel::AttrLogWriter(replicaRoot()).sequence();
  std::vector<Chunk> const chunks = chunksOf(data, size, firstSeq);
  Replica r(start);
  // The state after the last chunk that applied records, and whether chunks that applied nothing
  // came after it that the state has not been compared for. Reading the state is most of the cost,
  // so it is read only where a change can show: before a chunk that may apply records, and at the
  // end.
  std::vector<std::uint8_t> before = state(*r.root);
  bool unchecked = false;
  // A record was refused and only framed records that are no start came after it; not known once
  // raw bytes, which may hold anything, went in.
  bool refusedSinceStart = false;
  bool raw = false;
  // A chunk was refused and no raw bytes or start came after it: the chunk may apply nothing, unless
  // it completes a record whose first bytes came raw.
  bool outOfStep = false;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    std::uint8_t const op = chunks[i].op;
    raw = raw || op % 4 == 1;
    if (op % 4 == 1 || op % 4 == 2) refusedSinceStart = outOfStep = false;
    if (unchecked && !outOfStep) {
      checkUnchanged(before, state(*r.root));
      unchecked = false;
    }
    std::uint64_t const applied = r.replica.appliedCount();
    bool const refused = r.refuses(chunks[i]);
    bool const applies = r.replica.appliedCount() != applied;
    if (refusedSinceStart && applies)
      FuzzCheck::fail("a record was applied after a refusal without a start record", "", "");
    if (applies) {
      if (unchecked) {
        // The chunk completed a record begun in raw bytes: the state before it is read from a replica
        // given the same chunks up to it.
        Replica again(start);
        for (std::size_t j = 0; j < i; ++j) again.refuses(chunks[j]);
        checkUnchanged(before, state(*again.root));
        unchecked = false;
      }
      before = state(*r.root);
    } else {
      unchecked = true;
    }
    if (refused) outOfStep = true;
    if (refused && !raw && (op % 4 == 0 || op % 4 == 3)) refusedSinceStart = true;
  }
  if (unchecked) checkUnchanged(before, state(*r.root));
  return 0;
}
