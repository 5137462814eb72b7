// The bridging enumerations and the FDB entry kinds: conversions, texts, and the class predicates.
#include <tolva/values/EntryType.h>
#include <tolva/values/Values.h>

#include <zel/Text.h>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Bridging;

namespace {

// One enumeration seen through its generated functions, so that one table covers all ten.
struct EnumFamily {
  // This name does double duty: it is the whole text of the exception raised for a bad number or
  // name, and the prefix printed for a number outside the list, as in "VlanType(3)".
  std::string type;
  // The position in the list is the numeric value, so the order must follow the enumeration: for
  // VlanType, "community" stands at 2.
  std::vector<std::string> names;
  // The functions take and return unsigned instead of the enumeration, which lets one struct type
  // hold families of different enumerations.
  std::function<unsigned(unsigned)> fromNumber;
  std::function<unsigned(std::string const&)> fromName;
  std::function<std::string(unsigned)> stringValueOf;
  std::function<std::string(unsigned)> strepOf;
  std::function<std::string(unsigned)> streamOf;
  std::function<unsigned(std::string const&)> readWhole;
  std::function<unsigned()> defaultValue;
};

// The two pointer parameters have different signatures, so a caller can pass the same overloaded
// name twice and the compiler picks the number overload for the first and the text overload for
// the second. E cannot be left to deduction from an overloaded name, hence the explicit template
// argument in families().
template <class E>
EnumFamily family(std::string type, std::vector<std::string> names, E (*fromNumber)(unsigned int),
                  E (*fromName)(Zel::String8 const&)) {
  // The printing functions cast the number straight to E and do not go through fromNumber, which
  // would throw for a number outside the list before the printer saw it.
  return EnumFamily{
      type,
      names,
      [fromNumber](unsigned n) { return unsigned(fromNumber(n)); },
      [fromName](std::string const& s) { return unsigned(fromName(Zel::String8(s))); },
      [](unsigned n) { return stringValue(E(n)).string(); },
      [](unsigned n) { return valueToStrep(E(n)).string(); },
      [](unsigned n) {
        std::ostringstream os;
        os << E(n);
        return os.str();
      },
      [](std::string const& s) { return unsigned(Zel::strepToValue<E>(Zel::String8(s))); },
      [] { return unsigned(E()); },
  };
}

// The table is built on the first call and shared by the tests after that. A new value in an
// enumeration needs its name added at the matching position, since the list's length is also taken
// as the first invalid number.
std::vector<EnumFamily> const& families() {
  static std::vector<EnumFamily> const all = {
      family<VlanAdminState>("VlanAdminState", {"active", "suspended"}, VlanAdminStateInstance, VlanAdminStateInstance),
      family<InternalVlanAllocationPolicy>("InternalVlanAllocationPolicy", {"ascending", "descending"},
                                           InternalVlanAllocationPolicyInstance, InternalVlanAllocationPolicyInstance),
      family<SourceportFilterMode>("SourceportFilterMode", {"sourceportFilterDisabled", "sourceportFilterEnabled"},
                                   SourceportFilterModeInstance, SourceportFilterModeInstance),
      family<SwitchForwardingMode>("SwitchForwardingMode", {"defaultMode", "cutThrough", "storeAndForward"},
                                   SwitchForwardingModeInstance, SwitchForwardingModeInstance),
      family<InternalVlanNeeded>("InternalVlanNeeded", {"unknown", "intVlanNeeded", "intVlanNotNeeded"},
                                 InternalVlanNeededInstance, InternalVlanNeededInstance),
      family<TagOnEgress>("TagOnEgress", {"tagOnEgressInvalid", "tagOnEgressDisabled", "tagOnEgressEnabled"},
                          TagOnEgressInstance, TagOnEgressInstance),
      family<VlanType>("VlanType", {"normal", "isolated", "community"}, VlanTypeInstance, VlanTypeInstance),
      family<AllowedTrafficDirection>("AllowedTrafficDirection", {"ingressAndEgress", "ingress", "egress"},
                                      AllowedTrafficDirectionInstance, AllowedTrafficDirectionInstance),
      family<SwitchportMode>("SwitchportMode", {"access", "trunk", "dot1qTunnel", "tap", "tool", "routed"},
                             SwitchportModeInstance, SwitchportModeInstance),
      family<EntryType>("EntryType",
                        {"learnedDynamicMac", "learnedSecureMac", "configuredDynamicMac", "configuredSecureMac",
                         "configuredStaticMac", "peerDynamicMac", "peerStaticMac", "peerSecureMac", "learnedRemoteMac",
                         "configuredRemoteMac", "receivedRemoteMac", "peerLearnedRemoteMac", "peerConfiguredRemoteMac",
                         "peerReceivedRemoteMac", "evpnDynamicRemoteMac", "evpnConfiguredRemoteMac",
                         "peerEvpnRemoteMac", "configuredRouterMac", "peerRouterMac"},
                        EntryTypeInstance, EntryTypeInstance),
  };
  return all;
}

// Turns the outcome into text, so a missing exception shows up as a mismatch with "no error". An
// exception of another type is not caught here and fails the test by itself.
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (Zel::RangeException const& e) {
    return e.what();
  }
  return "no error";
}

