// Emitters of value types: single values, enumerations and records.
#include "Checker.h"
#include "CppNames.h"
#include "EmitUnit.h"

#include <vector>

namespace Zelc {

namespace {

// A storage name other than U32 counts as 16 bits wide; outsideRange, rangeText and emitSingle
// make the same choice and must change together with this one.
std::string storageCpp(Type const& t) { return t.single().storage.name == "U32" ? "std::uint32_t" : "std::uint16_t"; }

// The range test of a single value, as a condition that is true when v is outside.
std::string outsideRange(Type const& t, std::string const& v, bool signedInput) {
  SinglePart const& single = t.single();
  // Base 0 lets a limit be written in decimal, in hex with 0x or in octal with a leading 0. A text
  // without digits reads as 0.
  unsigned long long lo = std::strtoull(single.rangeLo.text.c_str(), nullptr, 0);
  unsigned long long hi = std::strtoull(single.rangeHi.text.c_str(), nullptr, 0);
  unsigned long long typeMax = single.storage.name == "U32" ? 0xffffffffULL : 0xffffULL;
  std::string cond;
  // A test that cannot be true for an unsigned value of this width is left out, while signedInput
  // keeps both. In 16 bits, 1 to 4094 gives "v < 1 || v > 4094"; 0 to 65535 gives an empty
  // condition, or "v < 0 || v > 65535" for signed input.
  if (lo > 0 || signedInput) cond = v + " < " + std::to_string(lo);
  if (hi < typeMax || signedInput) cond += (cond.empty() ? "" : " || ") + v + " > " + std::to_string(hi);
  // The word false stands in for an empty condition, so that the generated if statement still
  // compiles.
  return cond.empty() ? "false" : cond;
}

// The message for a value outside the range. A text given in the declaration wins; otherwise one
// is built that names just the limits that can be crossed, with the same two comparisons as
// outsideRange.
std::string rangeText(Type const& t) {
  SinglePart const& single = t.single();
  if (!single.rangeText.empty()) return single.rangeText;
  unsigned long long typeMax = single.storage.name == "U32" ? 0xffffffffULL : 0xffffULL;
  // The limits go into the message as they were spelled in the declaration, so 0x10 stays 0x10
  // there although the comparisons use 16.
  std::string lo = single.rangeLo.text, hi = single.rangeHi.text;
  bool hasLo = std::strtoull(lo.c_str(), nullptr, 0) > 0;
  bool hasHi = std::strtoull(hi.c_str(), nullptr, 0) < typeMax;
  std::string p = t.name + "::value ";
  if (hasLo && hasHi) return p + "< " + lo + " or > " + hi + " not allowed";
  if (hasHi) return p + "> " + hi + " not allowed";
  // A lower limit alone ends here, and so does a full range or no range at all; in those last two
  // cases the generated number constructor has no test that could raise the text.
  return p + "< " + lo + " not allowed";
}

// "a, b, c" from the pieces.
template <class F>
std::string joined(std::vector<Attr const*> const& attrs, std::string const& sep, F&& piece) {
  // An empty list gives an empty string. Callers that need an expression handle that case
  // themselves: equalitySource puts true in its place, while an empty log chain simply leaves
  // "return log;".
  std::string out;
  for (size_t i = 0; i < attrs.size(); ++i) out += (i ? sep : "") + piece(*attrs[i]);
  return out;
}

// The constants that name a value type's attribute ids, as its registration names them; `ids` pairs
// each constant's name with its id.
void printValueIds(Printer& h, std::string const& indent, std::vector<std::pair<std::string, std::size_t>> const& ids) {
  // The heading is printed even when the list is empty, so idsDecl returns before the call if it
  // has nothing to name.
  h.print("$i$  // The ids of the attributes (Zel::AttributeId), as the registration names them.\n", {{"i", indent}});
  for (auto const& [id, num] : ids)
    h.print("$i$  static constexpr std::uint32_t $id$ = $num$;\n",
            {{"i", indent}, {"id", id}, {"num", std::to_string(num)}});
  h.print("\n");
}

// A single value's or string's ids: its value (2), then its constants, then its hash, if any.
std::vector<std::pair<std::string, std::size_t>> singleIds(SinglePart const& single, bool hashed) {
  std::vector<std::pair<std::string, std::size_t>> ids = {{"zelValueId", 2}};
  for (auto const& c : single.constants) ids.emplace_back(attrIdName(c), c.id);
  // The hash takes the number after the constants, which relies on their ids running on from 3
  // without a gap. Two constants with ids 3 and 4 give the hash 3 + 2 = 5.
  if (hashed) ids.emplace_back("zelHashId", 3 + single.constants.size());
  return ids;
}

}  // namespace

// A bounded string: a String8 whose byte limit the checked constructors and valueIs enforce, while
// the text and attribute-log readers take what they are given.
void UnitEmitter::emitString(Type const& t) {
  SinglePart const& single = t.single();
  bool const bounded = single.maxBytes.present();
  // The limit and its message are prepared for an unbounded string too, but the templates chosen
  // for one do not use them.
  std::string const limit = std::to_string(Checker::maxBytes(t));
  Vars v = {{"T", t.name},
            {"Q", t.qualified()},
            {"ex", exportPrefix()},
            {"limit", limit},
            {"text", quote(!single.maxBytesText.empty() ? single.maxBytesText
                                                        : t.name + "::bytes > " + limit + " not allowed")},
            {"init", single.defaultValue.present() ? " = " + quote(single.defaultValue.text) : ""}};
  auto& h = header_;
  h.print(bounded ? "\n// $Q$: a string of at most $limit$ bytes.\n" : "\n// $Q$: a string.\n", v);
  h.print("class $ex$$T$ {\n public:\n", v);
  for (auto const& c : single.constants)
    h.print("  static constexpr $type$ $name$ = $value$;\n",
            {{"type", c.type.type ? cppType(c.type.type, t.ns) : "std::uint32_t"},
             {"name", c.name},
             {"value", c.type.type ? cppLiteral(c.value, c.type.type, t.ns) : c.value.text + "u"}});
  // The string class has a hash() method, yet its registration lists no hash attribute, so no id
  // is asked for here. The ids and the registration must name the same attributes.
  printValueIds(h, "", singleIds(single, false));
  h.print("  $T$() noexcept = default;\n", v);
  // The bounded constructors are defined in the source because they check and may throw. The
  // unbounded ones have nothing to check and stay inline. The String8 form is explicit in both
  // cases, the char const* form is not.
  h.print(bounded ? "  $T$(char const* value);  // checks the byte limit; null is the empty string\n"
                    "  explicit $T$(Zel::String8 value);  // checks the byte limit\n"
                  : "  $T$(char const* value) : value_(value) {}  // null is the empty string\n"
                    "  explicit $T$(Zel::String8 value) noexcept : value_(std::move(value)) {}\n",
          v);
  h.print(
      "  $T$(Zel::TextCursor& cursor, Zel::TextCursor const& end) { Zel::sequenceToValue(cursor, end, value_); }\n"
      "  $T$(Zel::NboAttrLog::In* in, Zel::StreamBogon) : value_(in->nextString8()) {}\n\n"
      "  Zel::String8 const& value() const noexcept { return value_; }\n",
      v);
  h.print(bounded ? "  void valueIs(Zel::String8 value);  // checks the byte limit\n"
                  : "  void valueIs(Zel::String8 value) noexcept { value_ = std::move(value); }\n",
          v);
  h.print("  std::uint32_t hash() const noexcept { return value_.hash(); }\n");
  if (bounded)
    h.print(
        "  // Raises the range error when the string is over the limit (the readers do not check).\n"
        "  void zelCheck() const;\n");
  h.print(
      "\n  friend bool operator==($T$ const& a, $T$ const& b) noexcept { return a.value_ == b.value_; }\n"
      "  friend auto operator<=>($T$ const& a, $T$ const& b) noexcept { return a.value_ <=> b.value_; }\n"
      "\n private:\n  Zel::String8 value_$init$;\n};\n"
      "$ex$Zel::String8 valueToStrep($T$ const& v);\n"
      "$ex$std::ostream& operator<<(std::ostream& os, $T$ const& v);\n"
      "inline Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, $T$ const& "
      "v) {\n"
      "  return log << v.value();\n}\n",
      v);

  auto& s = source_;
  s.print("\n// $Q$\n", v);
  // valueIs checks its argument before moving it in, so a string that is refused leaves the old
  // value in place. The constructors can fill value_ first and check afterwards, because an
  // exception there means that no object comes into being.
  if (bounded)
    s.print(
        "$T$::$T$(char const* value) : value_(value) { zelCheck(); }\n"
        "$T$::$T$(Zel::String8 value) : value_(std::move(value)) { zelCheck(); }\n"
        "void $T$::valueIs(Zel::String8 value) {\n"
        "  Zel::checkMaxBytes(value, $limit$, $text$);\n  value_ = std::move(value);\n}\n"
        "void $T$::zelCheck() const { Zel::checkMaxBytes(value_, $limit$, $text$); }\n",
        v);
  s.print(
      "Zel::String8 valueToStrep($T$ const& v) { return Zel::valueToStrep(v.value()); }\n"
      "std::ostream& operator<<(std::ostream& os, $T$ const& v) { return os << v.value(); }\n",
      v);

  // The text opens the call and the attribute list and closes neither; the "})" added at the end
  // does both. Each constant in between brings its own leading comma, which works because the
  // value entry is present in every case.
  std::string reg = "Zel::valueTypeInfo(" + quote(t.qualified()) + ", {{\"value\", " + t.qualified() +
                    "::zelValueId, \"String8\", Zel::AttributeInfo::stored, {}, {}}";
  // A constant without a type is registered as U32, in step with the std::uint32_t it is declared
  // as in the class. One with a type must have a builtin type, since its first builtin name is
  // used.
  for (auto const& c : single.constants)
    reg += ", {" + quote(c.name) + ", " + t.qualified() + "::" + attrIdName(c) + ", " +
           quote(c.type.type ? c.type.type->builtin().names.front() : "U32") +
           ", Zel::AttributeInfo::constant, {}, {}}";
  // The entry holds a pointer to t, so the parsed type must live as long as the registrations are
  // in use.
  registrations_.emplace_back(&t, reg + "})");
}

// Writes a numeric value class in four steps that must agree with one another: the declaration,
// the ids, the definitions and the registration entry. A string value is passed on to emitString.
void UnitEmitter::emitSingle(Type const& t) {
  SinglePart const& single = t.single();
  // Strings have to leave before the storage is looked at, because the code below would take their
  // storage name for a 16-bit number.
  if (t.isStringValue()) return emitString(t);
  std::string const& ns = t.ns;
  bool u32 = single.storage.name == "U32";
  // The starting value is the declared default, else the low limit of a range, else 0. A range of
  // 1 to 4094 without a default thus starts at 1, which matters because the default constructor
  // runs no range check.
  Vars v = {
      {"T", t.name},
      {"Q", t.qualified()},
      {"st", storageCpp(t)},
      {"ex", exportPrefix()},
      {"bits", u32 ? "32" : "16"},
      {"next", u32 ? "nextU32" : "nextU16"},
      {"def", single.defaultValue.present() ? single.defaultValue.text : (single.hasRange ? single.rangeLo.text : "0")},
      {"lo", single.rangeLo.text},
      {"hi", single.rangeHi.text},
      {"text", quote(rangeText(t))}};
  auto& h = header_;
  h.print(single.hasRange ? "\n// $Q$: a $bits$-bit value, $lo$ to $hi$.\n" : "\n// $Q$: a $bits$-bit value.\n", v);
  h.print("class $ex$$T$ {\n public:\n", v);
  // An entity's attribute or key of this type is read from the log through the range check.
  if (single.hasRange) h.print("  using zelCheckedNumber = $st$;\n", v);
  // An untyped constant takes the storage type of the number here, unlike in a string, where it is
  // a std::uint32_t.
  for (auto const& c : single.constants) {
    Vars cv = {{"type", c.type.type ? cppType(c.type.type, ns) : storageCpp(t)},
               {"name", c.name},
               {"value", c.type.type ? cppLiteral(c.value, c.type.type, ns) : c.value.text}};
    h.print("  static constexpr $type$ $name$ = $value$;\n", cv);
  }
  // The condition for the hash id is the same as the one for the hash entry in the registration
  // below, which refers to the constant by name. If they differed, the generated source could name
  // a missing constant.
  printValueIds(h, "", singleIds(single, single.hash.kind != HashKind::None));
  h.print("  $T$() noexcept = default;\n", v);
  // The range check can throw, so that constructor is neither noexcept nor inline. Neither form is
  // explicit, so a plain number converts to the type implicitly.
  h.print(
      single.hasRange ? "  $T$($st$ value);  // checks the range\n" : "  $T$($st$ value) noexcept : value_(value) {}\n",
      v);
  // $next$ must read the same width that the writer below puts out through v.value(): nextU32 for
  // 32-bit storage and nextU16 otherwise. A mismatch would shift whatever follows in the log.
  h.print(
      "  $T$(Zel::TextCursor& cursor, Zel::TextCursor const& end);\n"
      "  $T$(Zel::NboAttrLog::In* in, Zel::StreamBogon) : value_(in->$next$()) {}\n\n"
      "  $st$ value() const noexcept { return value_; }\n",
      v);
  if (single.hash.kind == HashKind::Murmur)
    h.print("  std::uint32_t hash() const noexcept { return Zel::Hash::murmur16(value_); }\n");
  else if (single.hash.kind == HashKind::Identity)
    h.print("  std::uint32_t hash() const noexcept { return value_; }\n");
  h.print(
      "\n  friend bool operator==($T$ a, $T$ b) noexcept { return a.value_ == b.value_; }\n"
      "  friend auto operator<=>($T$ a, $T$ b) noexcept { return a.value_ <=> b.value_; }\n"
      "\n private:\n  $st$ value_ = $def$;\n};\n"
      "$ex$Zel::String8 valueToStrep($T$ const& v);\n"
      "$ex$std::ostream& operator<<(std::ostream& os, $T$ const& v);\n"
      "inline Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, $T$ v) {\n"
      "  return log << v.value();\n}\n",
      v);

  auto& s = source_;
  s.print("\n// $Q$\n", v);
  // The parameter already has the unsigned storage type, so outsideRange is asked for the unsigned
  // form. For 1 to 4094 the body becomes "if (value < 1 || value > 4094)", and for a full range
  // "if (false)".
  if (single.hasRange)
    s.print(
        "$T$::$T$($st$ value) : value_(value) {\n"
        "  if ($outside$) Zel::throwRangeException($text$);\n}\n\n",
        v + Vars{{"outside", outsideRange(t, "value", false)}});
  // The reader gets the limits as decimal numbers, so 0x10 is passed as 16, while the message
  // keeps the spelling of the declaration.
  if (single.hasRange)
    s.print(
        "$T$::$T$(Zel::TextCursor& cursor, Zel::TextCursor const& end)\n"
        "    : value_(Zel::readSingleValue<$st$>(cursor, end, $lo10$, $hi10$, $text$)) {}\n\n",
        v + Vars{{"lo10", std::to_string(std::strtoull(single.rangeLo.text.c_str(), nullptr, 0))},
                 {"hi10", std::to_string(std::strtoull(single.rangeHi.text.c_str(), nullptr, 0))}});
  else
    s.print(
        "$T$::$T$(Zel::TextCursor& cursor, Zel::TextCursor const& end)\n"
        "    : value_(Zel::readSingleValue<$st$>(cursor, end)) {}\n\n",
        v);
  // The call is qualified with Zel:: on purpose to keep. An unqualified one would find the
  // overloads of the generated namespace first, and the number could convert back to $T$ through
  // its implicit constructor and call this same function again.
  s.print(
      "Zel::String8 valueToStrep($T$ const& v) { return Zel::valueToStrep(v.value()); }\n"
      "std::ostream& operator<<(std::ostream& os, $T$ const& v) { return os << v.value(); }\n",
      v);

  std::string reg =
      substitute("Zel::valueTypeInfo($qQ$, {{\"value\", $q$::zelValueId, $s$, Zel::AttributeInfo::stored, {}, {}}",
                 {{"qQ", quote(t.qualified())}, {"q", t.qualified()}, {"s", quote(single.storage.name)}});
  for (auto const& c : single.constants)
    reg += substitute(", {$name$, $q$::$id$, $type$, Zel::AttributeInfo::constant, {}, {}}",
                      {{"name", quote(c.name)},
                       {"q", t.qualified()},
                       {"id", attrIdName(c)},
                       {"type", quote(c.type.type ? c.type.type->builtin().names.front() : single.storage.name)}});
  // The hash is registered as a callable function attribute, so &$q$::hash must name one method
  // without overloads.
  if (single.hash.kind != HashKind::None)
    reg += substitute(
        ", {\"hash\", $q$::zelHashId, \"U32\", Zel::AttributeInfo::function, {}, {}, Zel::textCall(&$q$::hash)}",
        {{"q", t.qualified()}});
  registrations_.emplace_back(&t, reg + "})");
}

void UnitEmitter::emitEnum(Type const& t) {
  Vars v = {{"T", t.name}, {"Q", t.qualified()}, {"ex", exportPrefix()}, {"qT", quote(t.name)}};
  auto& h = header_;
  // The enumeration is unscoped, so its enumerators are visible in the surrounding namespace, and
  // two enumerations in one namespace cannot share an enumerator name.
  h.print(
      "\n// $Q$: a 32-bit enumeration.\n"
      "enum $T$ : std::uint32_t {\n",
      v);
  for (auto const& e : t.enumeration().enumerators)
    h.print("  $name$ = $value$,\n", {{"name", e.name}, {"value", std::to_string(e.value)}});
  // The unnamed $T$* parameter carries no data: it lets overload resolution pick the reader by
  // type. The log takes the value as signed and gives it back as unsigned, which keeps the 32
  // bits: 0xFFFFFFFF is written as -1 and read as 4294967295, then goes through the checking
  // $T$Instance.
  h.print(
      "};\n"
      "$ex$$T$ $T$Instance(unsigned int n);\n"
      "$ex$$T$ $T$Instance(Zel::String8 const& name);\n"
      "$ex$Zel::String8 stringValue($T$ v);\n"
      "$ex$Zel::String8 valueToStrep($T$ const& v);\n"
      "$ex$std::ostream& operator<<(std::ostream& os, $T$ const& v);\n"
      "$ex$$T$ sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, $T$*);\n"
      "inline Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, $T$ v) {\n"
      "  log->putS32(std::int32_t(v));\n  return log;\n}\n"
      "// The log's reader (Zel::attrLogRead): the number through the checking conversion.\n"
      "inline $T$ logToValue(Zel::NboAttrLog::In* in, $T$*) { return $T$Instance(in->nextU32()); }\n",
      v);

  auto& s = source_;
  // The name table must come before the functions, since each of them works through k$T$.
  s.print(
      "\n// $Q$\n"
      "namespace {\nconstexpr Zel::EnumName k$T$Names[] = {\n",
      v);
  // A row pairs the enumerator itself with its quoted name, so the numbers are written in one
  // place, the enum in the header.
  for (auto const& e : t.enumeration().enumerators)
    s.print("    {$name$, $q$},\n", {{"name", e.name}, {"q", quote(e.name)}});
  s.print(
      "};\n"
      "constexpr Zel::EnumTable<$T$> k$T$($qT$, k$T$Names);\n"
      "}  // namespace\n\n"
      "$T$ $T$Instance(unsigned int n) { return k$T$.instance(n); }\n"
      "$T$ $T$Instance(Zel::String8 const& name) { return k$T$.instance(name); }\n"
      "Zel::String8 stringValue($T$ v) { return k$T$.stringValue(v); }\n"
      "Zel::String8 valueToStrep($T$ const& v) { return k$T$.strep(v); }\n"
      "std::ostream& operator<<(std::ostream& os, $T$ const& v) { return os << stringValue(v); }\n"
      "$T$ sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, $T$*) {\n"
      "  return k$T$.read(cursor, end);\n}\n",
      v);
  // An enumeration is registered under its name with an empty attribute list.
  registrations_.emplace_back(&t, "Zel::valueTypeInfo(" + quote(t.qualified()) + ", {})");
}

namespace {

// The parts of a record's code, one feature each (construction, packing, order, hash, log form,
// text reader, registration), written in the order the header and the source lay them out.
struct RecordCode {
  Type const& t;
  bool nested;
  // A nested record takes the namespace of the type around it, which is the one its generated code
  // is written in.
  std::string ns;
  // Pointers into the attributes of t, in declaration order. Constructor parameters, members,
  // equality, order, text and log form follow this list, so they agree on the order. The Type must
  // outlive the RecordCode.
  std::vector<Attr const*> stored;
  // An ordered option that carries a value means a hand-written operator<; without a value the
  // comparison is generated. The other two flags are worked out once, so that declarations and
  // definitions are switched on together.
  bool customOrder, logForm, checked;
  // T is the bare name, q the name as seen from the namespace (Outer::Inner for a nested record)
  // and Q the fully qualified one. ex is empty for a nested record, while ex0 keeps the export
  // prefix.
  Vars v;
  std::string logChain;

