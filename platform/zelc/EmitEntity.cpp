// Emitters of entity types: the class, its observer classes, and one emitter per kind of attribute.
#include "Checker.h"
#include "CppNames.h"
#include "EmitUnit.h"

namespace Zelc {

bool isNamed(Type const& t) { return t.flags.has("named"); }
bool isObserved(Type const& t) { return !t.flags.has("unobserved"); }

std::vector<Attr const*> constructorParams(Type const& t) {
  std::vector<Attr const*> out;
  if (t.base.type && t.base.type->kind == TypeKind::Entity) out = constructorParams(*t.base.type);
  for (auto const& a : t.attrs)
    if (a.kind == AttrKind::Key || a.kind == AttrKind::Param || a.kind == AttrKind::MutableParam) out.push_back(&a);
  return out;
}

namespace {

// Everything an attribute emitter needs to know about the entity it is emitted into.
struct Ctx {
  Type const& entity;
  Attr const& attr;
  EntityParts& parts;
  std::string ns() const { return entity.ns; }
  std::string cls() const { return entity.name; }
  std::string qcls() const { return entity.qualified(); }
  std::string t(Type const* type) const { return cppType(type, entity.ns); }
  std::string p(Type const* type) const { return cppParam(type, entity.ns); }
  std::string k(Type const* type) const { return cppKeyParam(type, entity.ns); }
  std::string up() const { return upperFirst(attr.name); }
  std::string id() const { return std::to_string(attr.id); }
  bool observed() const { return isObserved(entity); }
  std::string virt() const {
    return attr.isVirtual() || entity.flags.has("virtual") ? "virtual " : "";
  }
  // The statement that tells the observers of this type, or nothing for a type without observers.
  std::string notifyStmt(std::string const& call, bool capture) const {
    if (!observed()) return "";
    return "  notify<NotifieeConst>(" + id() + ", [" + (capture ? "&" : "") + "](NotifieeConst& n) { n." + call + "; });\n";
  }
  void comment(std::string const& what) const {
    parts.publicDecls << "\n  // " << attr.name << " (" << attr.id << "): " << what << "\n";
  }
  // `reflect` gives the text getter and setter, when the attribute has them.
  void registration(std::string const& flags, std::string const& typeName, std::string const& reflect = "") const {
    if (attr.flags.has("hidden")) return;
    std::string r = reflect.empty() ? ", {}, {}" : reflect.find("textSetter") == std::string::npos ? reflect + ", {}" : reflect;
    parts.registration.push_back("{" + quote(attr.name) + ", " + id() + ", " + quote(typeName) + ", " + flags + r + "}");
  }
  void named() const {
    if (!attr.flags.has("hidden")) parts.attributeNames.push_back(attr.name);
  }
  void threeCallbacks(std::string const& keyParam) const {
    parts.callbacks << "  virtual void on" << up() << "(" << keyParam << ") {}\n";
    parts.callbacks << "  virtual void on" << up() << "zelImmediate() {}\n";
    parts.callbacks << "  virtual void on" << up() << "() {}\n";
  }
};

std::string typeNameOf(Type const* t) { return t ? t->qualified() : "void"; }

// Stored attributes, mutable constructor parameters and a queue's hidden metadata.
class StoredEmitter : public AttributeEmitter {
 public:
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    std::string type = c.t(a.type.type);
    bool meta = a.kind == AttrKind::QueueMetadata;
    std::string queue = meta ? a.name.substr(0, a.name.size() - std::string("Metadata").size()) : "";
    c.comment(meta ? "the indexes of " + queue : a.kind == AttrKind::MutableParam ? "mutable constructor parameter" : "stored");
    auto& pub = parts.publicDecls;
    if (meta) {
      pub << "  " << type << " " << a.name << "() const noexcept {\n    accessCountInc();\n    return " << type << "("
          << queue << "_.firstIndex(), " << queue << "_.nextIndex());\n  }\n";
    } else if (Flag const* fb = a.flags.find("fallback")) {
      pub << "  " << type << " " << a.name << "() const;\n";
      // Reading through the fallback counts nothing: the default is computed, not accessed.
      parts.sourceDefs << "\n" << type << " " << c.cls() << "::" << a.name << "() const {\n  return "
                       << a.name << "_ == " << cppLiteral(a.value, a.type.type, c.ns()) << " ? " << fb->value.text << "() : "
                       << a.name << "_;\n}\n";
    } else {
      pub << "  " << type << " " << a.name << "() const noexcept {\n    accessCountInc();\n    return " << a.name << "_;\n  }\n";
    }
    pub << "  " << c.virt() << "void " << a.name << "Is(" << c.p(a.type.type) << " v);\n";
    if (!meta) {
      parts.privateDecls << "  " << type << " " << a.name << "_";
      if (a.kind == AttrKind::Stored) parts.privateDecls << " = " << cppLiteral(a.value, a.type.type, c.ns());
      parts.privateDecls << ";\n";
    }
    if (c.observed()) parts.callbacks << "  virtual void on" << c.up() << "() {}\n";

