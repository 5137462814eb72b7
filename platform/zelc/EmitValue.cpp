// Emitters of value types: single values, enumerations and records.
#include "CppNames.h"
#include "EmitUnit.h"

#include <vector>

namespace Zelc {

namespace {

std::string storageCpp(Type const& t) { return t.storage.name == "U32" ? "std::uint32_t" : "std::uint16_t"; }

// The range test of a single value, as a condition that is true when v is outside.
std::string outsideRange(Type const& t, std::string const& v, bool signedInput) {
  unsigned long long lo = std::strtoull(t.rangeLo.text.c_str(), nullptr, 0);
  unsigned long long hi = std::strtoull(t.rangeHi.text.c_str(), nullptr, 0);
  unsigned long long typeMax = t.storage.name == "U32" ? 0xffffffffULL : 0xffffULL;
  std::string cond;
  if (lo > 0 || signedInput) cond = v + " < " + std::to_string(lo);
  if (hi < typeMax || signedInput) cond += (cond.empty() ? "" : " || ") + v + " > " + std::to_string(hi);
  return cond.empty() ? "false" : cond;
}

std::string rangeText(Type const& t) {
  if (!t.rangeText.empty()) return t.rangeText;
  unsigned long long typeMax = t.storage.name == "U32" ? 0xffffffffULL : 0xffffULL;
  std::string lo = t.rangeLo.text, hi = t.rangeHi.text;
  bool hasLo = std::strtoull(lo.c_str(), nullptr, 0) > 0;
  bool hasHi = std::strtoull(hi.c_str(), nullptr, 0) < typeMax;
  std::string p = t.name + "::value ";
  if (hasLo && hasHi) return p + "< " + lo + " or > " + hi + " not allowed";
  if (hasHi) return p + "> " + hi + " not allowed";
  return p + "< " + lo + " not allowed";
}

}  // namespace

void UnitEmitter::emitSingle(Type const& t) {
  std::string const& ns = t.ns;
  std::string st = storageCpp(t);
  std::string def = t.defaultValue.present() ? t.defaultValue.text : (t.hasRange ? t.rangeLo.text : "0");
  bool hashed = t.hashKind != "none";
  auto& h = header_;
  h << "\n// " << t.qualified() << ": a " << (t.storage.name == "U32" ? 32 : 16) << "-bit value";
  if (t.hasRange) h << ", " << t.rangeLo.text << " to " << t.rangeHi.text;
  h << ".\n";
  h << "class " << exportPrefix() << t.name << " {\n public:\n";
  for (auto const& c : t.constants) {
    if (c.type.type)
      h << "  static constexpr " << cppType(c.type.type, ns) << " " << c.name << " = " << cppLiteral(c.value, c.type.type, ns)
        << ";\n";
    else
      h << "  static constexpr " << st << " " << c.name << " = " << c.value.text << ";\n";
  }
  h << "  " << t.name << "() noexcept = default;\n";
  h << "  " << t.name << "(" << st << " value)" << (t.hasRange ? ";  // checks the range" : " noexcept : value_(value) {}")
    << "\n";
  h << "  " << t.name << "(Zel::TextCursor& cursor, Zel::TextCursor const& end);\n";
  h << "  " << t.name << "(Zel::NboAttrLog::In* in, Zel::StreamBogon) : value_(in->"
    << (t.storage.name == "U32" ? "nextU32" : "nextU16") << "()) {}\n\n";
  h << "  " << st << " value() const noexcept { return value_; }\n";
  if (t.hashKind == "murmur")
    h << "  std::uint32_t hash() const noexcept { return Zel::Hash::finish(Zel::Hash::mixTail(0, value_), 2); }\n";
  else if (t.hashKind == "identity")
    h << "  std::uint32_t hash() const noexcept { return value_; }\n";
  h << "\n  friend bool operator==(" << t.name << " a, " << t.name << " b) noexcept { return a.value_ == b.value_; }\n";
  h << "  friend auto operator<=>(" << t.name << " a, " << t.name << " b) noexcept { return a.value_ <=> b.value_; }\n";
  h << "\n private:\n  " << st << " value_ = " << def << ";\n};\n";
  (void)hashed;
  h << exportPrefix() << "Zel::String8 valueToStrep(" << t.name << " const& v);\n";
  h << exportPrefix() << "std::ostream& operator<<(std::ostream& os, " << t.name << " const& v);\n";
  h << "inline Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, " << t.name
    << " v) {\n  return log << v.value();\n}\n";

  auto& s = source_;
  s << "\n// " << t.qualified() << "\n";
  if (t.hasRange) {
    s << t.name << "::" << t.name << "(" << st << " value) : value_(value) {\n";
    s << "  if (" << outsideRange(t, "value", false) << ") Zel::throwRangeException(" << quote(rangeText(t)) << ");\n}\n\n";
  }
  s << t.name << "::" << t.name << "(Zel::TextCursor& cursor, Zel::TextCursor const& end) {\n";
  // The attribute's name is needed only to report an error: made once, not per read.
  s << "  static Zel::String8 const attr(\"value\");\n";
  s << "  std::int64_t v = 0;\n  Zel::deserializeAttr(cursor, end, v, attr);\n";
  if (t.hasRange)
    s << "  if (" << outsideRange(t, "v", true) << ") Zel::throwRangeException(" << quote(rangeText(t)) << ");\n";
  s << "  value_ = " << st << "(v);\n}\n\n";
  s << "Zel::String8 valueToStrep(" << t.name << " const& v) { return Zel::valueToStrep(v.value()); }\n";
  s << "std::ostream& operator<<(std::ostream& os, " << t.name << " const& v) { return os << v.value(); }\n";

  std::string reg = "Zel::valueTypeInfo(" + quote(t.qualified()) + ", {{\"value\", 2, " + quote(t.storage.name) + ", Zel::AttributeInfo::stored, {}, {}}";
  for (auto const& c : t.constants)
    reg += ", {" + quote(c.name) + ", " + std::to_string(c.id) + ", " +
           quote(c.type.type ? c.type.type->builtin->names.front() : t.storage.name) + ", Zel::AttributeInfo::constant, {}, {}}";
  if (hashed)
    reg += ", {\"hash\", " + std::to_string(3 + int(t.constants.size())) + ", \"U32\", Zel::AttributeInfo::function, {}, {}}";
  registrations_.push_back(reg + "})");
  (void)ns;
}

void UnitEmitter::emitEnum(Type const& t) {
  auto& h = header_;
  std::string n = t.name;
  h << "\n// " << t.qualified() << ": a 32-bit enumeration.\n";
  h << "enum " << n << " : std::uint32_t {\n";
  for (auto const& e : t.enumerators) h << "  " << e.name << " = " << e.value << ",\n";
  h << "};\n";
  std::string ex = exportPrefix();
  h << ex << n << " " << n << "Instance(unsigned int n);\n";
  h << ex << n << " " << n << "Instance(Zel::String8 const& name);\n";
  h << ex << "Zel::String8 stringValue(" << n << " v);\n";
  h << ex << "Zel::String8 valueToStrep(" << n << " const& v);\n";
  h << ex << "std::ostream& operator<<(std::ostream& os, " << n << " const& v);\n";
  h << ex << n << " sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, " << n << "*);\n";
  h << "inline Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, " << n
    << " v) {\n  log->putS32(std::int32_t(v));\n  return log;\n}\n";

  auto& s = source_;
  s << "\n// " << t.qualified() << "\n";
  s << "namespace {\nstruct " << n << "Name {\n  " << n << " value;\n  char const* name;\n};\n";
  s << "constexpr " << n << "Name k" << n << "Names[] = {\n";
  for (auto const& e : t.enumerators) s << "    {" << e.name << ", " << quote(e.name) << "},\n";
  s << "};\n}  // namespace\n\n";
  s << n << " " << n << "Instance(unsigned int n) {\n";
  s << "  for (auto const& e : k" << n << "Names)\n    if (e.value == n) return e.value;\n";
  s << "  Zel::throwRangeException(" << quote(n) << ");\n}\n\n";
  s << n << " " << n << "Instance(Zel::String8 const& name) {\n";
  s << "  for (auto const& e : k" << n << "Names)\n    if (name == e.name) return e.value;\n";
  s << "  Zel::throwRangeException(" << quote(n) << ");\n}\n\n";
  s << "Zel::String8 stringValue(" << n << " v) {\n";
  s << "  for (auto const& e : k" << n << "Names)\n    if (e.value == v) return e.name;\n";
  s << "  return Zel::format(" << quote(n + "(%d)") << ", int(std::int32_t(v)));\n}\n\n";
  s << "Zel::String8 valueToStrep(" << n << " const& v) { return \"'\" + stringValue(v) + \"'\"; }\n";
  s << "std::ostream& operator<<(std::ostream& os, " << n << " const& v) { return os << stringValue(v); }\n";
  s << n << " sequenceToValue(Zel::TextCursor& cursor, Zel::TextCursor const& end, " << n << "*) {\n";
  s << "  Zel::String8 name;\n  Zel::sequenceToValue(cursor, end, name);\n  return " << n << "Instance(name);\n}\n";
  registrations_.push_back("Zel::valueTypeInfo(" + quote(t.qualified()) + ", {})");
}

void UnitEmitter::emitRecord(Type const& t, bool nested) {
  std::string const ns = t.enclosing ? t.enclosing->ns : t.ns;
  std::string n = t.name;
  std::vector<Attr const*> stored;
  for (auto const& a : t.attrs)
    if (a.kind == AttrKind::Stored) stored.push_back(&a);
  Flag const* orderedFlag = t.flags.find("ordered");
  bool customOrder = orderedFlag && orderedFlag->value.present();
  bool logForm = hasLogForm(&t);
  std::string ind = nested ? "  " : "";
  std::ostringstream h;

  h << "\n" << ind << "// " << t.qualified() << ": a value record.\n";
  h << ind << "class " << (nested ? "" : exportPrefix()) << n << " {\n" << ind << " public:\n";
  h << ind << "  " << n << "()" << (stored.empty() ? " noexcept" : "") << " = default;\n";
  if (!stored.empty()) {
    h << ind << "  " << (stored.size() == 1 ? "explicit " : "") << n << "(";
    for (size_t i = 0; i < stored.size(); ++i)
      h << (i ? ", " : "") << cppParam(stored[i]->type.type, ns) << " " << stored[i]->name;
    h << ")\n" << ind << "      : ";
    for (size_t i = 0; i < stored.size(); ++i)
      h << (i ? ", " : "") << stored[i]->name << "_(" << stored[i]->name << ")";
    h << " {}\n";
  }
  if (!nested) h << ind << "  " << n << "(Zel::TextCursor& cursor, Zel::TextCursor const& end);\n";
  if (logForm) h << ind << "  " << n << "(Zel::NboAttrLog::In* in, Zel::StreamBogon);\n";
  h << "\n";
  for (auto const& a : t.attrs) {
    std::string type = cppType(a.type.type, ns);
    if (a.kind == AttrKind::Stored) {
      h << ind << "  " << type << " " << a.name << "() const noexcept { return " << a.name << "_; }\n";
      h << ind << "  void " << a.name << "Is(" << cppParam(a.type.type, ns) << " v) { " << a.name << "_ = v; }\n";
    } else if (a.kind == AttrKind::View) {
      h << ind << "  " << type << " " << a.name << "() const noexcept { return " << a.viewOf << "_." << a.viewField
        << "(); }\n";
    } else if (a.kind == AttrKind::Function) {
      h << ind << "  " << functionSignature(a, ns, "") << ";\n";
    }
  }
  if (t.hashKind != "none") h << ind << "  std::uint32_t hash() const" << (t.hashKind == "custom" ? "" : " noexcept") << ";\n";
  h << "\n" << ind << "  bool operator==(" << n << " const& o) const noexcept;\n";
  h << ind << "  bool operator!=(" << n << " const& o) const noexcept { return !(*this == o); }\n";
  if (orderedFlag) {
    h << ind << "  bool operator<(" << n << " const& o) const" << (customOrder ? ";  // hand-written" : " noexcept;") << "\n";
    h << ind << "  bool operator<=(" << n << " const& o) const { return !(o < *this); }\n";
    h << ind << "  bool operator>(" << n << " const& o) const { return !(*this <= o); }\n";
    h << ind << "  bool operator>=(" << n << " const& o) const { return !(*this < o); }\n";
  }
  if (nested && logForm) {
    h << ind << "  friend Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, " << n
      << " const& v) {\n" << ind << "    return log";
    for (auto const* a : stored) h << " << v." << a->name << "()";
    h << ";\n" << ind << "  }\n";
  }
  h << "\n" << ind << " private:\n";
  for (auto const* a : stored)
    h << ind << "  " << cppType(a->type.type, ns) << " " << a->name << "_"
      << (a->value.present() ? " = " + cppLiteral(a->value, a->type.type, ns) : std::string(a->type.type && (a->type.type->kind == TypeKind::Builtin && a->type.type->builtin->literal != Builtin::Lit::Text && a->type.type->builtin->literal != Builtin::Lit::FromString) ? "{}" : "")) << ";\n";
  h << ind << "};\n";
  if (!nested) {
    h << exportPrefix() << "Zel::String8 valueToStrep(" << n << " const& v);\n";
    h << exportPrefix() << "std::ostream& operator<<(std::ostream& os, " << n << " const& v);\n";
    if (logForm)
      h << exportPrefix() << "Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, " << n
        << " const& v);\n";
  }
  if (nested) {
    nestedDecls_[t.enclosing] += h.str();
  } else {
    header_ << h.str();
  }

  // Definitions.
  std::string q = nested ? t.enclosing->name + "::" + n : n;
  auto& s = source_;
  s << "\n// " << t.qualified() << "\n";
  s << "bool " << q << "::operator==(" << q << " const& o) const noexcept {\n  return ";
  if (stored.empty()) s << "true";
  for (size_t i = 0; i < stored.size(); ++i)
    s << (i ? " && " : "") << stored[i]->name << "_ == o." << stored[i]->name << "_";
  s << ";\n}\n\n";
  if (orderedFlag && !customOrder) {
    s << "bool " << q << "::operator<(" << q << " const& o) const noexcept {\n";
    for (size_t i = 0; i < stored.size(); ++i) {
      std::string m = stored[i]->name + "_";
      if (i + 1 < stored.size())
        s << "  if (" << m << " != o." << m << ") return " << m << " < o." << m << ";\n";
      else
        s << "  return " << m << " < o." << m << ";\n";
    }
    if (stored.empty()) s << "  return false;\n";
    s << "}\n\n";
  }
  if (t.hashKind == "xor") {
    s << "std::uint32_t " << q << "::hash() const noexcept {\n  return ";
    for (size_t i = 0; i < t.hashMembers.size(); ++i) {
      Attr const* m = t.attr(t.hashMembers[i].first);
      s << (i ? " ^ " : "") << hashOf(m->type.type, m->name + "_");
    }
    s << ";\n}\n\n";
  } else if (t.hashKind == "mix") {
    // MurmurHash3 over the members' hashes, four bytes each, least significant first; a bool is one
    // byte. While the 32-bit pieces fall on whole blocks the state is fed block by block; a bool
    // before a 32-bit piece breaks the alignment, and then the bytes are assembled first.
    std::vector<std::string> blocks;  // expressions of the whole 4-byte blocks, in order
    std::string partial;              // bools of the block being filled
    int length = 0;
    bool aligned = true;
    for (auto const& [m, loc] : t.hashMembers) {
      Attr const* a = t.attr(m);
      if (isBuiltin(a->type.type, "bool")) {
        std::string byte = "(" + m + "_ ? 1u : 0u)";
        partial += (partial.empty() ? "" : " | ") + (length % 4 ? "(" + byte + " << " + std::to_string(8 * (length % 4)) + ")" : byte);
        if (++length % 4 == 0) blocks.push_back(partial), partial.clear();
      } else {
        if (length % 4) aligned = false;
        blocks.push_back(hashOf(a->type.type, m + "_"));
        length += 4;
      }
    }
    s << "std::uint32_t " << q << "::hash() const noexcept {\n";
    if (aligned) {
      s << "  std::uint32_t h = 0;\n";
      for (auto const& b : blocks) s << "  h = Zel::Hash::mix(h, " << b << ");\n";
      if (!partial.empty()) s << "  h = Zel::Hash::mixTail(h, " << partial << ");\n";
      s << "  return Zel::Hash::finish(h, " << length << ");\n}\n\n";
    } else {
      s << "  std::uint8_t bytes[" << length << "];\n  std::size_t n = 0;\n";
      for (auto const& [m, loc] : t.hashMembers) {
        Attr const* a = t.attr(m);
        if (isBuiltin(a->type.type, "bool")) {
          s << "  bytes[n++] = " << m << "_ ? 1 : 0;\n";
        } else {
          s << "  for (std::uint32_t h = " << hashOf(a->type.type, m + "_") << ", i = 0; i < 4; ++i, h >>= 8) bytes[n++] = std::uint8_t(h);\n";
        }
      }
      s << "  return Zel::Hash::murmur3(bytes, n);\n}\n\n";
    }
  }
  if (logForm) {
    s << q << "::" << n << "(Zel::NboAttrLog::In* in, Zel::StreamBogon)";
    for (size_t i = 0; i < stored.size(); ++i)
      s << (i ? "\n    , " : "\n    : ") << stored[i]->name << "_(" << logRead(stored[i]->type.type, ns, "in") << ")";
    s << " {}\n\n";
  }
  if (nested) return;

  // The canonical text.
  s << "Zel::String8 valueToStrep(" << n << " const& v) {\n  using Zel::valueToStrep;\n";
  s << "  return \"Value('" << t.qualified() << "', ** {";
  for (size_t i = 0; i < stored.size(); ++i) {
    if (i) s << " +\n         \", ";
    s << "'" << stored[i]->name << "': \" + valueToStrep(v." << stored[i]->name << "())";
  }
  if (stored.empty()) s << "})\";\n}\n";
  else s << " + \"})\";\n}\n";
  s << "std::ostream& operator<<(std::ostream& os, " << n << " const& v) { return os << valueToStrep(v); }\n";
  if (logForm) {
    s << "Zel::Ptr<Zel::NboAttrLog::Out> const& operator<<(Zel::Ptr<Zel::NboAttrLog::Out> const& log, " << n
      << " const& v) {\n  return log";
    for (auto const* a : stored) s << " << v." << a->name << "()";
    s << ";\n}\n";
  }

  // The text reader: attributes in any order, missing ones keep the starting values.
  s << "\n" << n << "::" << n << "(Zel::TextCursor& cursor, Zel::TextCursor const& end) {\n";
  if (Flag const* rs = t.flags.find("readerStart"))
    for (auto const& [field, value] : rs->value.fields)
      s << "  " << field << "_ = " << cppLiteral(value, t.attr(field)->type.type, ns) << ";\n";
  s << "  for (char const* piece : {\" Value\", \" (\", \" '" << t.qualified() << "'\", \" ,\", \" **\", \" {\"})\n";
  s << "    Zel::needString(cursor, end, piece);\n";
  s << "  for (bool first = true;; first = false) {\n";
  s << "    Zel::needString(cursor, end, \" \");\n";
  s << "    if (cursor == end) Zel::throwRangeException(\"premature end of value type " << n << "\");\n";
  s << "    if (*cursor == '}') {\n      Zel::needString(cursor, end, \"} \");\n      Zel::needString(cursor, end, \") \");\n      return;\n    }\n";
  s << "    if (!first) Zel::needString(cursor, end, \", \");\n";
  s << "    Zel::String8 name;\n    Zel::sequenceToValue(cursor, end, name);\n    Zel::needString(cursor, end, \" : \");\n";
  bool firstAttr = true;
  for (auto const* a : stored) {
    s << "    " << (firstAttr ? "if" : "} else if") << " (name == \"" << a->name << "\") {\n";
    firstAttr = false;
    Type const* at = a->type.type;
    s << "      static Zel::String8 const attr(" << quote(a->name) << ");\n";
    std::string key = "attr";
    if (isInteger(at) && !isBuiltin(at, "U64")) {
      // Plain numbers are read as signed 64-bit integers and keep their low bits.
      s << "      std::int64_t n = 0;\n      Zel::deserializeAttr(cursor, end, n, " << key << ");\n";
      s << "      " << a->name << "_ = " << cppType(at, ns) << "(n);\n";
    } else if (isDouble(at)) {
      s << "      long double d = 0;\n      Zel::deserializeAttr(cursor, end, d, " << key << ");\n";
      s << "      " << a->name << "_ = double(d);\n";
    } else {
      s << "      Zel::deserializeAttr(cursor, end, " << a->name << "_, " << key << ");\n";
    }
  }
  if (!firstAttr) s << "    } else {\n  ";
  s << "    Zel::throwRangeException(\"" << n << " has no such attribute: \" + name);\n";
  if (!firstAttr) s << "    }\n";
  s << "  }\n}\n";

  std::string reg = "Zel::valueTypeInfo(" + quote(t.qualified()) + ", {";
  bool firstReg = true;
  for (auto const& a : t.attrs) {
    std::string flags = a.kind == AttrKind::Stored ? "Zel::AttributeInfo::stored"
                        : a.kind == AttrKind::View ? "Zel::AttributeInfo::view"
                                                   : "Zel::AttributeInfo::function";
    reg += std::string(firstReg ? "" : ", ") + "{" + quote(a.name) + ", " + std::to_string(a.id) + ", " +
           quote(a.type.type ? a.type.type->qualified() : "void") + ", " + flags + ", {}, {}}";
    firstReg = false;
  }
  // A hashed record offers its hash to the reflection as a function attribute after its members.
  if (t.hashKind != "none")
    reg += std::string(firstReg ? "" : ", ") + "{\"hash\", " + std::to_string(2 + int(t.attrs.size())) +
           ", \"U32\", Zel::AttributeInfo::function, {}, {}}";
  registrations_.push_back(reg + "})");
}

}  // namespace Zelc