  RecordCode(Type const& type, bool isNested, std::string const& exportPrefix)
      : t(type),
        nested(isNested),
        ns(type.enclosing ? type.enclosing->ns : type.ns),
        customOrder(type.options.ordered && type.options.ordered->value.present()),
        logForm(hasLogForm(&type)),
        checked(Checker::checkable(&type)),
        v{{"T", type.name},
          {"Q", type.qualified()},
          {"i", isNested ? "  " : ""},
          {"ex", isNested ? "" : exportPrefix},
          {"ex0", exportPrefix},
          {"q", type.enclosing ? type.enclosing->name + "::" + type.name : type.name},
          {"qQ", quote(type.qualified())},
          {"qT", quote(type.name)}} {
    for (auto const& a : t.attrs)
      if (a.kind == AttrKind::Stored) stored.push_back(&a);
    // For members a and b the chain is " << v.a() << v.b()", which the log writers append to
    // "log".
    logChain = joined(stored, "", [](Attr const& a) { return " << v." + a.name + "()"; });
  }

  // A registered record names the ids of its attributes (and of its hash) as its registration does.
  void idsDecl(Printer& h) const {
    // A nested record is not registered, so it needs no ids. With neither attributes nor a hash
    // there is nothing to name.
    if (nested || (t.attrs.empty() && t.hash() == HashKind::None)) return;
    std::vector<std::pair<std::string, std::size_t>> ids;
    for (auto const& a : t.attrs) ids.emplace_back(attrIdName(a), a.id);
    // Three attributes give the hash the id 2 + 3 = 5, which is free as long as the attributes are
    // numbered 2, 3 and 4.
    if (t.hash() != HashKind::None) ids.emplace_back("zelHashId", 2 + t.attrs.size());  // after the members
    printValueIds(h, v.at("i"), ids);
  }