    auto& s = parts.sourceDefs;
    s << "\nvoid " << c.cls() << "::" << a.name << "Is(" << c.p(a.type.type) << " v) {\n";
    if (Flag const* lim = a.flags.find("limit"))
      s << "  if (v > " << lim->value.text << "()) Zel::throwRangeException(" <<
          quote(c.cls() + "::" + a.name + " > " + c.cls() + "::" + lim->value.text + " not allowed") << ");\n";
    if (meta) {
      s << "  " << queue << "_.metadataIs(v.firstIndex(), v.nextIndex());\n";
    } else {
      bool compare = !a.flags.has("alwaysCount") && !a.flags.has("noCompare");
      if (compare) s << "  if (" << a.name << "_ == v) return;\n";
      s << "  " << a.name << "_ = v;\n";
      if (!a.flags.has("noCompare")) s << "  versionInc();\n";
    }
    s << c.notifyStmt("on" + c.up() + "()", false) << "}\n";
    if (a.kind == AttrKind::MutableParam) parts.ctorInits.push_back(a.name + "_(" + a.name + ")");
    c.named();
    c.registration(a.kind == AttrKind::MutableParam
                       ? "Zel::AttributeInfo::constructorParameter | Zel::AttributeInfo::mutableParameter"
                       : "Zel::AttributeInfo::stored",
                   typeNameOf(a.type.type),
                   ",\n       Zel::textGetter(&" + c.qcls() + "::" + a.name + "), Zel::textSetter(&" + c.qcls() + "::" + a.name + "Is)");
  }
};

// Keys and immutable constructor parameters: set by the constructor, read by an accessor.
class ParameterEmitter : public AttributeEmitter {
 public:
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    std::string type = c.t(a.type.type);
    c.comment(a.kind == AttrKind::Key ? "key" : "constructor parameter");
    parts.publicDecls << "  " << type << " " << a.name << "() const noexcept {\n    accessCountInc();\n    return " << a.name
                      << "_;\n  }\n";
    parts.privateDecls << "  " << type << " const " << a.name << "_;\n";
    parts.ctorInits.push_back(a.name + "_(" + a.name + ")");
    c.named();
    c.registration(std::string(a.kind == AttrKind::Key ? "Zel::AttributeInfo::key | " : "") +
                       "Zel::AttributeInfo::constructorParameter",
                   typeNameOf(a.type.type), ",\n       Zel::textGetter(&" + c.qcls() + "::" + a.name + ")");
  }
};

class ConstantEmitter : public AttributeEmitter {
 public:
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    c.comment("constant");
    parts.publicDecls << "  " << c.t(a.type.type) << " " << a.name << "() const { return "
                      << cppLiteral(a.value, a.type.type, c.ns()) << "; }\n";
    c.named();
    c.registration("Zel::AttributeInfo::constant", typeNameOf(a.type.type),
                   ",\n       Zel::textGetter(&" + c.qcls() + "::" + a.name + ")");
  }
};

class ViewEmitter : public AttributeEmitter {
 public:
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    c.comment("view of " + a.viewOf + "." + a.viewField);
    parts.publicDecls << "  " << c.t(a.type.type) << " " << a.name << "() const noexcept {\n    accessCountInc();\n    return "
                      << a.viewOf << "_." << a.viewField << "();\n  }\n";
    c.named();
    c.registration("Zel::AttributeInfo::view", typeNameOf(a.type.type),
                   ",\n       Zel::textGetter(&" + c.qcls() + "::" + a.name + ")");
  }
};