TEST(ValuesEnumsTest, EveryListedValueConvertsBothWaysAndPrints) {
  for (auto const& f : families()) {
    // A value-initialised enumeration is number 0, which is the first name in the list.
    EXPECT_EQ(f.defaultValue(), 0u) << f.type;
    for (unsigned n = 0; n < f.names.size(); ++n) {
      std::string const& name = f.names[n];
      EXPECT_EQ(f.fromNumber(n), n) << f.type;
      EXPECT_EQ(f.fromName(name), n) << f.type << " " << name;
      EXPECT_EQ(f.stringValueOf(n), name) << f.type;
      // The strep form is the name in single quotes, and readWhole below needs those quotes to
      // read it back.
      EXPECT_EQ(f.strepOf(n), "'" + name + "'") << f.type;
      EXPECT_EQ(f.streamOf(n), name) << f.type;
      EXPECT_EQ(f.readWhole("'" + name + "'"), n) << f.type;
    }
  }
}

TEST(ValuesEnumsTest, AnythingElseRaisesTheTypeName) {
  for (auto const& f : families()) {
    // The names are numbered from 0 without gaps, so their count is the first number past the end:
    // 2 for VlanAdminState, 19 for EntryType.
    unsigned const count = unsigned(f.names.size());
    EXPECT_EQ(errorOf([&] { f.fromNumber(count); }), f.type);
    // As a signed number this is -1, so a check that compared only a signed value with the upper
    // bound would let it through.
    EXPECT_EQ(errorOf([&] { f.fromNumber(0xffffffffu); }), f.type);
    std::string first = f.names[0];
    std::string capital = first;
    // Names are matched with their case: "active" becomes "Active" and must be refused.
    capital[0] = char(std::toupper(capital[0]));
    // Blanks around the name are not trimmed, and a digit is not taken as a number even where 0 is
    // a valid value.
    for (std::string const& bad : {capital, first + " ", " " + first, std::string("0"), std::string("")})
      EXPECT_EQ(errorOf([&] { f.fromName(bad); }), f.type) << "'" << bad << "'";
    // The quotes are well formed here, so it is the name lookup that fails, with the same text as
    // fromName.
    EXPECT_EQ(errorOf([&] { f.readWhole("'" + capital + "'"); }), f.type);
  }
}

TEST(ValuesEnumsTest, NumbersOutsideTheListPrintAsTheTypeAndTheSignedNumber) {
  for (auto const& f : families()) {
    unsigned const count = unsigned(f.names.size());
    // For VlanType, with three names, this gives "VlanType(3)". Printing does not throw, unlike
    // conversion from the same number.
    std::string const expected = f.type + "(" + std::to_string(count) + ")";
    EXPECT_EQ(f.stringValueOf(count), expected);
    EXPECT_EQ(f.strepOf(count), "'" + expected + "'");
    EXPECT_EQ(f.streamOf(count), expected);
    EXPECT_EQ(f.stringValueOf(0xffffffffu), f.type + "(-1)");
  }
  // These two lie further beyond their lists, which end at 2 and 18.
  EXPECT_EQ(stringValue(TagOnEgress(7)).string(), "TagOnEgress(7)");
  EXPECT_EQ(stringValue(EntryType(25)).string(), "EntryType(25)");
}

TEST(ValuesEnumsTest, WholeTextReaderRefusesJunkAfterTheName) {
  // Columns count from 0: 'trunk' with its quotes fills columns 0 to 6, so the x is at 7.
  EXPECT_EQ(errorOf([] { Zel::strepToValue<SwitchportMode>(Zel::String8("'trunk'x")); }),
            "junk at column 7 deserializing 'trunk'x");
  // A bare name without quotes must fail too; the test leaves the wording of that error open.
  EXPECT_NE(errorOf([] { Zel::strepToValue<VlanType>(Zel::String8("isolated")); }), "no error");
}