  void constructors(Printer& h) const {
    // With members, the plain default lets the compiler derive from their initializers whether the
    // constructor can throw.
    h.print(stored.empty() ? "$i$  $T$() noexcept = default;\n" : "$i$  $T$() = default;\n", v);
    // Without stored members this constructor would have no parameters and clash with the default
    // one. With a single member it is explicit, so that a member's value does not turn into a
    // record unasked.
    if (!stored.empty()) {
      Vars cv = v + Vars{{"explicit", stored.size() == 1 ? "explicit " : ""},
                         {"params", joined(stored, ", ",
                                           [&](Attr const& a) { return cppParam(a.type.type, ns) + " " + a.name; })},
                         {"inits", joined(stored, ", ", [&](Attr const& a) { return a.name + "_(" + a.name + ")"; })}};
      h.print("$i$  $explicit$$T$($params$)\n$i$      : $inits$ {}\n", cv);
    }
    // A row with a single member already has a constructor from its key, and a second one would be
    // a redeclaration. TableEmitter::check sets the mark after comparing the type of the first
    // attribute with the key's.
    if (t.record().tableRow && stored.size() > 1)
      h.print(
          "$i$  // The row of a key, every other member at its default.\n"
          "$i$  explicit $T$($key$ $name$) : $name$_($name$) {}\n",
          v + Vars{{"key", cppParam(stored.front()->type.type, ns)}, {"name", stored.front()->name}});
    // A nested record gets no text reader here because emitRecord returns before readerSource for
    // it; declaration and definition have to stay paired.
    if (!nested) h.print("$i$  $T$(Zel::TextCursor& cursor, Zel::TextCursor const& end);\n", v);
    if (logForm) h.print("$i$  $T$(Zel::NboAttrLog::In* in, Zel::StreamBogon);\n", v);
  }