class FunctionEmitter : public AttributeEmitter {
 public:
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    c.comment("function, defined beside the unit");
    parts.publicDecls << "  " << c.virt() << UnitEmitter::functionSignature(a, c.ns(), "") << ";\n";
    c.named();
    c.registration("Zel::AttributeInfo::function", typeNameOf(a.type.type));
  }
};

// The operations every collection shares: delete by key and by iterator, delete all, notify,
// iteration and count. `ret` is what the deletions return. Returns their definitions, which the
// caller places after its own.
std::string emitCollectionCommon(Ctx const& c, std::string const& keyParam, std::string const& ret, std::string const& iter) {
  auto& pub = c.parts.publicDecls;
  std::string const& n = c.attr.name;
  std::string cls = c.cls();
  pub << "  " << c.virt() << ret << " " << n << "Del(" << keyParam << " key);\n";
  pub << "  " << c.virt() << ret << " " << n << "Del(" << iter << "& it);\n";
  std::ostringstream s;
  if (c.observed()) {
    pub << "  " << c.virt() << "void " << n << "Notify(" << keyParam << " key);\n";
    s << "void " << cls << "::" << n << "Notify(" << keyParam << " key) {\n"
      << c.notifyStmt("on" + c.up() + "(key)", true) << "}\n";
    c.threeCallbacks(keyParam);
  } else {
    pub << "  " << c.virt() << "void " << n << "Notify(" << keyParam << ") {}\n";
  }
  std::string keyType = keyParam.substr(0, keyParam.size() - (keyParam.ends_with(" const&") ? 7 : 0));
  s << ret << " " << cls << "::" << n << "Del(" << keyParam << " key) {\n  return " << n
    << "_.del(*this, key, [&](" << keyType << " const& k) { " << n << "Notify(k); });\n}\n";
  s << ret << " " << cls << "::" << n << "Del(" << iter << "& it) {\n  return " << n << "_.del(*this, it, [&]("
    << keyType << " const& k) { " << n << "Notify(k); });\n}\n";
  s << "void " << cls << "::" << n << "DelAll() {\n  " << n << "_.delAll([&](" << iter << "& it) { " << n
    << "Del(it); });\n}\n";
  return s.str();
}

void emitIteration(Ctx const& c, std::string const& storage) {
  auto& pub = c.parts.publicDecls;
  std::string const& n = c.attr.name;
  std::string up = c.up();
  pub << "  void " << n << "DelAll();\n";
  pub << "  " << up << "Iterator " << n << "Iterator() noexcept { return " << n << "_.begin(); }\n";
  pub << "  " << up << "IteratorConst " << n << "IteratorConst() const noexcept { return " << n << "_.begin(); }\n";
  pub << "  " << up << "Iterator " << n << "IteratorEnd() noexcept { return " << n << "_.end(); }\n";
  pub << "  " << up << "IteratorConst " << n << "IteratorConstEnd() const noexcept { return " << n << "_.end(); }\n";
  pub << "  std::uint32_t " << n << "Count() const noexcept {\n    accessCountInc();\n    return std::uint32_t(" << n
      << "_.size());\n  }\n";
  c.parts.privateDecls << "  " << storage << " " << n << "_;\n";
  c.parts.typeDecls << "  using " << up << "Iterator = " << storage << "::Iterator;\n";
  c.parts.typeDecls << "  using " << up << "IteratorConst = " << storage << "::IteratorConst;\n";
}

std::string flagsOf(Attr const& a, char const* kind) {
  return std::string("Zel::AttributeInfo::collection") + kind + (a.ordered() ? " | Zel::AttributeInfo::ordered" : "");
}

class OwningEmitter : public AttributeEmitter {
 public:
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    Type const* member = a.type.type;
    std::string m = c.t(member);
    std::string key = c.k(a.keyType);
    std::string held = "Zel::Ptr<" + m + ">";
    std::string const& n = a.name;
    std::string cls = c.cls();
    std::string storage = "Zel::OwningCollection<" + c.t(a.keyType) + ", " + m + (a.ordered() ? ", true" : "") + ">";
    c.comment("owning collection of " + m + (a.by == "name" ? " by name" : " under its " + a.by));

