#include "CppNames.h"

#include <cctype>

namespace Zelc {

std::string upperFirst(std::string s) {
  if (!s.empty()) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

std::string quote(std::string const& s) {
  std::string q = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        q += "\\\"";
        break;
      case '\\':
        q += "\\\\";
        break;
      case '\n':
        q += "\\n";
        break;
      case '\t':
        q += "\\t";
        break;
      default:
        q += c;
    }
  }
  return q + "\"";
}

std::string cppType(Type const* t, std::string const& ns) {
  if (!t) return "void";
  if (t->kind == TypeKind::Builtin) return t->builtin().cpp;
  std::string outer = t->enclosing ? t->enclosing->qualified() : t->ns;
  if (outer == ns || (t->enclosing && t->enclosing->ns == ns)) {
    return t->enclosing ? t->enclosing->name + "::" + t->name : t->name;
  }
  // Inside Quilt::Bridging, "Bridging::HostKey" would name Quilt::Bridging::HostKey.
  std::string q = t->qualified();
  std::string first = q.substr(0, q.find("::"));
  if (("::" + ns + "::").find("::" + first + "::") != std::string::npos && !ns.starts_with(first + "::") && ns != first)
    return "::" + q;
  return q;
}

bool isBuiltin(Type const* t, char const* name) {
  if (!t || t->kind != TypeKind::Builtin) return false;
  for (auto const& n : t->builtin().names)
    if (n == name) return true;
  return false;
}

bool isText(Type const* t) { return isBuiltin(t, "String8") || isBuiltin(t, "Name"); }

std::string cppParam(Type const* t, std::string const& ns) {
  if (!t) return "void";
  if (t->isEntity()) return "Zel::Ptr<" + cppType(t, ns) + "> const&";
  bool byValue = t->kind == TypeKind::Single || t->kind == TypeKind::Enum ||
                 (t->kind == TypeKind::Builtin && t->builtin().byValue);
  return byValue ? cppType(t, ns) : cppType(t, ns) + " const&";
}

std::string cppParamOf(Attr const& a, std::string const& ns) {
  Type const* t = a.type.type;
  if (a.constMember && t && t->isEntity()) return "Zel::Ptr<" + cppType(t, ns) + " const> const&";
  return cppParam(t, ns);
}

namespace {

bool smallValue(Type const* t, int depth = 0) {
  if (!t || depth > 16 || t->isStringValue()) return false;
  switch (t->kind) {
    case TypeKind::Single:
    case TypeKind::Enum:
      return true;
    case TypeKind::Builtin:
      return t->builtin().bits > 0 || isBuiltin(t, "IntfId");
    case TypeKind::Record:
      if (t->options.noLog) return false;
      for (auto const& a : t->attrs)
        if (a.kind == AttrKind::Stored && !smallValue(a.type.type, depth + 1)) return false;
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string cppKeyParam(Type const* t, std::string const& ns) {
  if (t && t->kind == TypeKind::Record && smallValue(t)) return cppType(t, ns);
  return cppParam(t, ns);
}

std::string cppHeld(Type const* t, std::string const& ns) {
  if (t && t->isEntity()) return "Zel::Ptr<" + cppType(t, ns) + ">";
  return cppType(t, ns);
}

std::string cppLiteral(Literal const& lit, Type const* t, std::string const& ns) {
  std::string type = cppType(t, ns);
  if (!lit.present() || !t) return type + "()";
  switch (t->kind) {
    case TypeKind::Builtin:
      switch (t->builtin().literal) {
        case Builtin::Lit::Bool:
          return lit.text;
        case Builtin::Lit::Int:
          if (t->builtin().bits == 64) return type + "(" + lit.text + (t->builtin().isSigned ? "LL" : "ULL") + ")";
          return t->builtin().bits >= 32 ? lit.text + (t->builtin().isSigned ? "" : "u") : type + "(" + lit.text + ")";
        case Builtin::Lit::Double:
          return lit.kind == Literal::Kind::Int ? lit.text + ".0" : lit.text;
        case Builtin::Lit::Text:
          return type + "(" + quote(lit.text) + ")";
        case Builtin::Lit::FromString:
          return type + "(Zel::String8(" + quote(lit.text) + "))";
      }
      break;
    case TypeKind::Single:
      return t->isStringValue() ? type + "(" + quote(lit.text) + ")" : type + "(" + lit.text + ")";
    case TypeKind::Enum: {
      std::string name = lit.text;
      auto cut = name.rfind("::");
      if (cut != std::string::npos) name = name.substr(cut + 2);
      return type + "::" + name;
    }
    case TypeKind::Record: {
      // Start from the record's defaults and set the members given.
      std::string expr = "[] { " + type + " v; ";
      for (auto const& [field, value] : lit.fields) {
        Attr const* m = t->attr(field);
        expr += "v." + field + "Is(" + cppLiteral(value, m ? m->type.type : nullptr, ns) + "); ";
      }
      return expr + "return v; }()";
    }
    case TypeKind::ExternValue:
      return type + "(Zel::String8(" + quote(lit.text) + "))";
    default:
      break;
  }
  return type + "()";
}

bool hasLogForm(Type const* t) {
  if (!t) return false;
  switch (t->kind) {
    case TypeKind::Record:
      if (t->options.noLog) return false;
      for (auto const& a : t->attrs)
        if (a.kind == AttrKind::Stored && !hasLogForm(a.type.type)) return false;
      return true;
    default:
      return true;
  }
}

std::string logRead(Type const* t, std::string const& ns, char const* in) {
  std::string type = cppType(t, ns);
  switch (t->kind) {
    case TypeKind::Builtin:
      if (t->builtin().log == LogForm::Network) return type + "(" + std::string(in) + ", Zel::StreamBogon())";
      return "Zel::attrLogRead<" + type + ">(" + in + ")";
    case TypeKind::Single:
      // A member is built with the checking constructor, so a compound value re-applies its range.
      if (t->isStringValue())
        return t->single().maxBytes.present() ? type + "(" + std::string(in) + "->nextString8())"
                                              : type + "(" + std::string(in) + ", Zel::StreamBogon())";
      if (t->single().hasRange)
        return type + "(" + std::string(in) + "->" + (t->single().storage.name == "U32" ? "nextU32" : "nextU16") +
               "())";
      return type + "(" + std::string(in) + ", Zel::StreamBogon())";
    case TypeKind::Enum:
      return cppType(t, ns) + "Instance(" + std::string(in) + "->nextU32())";
    default:
      return type + "(" + std::string(in) + ", Zel::StreamBogon())";
  }
}

}  // namespace Zelc