  void accessors(Printer& h) const {
    // The walk covers t.attrs and not the stored list, because views and functions need accessors
    // too.
    for (auto const& a : t.attrs) {
      Vars av = v + Vars{{"type", cppType(a.type.type, ns)}, {"name", a.name}};
      if (a.kind == AttrKind::Stored) {
        h.print(
            "$i$  $type$ $name$() const noexcept { return $name$_; }\n"
            "$i$  void $name$Is($param$ v) { $name$_ = v; }\n",
            av + Vars{{"param", cppParam(a.type.type, ns)}});
      } else if (a.kind == AttrKind::View) {
        // A view holds no data and reads a field of a stored member. A view of span with the field
        // low becomes "return span_.low();", so span must be a stored attribute.
        h.print("$i$  $type$ $name$() const noexcept { return $of$_.$field$(); }\n",
                av + Vars{{"of", a.view().of}, {"field", a.view().field}});
      } else if (a.kind == AttrKind::Function) {
        h.print("$i$  $sig$;\n", av + Vars{{"sig", UnitEmitter::functionSignature(a, ns, "")}});
      }
    }
  }

  void hashDecl(Printer& h) const {
    HashSpec const& hash = t.record().hash;
    if (hash.kind == HashKind::Xor || hash.kind == HashKind::Mix) {
      // Inline, so that a key hashes without a call into the library that defines it.
      std::string members;
      // The hash is fed the member variables in the order of the declaration: a and b give the
      // argument list "a_, b_".
      for (auto const& [m, loc] : hash.members) members += (members.empty() ? "" : ", ") + m + "_";
      h.print("$i$  std::uint32_t hash() const noexcept { return Zel::Hash::$how$Of($members$); }\n",
              v + Vars{{"how", hashWord(hash.kind)}, {"members", members}});
    } else if (hash.kind != HashKind::None) {
      // A custom hash is declared without noexcept, so its body is free to throw.
      h.print(hash.kind == HashKind::Custom ? "$i$  std::uint32_t hash() const;\n"
                                            : "$i$  std::uint32_t hash() const noexcept;\n",
              v);
    }
  }