    // The member's constructor arguments: its name, then its keys and parameters; the collection's
    // key stands for the key attribute, the others are arguments of newX and xIs.
    std::vector<Attr const*> params = constructorParams(*member);
    std::string newArgs = key + " key", callArgs = "key", ctorArgs;
    if (isNamed(*member)) {
      if (a.by == "name") ctorArgs = "key";
      else if (isText(a.keyType)) ctorArgs = "Zel::Name(key)";
      else if (a.keyType && a.keyType->kind == TypeKind::Builtin) ctorArgs = "Zel::Name(Zel::valueToStrep(key))";
      else ctorArgs = "Zel::Name(valueToStrep(key))";
    }
    std::string hit;
    for (Attr const* p : params) {
      bool isKey = p == a.keyAttr;
      ctorArgs += std::string(ctorArgs.empty() ? "" : ", ") + (isKey ? "key" : p->name);
      if (isKey) continue;
      newArgs += ", " + cppParam(p->type.type, c.ns()) + " " + p->name;
      callArgs += ", " + p->name;
      if (p->kind == AttrKind::MutableParam)
        hit += "        m." + p->name + "Is(" + p->name + ");\n";
      else
        hit += "        if (m." + p->name + "() != " + p->name + ") Zel::throwParameterInUse(m, " + quote(p->name) + ", m." +
               p->name + "(), " + p->name + ");\n";
    }
    auto& pub = parts.publicDecls;
    pub << "  " << held << " " << n << "(" << key << " key) const;\n";
    pub << "  " << held << " new" << c.up() << "(" << newArgs << ");\n";
    std::string common = emitCollectionCommon(c, key, held, c.up() + "Iterator");
    pub << "  " << c.virt() << held << " " << n << "Is(" << newArgs << ");\n";
    emitIteration(c, storage);

    auto& s = parts.sourceDefs;
    s << "\n" << held << " " << cls << "::" << n << "(" << key << " key) const {\n  accessCountInc();\n  return " << n
      << "_.find(key);\n}\n";
    s << held << " " << cls << "::new" << c.up() << "(" << newArgs << ") {\n  return " << n << "_.add(*this, " << a.id
      << ", key, new " << m << "(" << ctorArgs << "));\n}\n";
    s << held << " " << cls << "::" << n << "Is(" << newArgs << ") {\n  return " << n << "_.findOrCreate(\n      *this, key,\n";
    if (hit.empty())
      s << "      [](" << m << "&) {},\n";
    else
      s << "      [&](" << m << "& m) {\n" << hit << "      },\n";
    s << "      [&] { return new" << c.up() << "(" << callArgs << "); }, [&] { " << n << "Notify(key); });\n}\n";
    s << common;
    parts.teardown.push_back(n + "DelAll();");
    c.named();
    c.registration(flagsOf(a, " | Zel::AttributeInfo::owning"), typeNameOf(member));
  }
};