TEST(ValuesEnumsTest, SequenceToValueReadsOneQuotedNameAtTheCursor) {
  // The leading blank is skipped and the cursor ends just behind the closing quote, so the comma
  // stays for the caller to handle. The null pointer serves to select the overload by its type.
  Zel::String8 s(" 'egress', 'ingress'");
  Zel::TextCursor cursor = s.begin();
  EXPECT_EQ(sequenceToValue(cursor, s.end(), static_cast<AllowedTrafficDirection*>(nullptr)), egress);
  EXPECT_EQ(std::string(cursor, s.end()), ", 'ingress'");
}

// The kinds of FDB entry, with their display texts and the sets they belong to, as one table:
// the predicate columns are Self, Peer, Local, Remote, Configured, Dynamic, Controller, Evpn,
// Invalid, NonAging.
struct KindRow {
  EntryType type;
  // Compared exactly, including the blank at the end of "received remote ".
  char const* display;
  // Ten characters, one for each predicate. Only dot or not dot is tested; the letters help the
  // reader. "S.L.C....N" means Self, Local, Configured and NonAging.
  char const* sets;
};

TEST(ValuesEnumsTest, EntryTypeClassesAndDisplayTexts) {
  KindRow const rows[] = {
      {learnedDynamicMac, "learned dynamic", "S.L..D...."},
      {learnedSecureMac, "learned secure", "........I."},
      {configuredDynamicMac, "configured dynamic", "........I."},
      {configuredSecureMac, "configured secure", "........I."},
      {configuredStaticMac, "configured", "S.L.C....N"},
      {peerDynamicMac, "peer dynamic", ".PL..D...N"},
      {peerStaticMac, "peer static", ".PL.C....N"},
      {peerSecureMac, "peer secure", "........I."},
      {learnedRemoteMac, "learned remote", "S..R.D...."},
      {configuredRemoteMac, "configured remote", "S..RC....N"},
      {receivedRemoteMac, "received remote ", "S..R..O..N"},
      {peerLearnedRemoteMac, "peer dynamic remote", ".P.R.D...N"},
      {peerConfiguredRemoteMac, "peer configured remote", ".P.RC....N"},
      {peerReceivedRemoteMac, "peer received remote", ".P.R..O..N"},
      {evpnDynamicRemoteMac, "EVPN dynamic remote", "S..R..OE.N"},
      {evpnConfiguredRemoteMac, "EVPN configured remote", "S..RC.OE.N"},
      {peerEvpnRemoteMac, "EVPN peer remote", ".P.R..O..N"},
      {configuredRouterMac, "configured router mac", "S.L.C....N"},
      {peerRouterMac, "peer router mac", ".PL.C....N"},
  };
  // The order must match the columns of "sets", because both are indexed by the same p.
  bool (*const predicates[])(EntryType) = {
      isEntryTypeSelf,    isEntryTypePeer,       isEntryTypeLocal, isEntryTypeRemote,  isEntryTypeConfigured,
      isEntryTypeDynamic, isEntryTypeController, isEntryTypeEvpn,  isEntryTypeInvalid, isEntryTypeNonAging,
  };
  // The "sets" column is a dot where the predicate is false; the rows are the numbers 0 to 18.
  unsigned n = 0;
  for (auto const& row : rows) {
    // The rows must stay in numeric order, since n is counted along with them and not read from
    // the row.
    EXPECT_EQ(unsigned(row.type), n++);
    EXPECT_EQ(entryTypeStr(row.type).string(), row.display) << stringValue(row.type);
    for (unsigned p = 0; p < 10; ++p)
      EXPECT_EQ(predicates[p](row.type), row.sets[p] != '.') << stringValue(row.type) << " predicate " << p;
  }
  // 19 is the first number past the list. 31, 32 and the largest number would expose a predicate
  // that shifted a 32-bit mask by the number without checking its range first.
  for (unsigned outside : {19u, 25u, 31u, 32u, 0xffffffffu}) {
    EXPECT_EQ(entryTypeStr(EntryType(outside)).string(), "unknown entry type");
    // Even isEntryTypeInvalid answers false here: it covers the listed secure kinds, not unknown
    // numbers.
    for (auto p : predicates) EXPECT_FALSE(p(EntryType(outside))) << outside;
  }
}

}  // namespace