  void checkDecl(Printer& h) const {
    if (checked)
      h.print(
          "$i$  // Raises the range error of the first member over its limit (the text reader does not check).\n"
          "$i$  void zelCheck() const;\n",
          v);
  }

  void checkSource(Printer& s) const {
    if (!checked) return;
    s.print("void $q$::zelCheck() const {\n", v);
    // Members are checked in declaration order, and the first one over its limit raises its error
    // before the later ones are looked at. A type that counts as checkable must have a zelCheck
    // method.
    for (auto const* a : stored)
      if (Checker::checkable(a->type.type)) s.print("  $m$_.zelCheck();\n", {{"m", a->name}});
    s.print("}\n\n");
  }

  // A table row: its members packed to the table's word size, so that its layout is the table's.
  void packOpen(Printer& h) const {
    // The push here and the pop in packClose depend on the same option and must enclose the class;
    // an unmatched push would change the layout of the declarations after it.
    if (t.options.pack) h.print("#pragma pack(push, $n$)\n", {{"n", t.options.pack->value.text}});
  }
  void packDecl(Printer& h) const {
    if (t.options.pack)
      h.print(
          "$i$  // The row's bytes as they go to shared memory: every member at its offset, padding zero.\n"
          "$i$  void zelStore(void* bytes) const noexcept;\n",
          v);
  }
  void packClose(Printer& h) const {
    if (t.options.pack) h.print("#pragma pack(pop)\n");
    // The size test does not depend on the pack option. It can follow the pop because the layout
    // was settled when the class was completed.
    if (auto const& size = t.options.size)
      h.print("static_assert(sizeof($q$) == $n$, \"$Q$ is $n$ bytes wide in its table\");\n",
              v + Vars{{"n", size->value.text}});
  }
  void packSource(Printer& s) const {
    if (!t.options.pack) return;
    s.print("void $q$::zelStore(void* bytes) const noexcept {\n", v);
    // The offset tests stand inside a member function because offsetof names private members,
    // which are not accessible at namespace scope. They fail at compile time if a member moves.
    if (auto const& offsets = t.options.offsets)
      for (auto const& f : offsets->value.fields)
        s.print("  static_assert(offsetof($q$, $m$_) == $n$, \"$Q$::$m$ is at offset $n$\");\n",
                v + Vars{{"m", f.name}, {"n", f.value.text}});
    // The target must have room for sizeof(*this) bytes. Clearing it first gives the gaps between
    // members a fixed content: with a 4-byte member at 0 and an 8-byte one at 8, bytes 4 to 7 stay
    // zero instead of keeping what was there.
    s.print("  auto* out = static_cast<unsigned char*>(bytes);\n  std::memset(out, 0, sizeof(*this));\n", v);
    for (auto const* a : stored)
      s.print("  std::memcpy(out + offsetof($q$, $m$_), &$m$_, sizeof($m$_));\n", v + Vars{{"m", a->name}});
    s.print("}\n\n");
  }