class ValueCollectionEmitter : public AttributeEmitter {
 public:
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    std::string const& n = a.name;
    std::string cls = c.cls();
    std::string keyT = c.t(a.keyType);
    std::string key = c.k(a.keyType);
    Type const* valueType = a.kind == AttrKind::Set ? builtinType("bool") : a.type.type;
    std::string value = c.t(valueType);
    std::string valueP = c.p(valueType);
    std::string entry = "Zel" + c.up();
    std::string ord = a.ordered() ? "true" : "false";
    std::string base = a.kind == AttrKind::MapByField
                           ? "Zel::FieldValueEntry<" + value + ", &" + value + "::" + a.by + ", " + ord + ">"
                           : "Zel::ValueEntry<" + keyT + ", " + value + ", " + ord + ">";
    std::string baseShort = a.kind == AttrKind::MapByField ? "FieldValueEntry" : "ValueEntry";
    parts.typeDecls << "  class " << entry << " : public " << base << " {\n   public:\n    using " << baseShort << "::"
                    << baseShort << ";\n  };\n";
    std::string storage = "Zel::ValueCollection<" + entry + ">";
    c.comment(std::string(a.kind == AttrKind::Set ? "set of " + keyT : "value collection of " + value) +
              (a.kind == AttrKind::MapByField ? " by its " + a.by : ""));
    auto& pub = parts.publicDecls;
    pub << "  " << value << " " << n << "(" << key << " key) const {\n    accessCountInc();\n    return " << n
        << "_.get(key);\n  }\n";
    std::string setArgs = a.kind == AttrKind::MapByField ? valueP + " value" : key + " key, " + valueP + " value";
    std::string keyExpr = a.kind == AttrKind::MapByField ? "value." + a.by + "()" : "key";
    pub << "  " << entry << "* new" << c.up() << "(" << setArgs << ") { return " << n << "_.add(" << keyExpr
        << ", value); }\n";
    std::string common = emitCollectionCommon(c, key, value, c.up() + "Iterator");
    pub << "  " << c.virt() << "void " << n << "Is(" << setArgs << ");\n";
    emitIteration(c, storage);
    parts.sourceDefs << "\nvoid " << cls << "::" << n << "Is(" << setArgs << ") {\n";
    if (a.kind == AttrKind::MapByField) parts.sourceDefs << "  " << keyT << " const key = " << keyExpr << ";\n";
    parts.sourceDefs << "  " << n << "_.set(*this, key, value, [&] { " << n << "Notify(key); }"
                     << (a.flags.has("alwaysCount") ? ", true" : "") << ");\n}\n" << common;
    c.named();
    c.registration(flagsOf(a, ""), typeNameOf(valueType));
  }
};

class ReferenceEmitter : public AttributeEmitter {
 public:
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    std::string const& n = a.name;
    std::string cls = c.cls();
    std::string m = c.t(a.type.type) + (a.constMember ? " const" : "");
    std::string held = "Zel::Ptr<" + m + ">";
    std::string key = c.k(a.keyType);
    std::string entry = "Zel" + c.up();
    std::string ord = a.ordered() ? "true" : "false";
    bool byAttr = a.kind == AttrKind::RefByAttr;
    if (byAttr) {
      parts.typeDecls << "  class " << entry << " : public Zel::ReferenceEntry<" << m << ", " << ord
                      << "> {\n   public:\n    using ReferenceEntry::ReferenceEntry;\n    " << c.t(a.keyType)
                      << " key() const;\n  };\n";
      parts.inlineDefs << "inline " << c.t(a.keyType) << " " << cls << "::" << entry << "::key() const { return member()->"
                       << a.by << "(); }\n";
    } else {
      parts.typeDecls << "  class " << entry << " : public Zel::KeyedReferenceEntry<" << c.t(a.keyType) << ", " << m << ", "
                      << ord << "> {\n   public:\n    using KeyedReferenceEntry::KeyedReferenceEntry;\n  };\n";
    }
    std::string storage = "Zel::ReferenceCollection<" + entry + ">";
    c.comment("references to " + m + (byAttr ? " under their " + a.by : ""));
    std::string setArgs = byAttr ? held + " const& member" : key + " key, " + held + " const& member";
    auto& pub = parts.publicDecls;
    pub << "  " << held << " " << n << "(" << key << " key) const;\n";
    pub << "  " << entry << "* new" << c.up() << "(" << setArgs << ");\n";
    std::string common = emitCollectionCommon(c, key, held, c.up() + "Iterator");
    pub << "  " << c.virt() << "void " << n << "Is(" << setArgs << ");\n";
    emitIteration(c, storage);
    auto& s = parts.sourceDefs;
    s << "\n" << held << " " << cls << "::" << n << "(" << key << " key) const {\n  accessCountInc();\n  return " << n
      << "_.find(key);\n}\n";
    s << cls << "::" << entry << "* " << cls << "::new" << c.up() << "(" << setArgs << ") {\n  return " << n << "_.add("
      << (byAttr ? "member" : "key, member") << ");\n}\n";
    std::string keyType = c.t(a.keyType);
    s << "void " << cls << "::" << n << "Is(" << setArgs << ") {\n  " << n << "_.set(*this, "
      << (byAttr ? "member, " + quote(n) + ", " + quote(entity.qualified()) : "key, member") << ", [&](" << keyType
      << " const& k) { " << n << "Notify(k); });\n}\n" << common;
    c.named();
    c.registration(flagsOf(a, ""), typeNameOf(a.type.type));
  }
};