  void equalityDecl(Printer& h) const {
    h.print(
        "\n$i$  bool operator==($T$ const& o) const noexcept;\n"
        "$i$  bool operator!=($T$ const& o) const noexcept { return !(*this == o); }\n",
        v);
  }
  void equalitySource(Printer& s) const {
    // This also prints the record's heading, so it goes first in the source. Members a and b give
    // "a_ == o.a_ && b_ == o.b_"; a record without stored members needs the word true, as the
    // return would otherwise lack a value.
    s.print(
        "\n// $Q$\n"
        "bool $q$::operator==($q$ const& o) const noexcept {\n  return $eq$;\n}\n\n",
        v + Vars{{"eq", stored.empty() ? "true" : joined(stored, " && ", [](Attr const& a) {
                    return a.name + "_ == o." + a.name + "_";
                  })}});
  }

  void orderDecl(Printer& h) const {
    if (!t.options.ordered) return;
    h.print(customOrder ? "$i$  bool operator<($T$ const& o) const;  // hand-written\n"
                        : "$i$  bool operator<($T$ const& o) const noexcept;\n",
            v);
    // The other three comparisons rest on operator<, so a hand-written one must be a strict order,
    // false for equal records, or they contradict each other.
    h.print(
        "$i$  bool operator<=($T$ const& o) const { return !(o < *this); }\n"
        "$i$  bool operator>($T$ const& o) const { return !(*this <= o); }\n"
        "$i$  bool operator>=($T$ const& o) const { return !(*this < o); }\n",
        v);
  }
  void orderSource(Printer& s) const {
    if (!t.options.ordered || customOrder) return;
    s.print("bool $q$::operator<($q$ const& o) const noexcept {\n", v);
    // Members are compared in declaration order, and the first difference decides. For a and b the
    // body is "if (a_ != o.a_) return a_ < o.a_;" and then "return b_ < o.b_;". A last member
    // without an if makes sure that each path returns.
    for (size_t i = 0; i < stored.size(); ++i)
      s.print(i + 1 < stored.size() ? "  if ($m$ != o.$m$) return $m$ < o.$m$;\n" : "  return $m$ < o.$m$;\n",
              {{"m", stored[i]->name + "_"}});
    // Two records without members are equal, so neither is less than the other.
    if (stored.empty()) s.print("  return false;\n");
    s.print("}\n\n");
  }

  // The attribute-log form: a nested record writes itself inline, in its entity's class.
  void logFriend(Printer& h) const {
    // A record that is not nested gets the same operator from freeDecls and logWriterSource
    // instead.
    if (nested && logForm)
      h.print(
          "$i$  friend Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, $T$"
          " const& v) {\n$i$    return log$chain$;\n$i$  }\n",
          v + Vars{{"chain", logChain}});
  }
  void logReaderSource(Printer& s) const {
    if (!logForm) return;
    std::string inits;
    // C++ initializes members in the order they are declared, whatever the list says. The reads
    // match the writer's chain because members() declares them in the order of the same stored
    // list; changing one of the three alone would swap values in the log.
    for (size_t i = 0; i < stored.size(); ++i)
      inits += (i ? "\n    , " : "\n    : ") + stored[i]->name + "_(" + logRead(stored[i]->type.type, ns, "in") + ")";
    s.print("$q$::$T$(Zel::NboAttrLog::In* in, Zel::StreamBogon)$inits$ {}\n\n", v + Vars{{"inits", inits}});
  }
  void logWriterSource(Printer& s) const {
    if (logForm)
      s.print(
          "Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, $T$"
          " const& v) {\n  return log$chain$;\n}\n",
          v + Vars{{"chain", logChain}});
  }

  void members(Printer& h) const {
    for (auto const* a : stored) {
      Type const* at = a->type.type;
      // Numbers and enumerations start at zero, as their types' defaults say.
      bool braces = at && ((at->kind == TypeKind::Builtin && at->builtin().literal != Builtin::Lit::Text &&
                            at->builtin().literal != Builtin::Lit::FromString) ||
                           at->kind == TypeKind::Enum);
      // A declared value comes first, then empty braces for numbers and enumerations, which the
      // default constructor would otherwise leave indeterminate. Other types get no initializer
      // and rely on their own default constructor.
      h.print("$i$  $type$ $name$_$init$;\n",
              v + Vars{{"type", cppType(at, ns)},
                       {"name", a->name},
                       {"init", a->value.present() ? " = " + cppLiteral(a->value, at, ns)
                                : braces           ? "{}"
                                                   : ""}});
    }
  }

  void freeDecls(Printer& h) const {
    h.print(
        "$ex0$Zel::String8 valueToStrep($T$ const& v);\n"
        "$ex0$std::ostream& operator<<(std::ostream& os, $T$ const& v);\n",
        v);
    if (logForm)
      h.print(
          "$ex0$Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, $T$"
          " const& v);\n",
          v);
  }

  // The canonical text.
  void textSource(Printer& s) const {
    // Builds a C++ expression, quotes included. For N::R with a and b it is "Value('N::R', **
    // {'a': " + valueToStrep(v.a()) + ", 'b': " + valueToStrep(v.b()) + "})". Without members it
    // shrinks to one literal.
    std::string text = "\"Value('" + t.qualified() + "', ** {";
    for (size_t i = 0; i < stored.size(); ++i)
      text += (i ? " +\n         \", " : "") +
              ("'" + stored[i]->name + "': \" + valueToStrep(v." + stored[i]->name + "())");
    text += stored.empty() ? "})\"" : " + \"})\"";
    // The using declaration makes the Zel overloads visible for builtin numbers, which have no
    // namespace of their own to search. Generated types are still found through their own
    // namespace.
    s.print(
        "Zel::String8 valueToStrep($T$ const& v) {\n  using Zel::valueToStrep;\n  return $text$;\n}\n"
        "std::ostream& operator<<(std::ostream& os, $T$ const& v) { return os << valueToStrep(v); }\n",
        v + Vars{{"text", text}});
  }