class SingletonEmitter : public AttributeEmitter {
 public:
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    std::string const& n = a.name;
    std::string cls = c.cls();
    std::string m = c.t(a.type.type);
    std::string held = "Zel::Ptr<" + m + ">";
    c.comment("owned singleton " + m + ", made by name");
    auto& pub = parts.publicDecls;
    pub << "  " << held << " " << n << "() const;\n";
    pub << "  " << held << " new" << c.up() << "(Zel::Name name);\n";
    pub << "  " << c.virt() << held << " " << n << "Is(Zel::Name name);\n";
    pub << "  " << c.virt() << held << " " << n << "Del();\n";
    parts.privateDecls << "  Zel::Singleton<" << m << "> " << n << "_;\n";
    if (c.observed()) parts.callbacks << "  virtual void on" << c.up() << "() {}\n";
    std::string notify = c.observed() ? "notify<NotifieeConst>(" + c.id() + ", [](NotifieeConst& n) { n.on" + c.up() + "(); });" : "";
    auto& s = parts.sourceDefs;
    s << "\n" << held << " " << cls << "::" << n << "() const {\n  accessCountInc();\n  return " << n << "_.get();\n}\n";
    s << held << " " << cls << "::new" << c.up() << "(Zel::Name name) {\n  return Zel::Singleton<" << m
      << ">::make(*this, " << a.id << ", name);\n}\n";
    s << held << " " << cls << "::" << n << "Is(Zel::Name name) {\n  return " << n << "_.set(\n      *this, name, [&] { return new"
      << c.up() << "(name); }, [&] { " << notify << " });\n}\n";
    s << held << " " << cls << "::" << n << "Del() {\n  return " << n << "_.del(*this, [&] { " << notify << " });\n}\n";
    parts.teardownLate.push_back(n + "Del();");
    c.named();
    c.registration("Zel::AttributeInfo::singleton", typeNameOf(a.type.type));
  }
};

class QueueEmitter : public AttributeEmitter {
 public:
  void emit(Type const& entity, Attr const& a, EntityParts& parts) const override {
    Ctx c{entity, a, parts};
    std::string const& n = a.name;
    std::string cls = c.cls();
    std::string value = c.t(a.type.type);
    std::string valueP = c.p(a.type.type);
    std::string entry = "Zel" + c.up();
    parts.typeDecls << "  class " << entry << " : public Zel::LinkQueueEntry<" << value
                    << "> {\n   public:\n    using LinkQueueEntry::LinkQueueEntry;\n  };\n";
    std::string storage = "Zel::LinkQueue<" + entry + ">";
    c.comment("queue of " + value + " under 8-bit indexes");
    auto& pub = parts.publicDecls;
    pub << "  " << value << " " << n << "(std::uint8_t index) const {\n    accessCountInc();\n    return " << n
        << "_.get(index);\n  }\n";
    pub << "  " << entry << "* new" << c.up() << "(std::uint8_t index, " << valueP << " value) { return " << n
        << "_.add(index, value); }\n";
    std::string common = emitCollectionCommon(c, "std::uint8_t", value, c.up() + "Iterator");
    pub << "  void " << n << "Is(std::uint8_t index, " << valueP << " value);\n";
    pub << "  void " << n << "Enq(" << valueP << " value);\n";
    pub << "  " << value << " " << n << "Deq();\n";
    emitIteration(c, storage);
    auto& s = parts.sourceDefs;
    std::string notify = "[&](std::uint8_t i) { " + n + "Notify(i); }";
    s << "\nvoid " << cls << "::" << n << "Is(std::uint8_t index, " << valueP << " value) {\n  " << n
      << "_.set(*this, index, value, " << notify << ");\n}\n";
    s << "void " << cls << "::" << n << "Enq(" << valueP << " value) {\n  " << n << "_.enq(*this, value, " << notify
      << ");\n}\n";
    s << value << " " << cls << "::" << n << "Deq() {\n  return " << n << "_.deq(*this, " << notify << ");\n}\n" << common;
    c.named();
    c.registration("Zel::AttributeInfo::collection", typeNameOf(a.type.type));
  }
};

}  // namespace