  // The text reader: attributes in any order, missing ones keep the starting values.
  void readerSource(Printer& s) const {
    s.print("\n$T$::$T$(Zel::TextCursor& cursor, Zel::TextCursor const& end) {\n", v);
    // These assignments come before readRecord, so a value in the text replaces them and a missing
    // one leaves them standing. They apply to the text reader alone; the default constructor keeps
    // the member initializers. The option must name existing attributes.
    if (auto const& rs = t.options.readerStart)
      for (auto const& [field, value] : rs->value.fields)
        s.print("  $f$_ = $value$;\n", {{"f", field}, {"value", cppLiteral(value, t.attr(field)->type.type, ns)}});
    // C++ has no empty array of this form, so a record without members calls readRecord without a
    // field list.
    if (stored.empty()) {
      s.print("  Zel::readRecord(cursor, end, this, $qQ$, $qT$);\n}\n", v);
    } else {
      // The table is local to the constructor because it takes pointers to private members.
      s.print("  static constexpr Zel::RecordField fields[] = {\n", v);
      for (auto const* a : stored)
        s.print("      Zel::recordField<&$T$::$name$_>($qname$),\n",
                v + Vars{{"name", a->name}, {"qname", quote(a->name)}});
      s.print("  };\n  Zel::readRecord(cursor, end, this, $qQ$, $qT$, fields);\n}\n", v);
    }
  }

  std::string registration() const {
    std::string reg = "Zel::valueTypeInfo(" + quote(t.qualified()) + ", {";
    // The flag and not the index decides on the separator, because the hash entry follows the
    // loop: it needs a comma after attributes and none when it is the first entry.
    bool firstReg = true;
    for (auto const& a : t.attrs) {
      std::string flags = a.kind == AttrKind::Stored ? "Zel::AttributeInfo::stored"
                          : a.kind == AttrKind::View ? "Zel::AttributeInfo::view"
                                                     : "Zel::AttributeInfo::function";
      // The entry refers to the id constant that idsDecl put into the class, so both must cover
      // the same attributes. A function attribute also gets a textCall on its method; an attribute
      // without a type is listed as void.
      reg += substitute(
          "$sep${$name$, $q$::$id$, $type$, $flags$, {}, {}$call$}",
          {{"sep", firstReg ? "" : ", "},
           {"name", quote(a.name)},
           {"q", t.qualified()},
           {"id", attrIdName(a)},
           {"type", quote(a.type.type ? a.type.type->qualified() : "void")},
           {"flags", flags},
           {"call", a.kind == AttrKind::Function ? ", Zel::textCall(&" + t.qualified() + "::" + a.name + ")" : ""}});
      firstReg = false;
    }
    // A hashed record offers its hash to the reflection as a function attribute after its members.
    if (t.hash() != HashKind::None)
      reg += substitute(
          "$sep${\"hash\", $q$::zelHashId, \"U32\", Zel::AttributeInfo::function, {}, {}, Zel::textCall(&$q$::hash)}",
          {{"sep", firstReg ? "" : ", "}, {"q", t.qualified()}});
    return reg + "})";
  }
};

}  // namespace

// Builds the class text in a separate printer, since its destination depends on nesting: a nested
// record is appended to the declarations kept for its enclosing type, another one goes straight to
// the header. The definitions go to the source in both cases.
void UnitEmitter::emitRecord(Type const& t, bool nested) {
  RecordCode const r(t, nested, exportPrefix());
  Printer h;
  h.print("\n$i$// $Q$: a value record.\n", r.v);
  r.packOpen(h);
  h.print("$i$class $ex$$T$ {\n$i$ public:\n", r.v);
  r.idsDecl(h);
  r.constructors(h);
  h.print("\n");
  r.accessors(h);
  r.hashDecl(h);
  r.checkDecl(h);
  r.packDecl(h);
  r.equalityDecl(h);
  r.orderDecl(h);
  r.logFriend(h);
  h.print("\n$i$ private:\n", r.v);
  r.members(h);
  h.print("$i$};\n", r.v);
  r.packClose(h);
  if (!nested) r.freeDecls(h);
  if (nested)
    nestedDecls_[t.enclosing] += h.str();
  else
    header_.write(h.str());

  auto& s = source_;
  r.equalitySource(s);
  r.packSource(s);
  r.checkSource(s);
  r.orderSource(s);
  r.logReaderSource(s);
  // A nested record ends here with its equality, packing, check, order and log reader. Its log
  // writer is the friend inside the class, and it has no text functions and no registration entry.
  if (nested) return;
  r.textSource(s);
  r.logWriterSource(s);
  r.readerSource(s);
  registrations_.emplace_back(&t, r.registration());
}

}  // namespace Zelc