AttributeEmitter const& emitterFor(AttrKind kind) {
  static StoredEmitter const stored;
  static ParameterEmitter const parameter;
  static ConstantEmitter const constant;
  static ViewEmitter const view;
  static FunctionEmitter const function;
  static OwningEmitter const owning;
  static ValueCollectionEmitter const value;
  static ReferenceEmitter const reference;
  static SingletonEmitter const singleton;
  static QueueEmitter const queue;
  switch (kind) {
    case AttrKind::Stored:
    case AttrKind::MutableParam:
    case AttrKind::QueueMetadata: return stored;
    case AttrKind::Key:
    case AttrKind::Param: return parameter;
    case AttrKind::Constant: return constant;
    case AttrKind::View: return view;
    case AttrKind::Function: return function;
    case AttrKind::Owning: return owning;
    case AttrKind::Map:
    case AttrKind::MapByField:
    case AttrKind::Set: return value;
    case AttrKind::RefByAttr:
    case AttrKind::RefByKey: return reference;
    case AttrKind::Singleton: return singleton;
    case AttrKind::Queue: return queue;
  }
  return stored;
}

std::string UnitEmitter::functionSignature(Attr const& a, std::string const& ns, std::string const& cls) {
  std::string sig = cppHeld(a.type.type, ns) + " " + (cls.empty() ? "" : cls + "::") + a.name + "(";
  for (size_t i = 0; i < a.args.size(); ++i)
    sig += (i ? ", " : "") + cppParam(a.args[i].type.type, ns) + " " + a.args[i].name;
  return sig + ")" + (a.isConst ? " const" : "");
}

void UnitEmitter::emitEntity(Type const& t) {
  EntityParts parts;
  for (auto const& a : t.attrs) emitterFor(a.kind).emit(t, a, parts);
  std::string const& n = t.name;
  std::string const& ns = t.ns;
  Type const* base = t.base.type;
  std::string baseName = base ? cppType(base, ns) : "Zel::Entity";
  bool observed = isObserved(t);

  // Constructor parameters: the name, the base's parameters, then this type's own.
  std::vector<Attr const*> params = constructorParams(t);
  std::string ctorParams, factoryArgs;
  if (isNamed(t)) {
    ctorParams = "Zel::Name name";
    factoryArgs = "std::move(name)";
  }
  std::vector<Attr const*> baseParams = base && base->kind == TypeKind::Entity ? constructorParams(*base) : std::vector<Attr const*>{};
  for (Attr const* p : params) {
    ctorParams += std::string(ctorParams.empty() ? "" : ", ") + cppParam(p->type.type, ns) + " " + p->name;
    factoryArgs += std::string(factoryArgs.empty() ? "" : ", ") + p->name;
  }
  std::string baseArgs = isNamed(t) ? "std::move(name)" : "";
  for (Attr const* p : baseParams) baseArgs += std::string(baseArgs.empty() ? "" : ", ") + p->name;

  EntityCode code;
  code.ns = ns;
  std::ostringstream h;
  h << "\n// " << t.qualified() << ": " << (base ? "derived from " + base->qualified() : "an entity") << ".\n";
  h << "class " << exportPrefix() << n << " : public " << baseName << " {\n public:\n";
  if (observed) h << "  class NotifieeConst;\n  class Notifiee;\n";
  h << nestedDecls_[&t];
  h << parts.typeDecls.str();
  h << "\n  " << (params.size() + (isNamed(t) ? 1 : 0) == 1 ? "explicit " : "") << n << "(" << ctorParams << ");\n";
  h << "  ~" << n << "() override;\n";
  h << "  Zel::String8 attributeString(Zel::AttributeId id) const override;\n";
  h << "  Zel::String8 fwkType() const override;\n";
  h << parts.publicDecls.str();
  bool teardown = !parts.teardown.empty() || !parts.teardownLate.empty();
  if (teardown) h << "\n protected:\n  void zelTeardown() override;\n";
  std::string priv = parts.privateDecls.str();
  if (!priv.empty()) h << "\n private:\n" << priv;
  h << "};\n";
  if (t.flags.has("factory")) {
    std::string f = n;
    f[0] = char(std::tolower(static_cast<unsigned char>(f[0])));
    h << exportPrefix() << "Zel::Ptr<" << n << "> " << f << "Factory(" << ctorParams << ");\n";
    parts.sourceDefs << "\nZel::Ptr<" << n << "> " << f << "Factory(" << ctorParams << ") {\n  return new " << n << "("
                     << factoryArgs << ");\n}\n";
  }
  code.cls = h.str();

  if (observed) {
    std::ostringstream o;
    std::string baseObs = base ? baseName + "::NotifieeConst" : "Zel::Entity::NotifieeConst";
    o << "\nclass " << exportPrefix() << n << "::NotifieeConst : public " << baseObs << " {\n public:\n";
    o << "  explicit NotifieeConst(bool replicationAdapter = false) : " << baseObs << "(replicationAdapter) {}\n";
    if (!base) {
      o << "  " << n << " const* notifier() const noexcept {\n    return static_cast<" << n
        << " const*>(Zel::Entity::NotifieeConst::notifier());\n  }\n";
      o << "  // Observes only a " << n << "; anything else means none.\n";
      o << "  void notifierIs(Zel::Ptr<Zel::PtrInterface const> notifier) override {\n    notifierEntityIs(dynamic_cast<" << n
        << " const*>(notifier.ptr()));\n  }\n\n";
    }
    o << parts.callbacks.str() << "};\n";
    o << "\nclass " << exportPrefix() << n << "::Notifiee : public " << n << "::NotifieeConst {\n public:\n";
    o << "  using NotifieeConst::NotifieeConst;\n  ~Notifiee() override = default;\n};\n";
    code.notifiee = o.str();
  }
  code.inlines = parts.inlineDefs.str();

  std::ostringstream s;
  s << "\n// " << t.qualified() << "\n";
  s << n << "::" << n << "(" << ctorParams << ")\n    : " << baseName << "(" << baseArgs << ")";
  for (auto const& init : parts.ctorInits) s << ",\n      " << init;
  s << " {}\n\n";
  s << n << "::~" << n << "() = default;\n\n";
  s << "Zel::String8 " << n << "::attributeString(Zel::AttributeId id) const {\n  switch (id) {\n";
  int id = t.firstId;
  for (auto const& a : t.attrs) {
    if (!a.flags.has("hidden")) s << "    case " << a.id << ": return " << quote(a.name) << ";\n";
    ++id;
  }
  s << "    default: return " << baseName << "::attributeString(id);\n  }\n}\n\n";
  s << "Zel::String8 " << n << "::fwkType() const { return " << quote(t.qualified()) << "; }\n";
  if (teardown) {
    s << "\nvoid " << n << "::zelTeardown() {\n";
    for (auto const& st : parts.teardown) s << "  " << st << "\n";
    for (auto const& st : parts.teardownLate) s << "  " << st << "\n";
    s << "  " << baseName << "::zelTeardown();\n}\n";
  }
  s << parts.sourceDefs.str();
  code.source = s.str();

  std::string reg = "Zel::entityTypeInfo(" + quote(t.qualified()) + ", " + quote(base ? base->qualified() : "") + ", {";
  for (size_t i = 0; i < parts.registration.size(); ++i) reg += std::string(i ? "," : "") + "\n      " + parts.registration[i];
  reg += "}";
  if (t.flags.has("factory")) {
    std::string f = n;
    f[0] = char(std::tolower(static_cast<unsigned char>(f[0])));
    bool anyArg = isNamed(t) || !params.empty();
    reg += std::string(",\n      [](std::vector<Zel::String8> const&") + (anyArg ? " args" : "") +
           ") -> Zel::Ptr<Zel::PtrInterface> {\n        return " + (ns.empty() ? "" : ns + "::") + f + "Factory(";
    size_t i = 0;
    if (isNamed(t)) reg += "Zel::strepToValue<Zel::Name>(args.at(" + std::to_string(i++) + "))";
    for (Attr const* p : params)
      reg += std::string(i ? ", " : "") + "Zel::fromText<" + cppType(p->type.type, "") + ">(args.at(" + std::to_string(i) + "))", ++i;
    reg += ");\n      }";
  }
  code.registration = reg + ")";
  entities_.push_back(std::move(code));
  (void)id;
}

}  // namespace Zelc
