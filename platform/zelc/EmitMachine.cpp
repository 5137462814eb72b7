// Machines: the check of their declarations and the base class of each. The base holds the parts
// (nested observers, watcher collections, keys, held entities, flags) and the operations named
// after them, each one call into <zel/Machine.h>; the machine's own class derives from it and holds
// its handlers. The registration names the machine's own class, so the generated source includes
// the machine's header, `<folder>/<Machine>.h` beside the unit.
#include "EmitMachine.h"

#include "CppNames.h"

#include <algorithm>
#include <set>

namespace Zelc {

namespace {

std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
  return s;
}

bool isHook(std::string const& name) { return name == "onNotifierIs" || name == "onZombieReactors"; }

void checkFlags(Diagnostics& diag, FlagList const& flags, std::vector<std::string> const& allowed,
                std::string const& what) {
  for (auto const& f : flags.flags) {
    if (std::find(allowed.begin(), allowed.end(), f.name) != allowed.end()) continue;
    std::string list;
    for (auto const& a : allowed) list += (list.empty() ? "" : ", ") + a;
    diag.error(f.loc, "unknown flag '" + f.name + "' on " + what + (list.empty() ? "" : " (allowed: " + list + ")"));
  }
}

std::string flagWord(FlagList const& flags, char const* name) {
  Flag const* f = flags.find(name);
  return f ? f->value.text : "";
}

void checkArgs(Checker& checker, std::vector<Arg>& args, std::string const& ns) {
  for (auto& a : args) checker.find(a.type, ns);
}

void checkObserverMembers(Checker& checker, Diagnostics& diag, MachinePart& obs, std::string const& ns) {
  std::set<std::string> own;
  for (auto const& m : obs.members)
    if (m.kind != PartKind::Callback) own.insert(m.name);
  for (auto& m : obs.members) {
    checkArgs(checker, m.args, ns);
    if (m.kind == PartKind::Function && m.type.present()) checker.find(m.type, ns);
    if (m.kind == PartKind::Callback) {
      checkFlags(diag, m.flags, {"ignored"}, "callback " + m.name);
      m.ignored = m.flags.has("ignored");
      if (m.ignored && !m.calls.empty()) diag.error(m.loc, "an ignored callback calls nothing");
      if (m.name.rfind("on", 0) != 0) diag.error(m.loc, "a callback's name starts with 'on': " + m.name);
    } else if (m.kind == PartKind::Flag) {
      checker.find(m.type, ns);
      checkFlags(diag, m.flags, {}, "flag " + m.name);
    } else {
      checkFlags(diag, m.flags, {}, "function " + m.name);
    }
  }
  obs.start = flagWord(obs.flags, "start");
  if (!obs.start.empty() && !own.count(obs.start))
    diag.error(obs.flags.find("start")->loc, "'" + obs.start + "' is no function of observer " + obs.name);
}

}  // namespace

MachineDecl const* machineNamed(Unit const& unit, std::string const& name, std::string const& ns) {
  for (auto const& m : unit.machines)
    if (m->name == name || m->qualified() == name || (m->ns == ns && m->name == name)) return m.get();
  return nullptr;
}

void checkMachines(Unit& unit, Checker& checker, Diagnostics& diag) {
  for (auto& t : unit.types)
    if (t->kind != TypeKind::ExternEntity && t->kind != TypeKind::ExternValue)
      diag.error(t->loc, "a unit of machines declares machines and extern types only: " + t->name);
  std::set<std::string> machineNames;
  for (auto& mp : unit.machines) {
    MachineDecl& m = *mp;
    if (!machineNames.insert(m.name).second) diag.error(m.loc, "machine " + m.name + " is declared twice");
    checkFlags(diag, m.flags, {"firstId"}, "machine " + m.qualified());
    if (Flag const* f = m.flags.find("firstId")) {
      if (f->value.kind != Literal::Kind::Int)
        diag.error(f->loc, "firstId is a number");
      else
        m.firstId = std::stoi(f->value.text);
    }
    int next = m.firstId;
    std::set<std::string> names;
    for (auto& p : m.parts) {
      if (p.kind == PartKind::Reserved) {
        int const id = std::stoi(p.value.text);
        if (id != next) diag.error(p.loc, "reserved " + p.value.text + " is not the next id, " + std::to_string(next));
        next = id + 1;
        continue;
      }
      if (!names.insert(p.name).second) diag.error(p.loc, "part " + p.name + " is declared twice in " + m.name);
      switch (p.kind) {
        case PartKind::Key:
        case PartKind::Held:
          checker.find(p.type, m.ns);
          checkFlags(diag, p.flags, {}, std::string(p.kind == PartKind::Key ? "key " : "param ") + p.name);
          if (p.kind == PartKind::Held && p.type.type && !p.type.type->isEntity())
            diag.error(p.type.loc, "a machine's param is an entity: " + p.type.name);
          break;
        case PartKind::Flag:
          checker.find(p.type, m.ns);
          if (p.type.type && !isBuiltin(p.type.type, "bool"))
            diag.error(p.type.loc, "a machine's flag is a bool: " + p.type.name);
          checkFlags(diag, p.flags, {"virtual", "handler"}, "flag " + p.name);
          p.isVirtual = p.flags.has("virtual");
          p.onChange = flagWord(p.flags, "handler");
          break;
        case PartKind::Observer:
        case PartKind::Watchers:
          checker.find(p.type, m.ns);
          if (p.kind == PartKind::Watchers) checker.find(p.key, m.ns);
          if (p.type.type && !p.type.type->isEntity())
            diag.error(p.type.loc, "an observer watches an entity: " + p.type.name);
          checkFlags(diag, p.flags, {"virtual", "param", "create", "internal", "start", "class", "registered"},
                     (p.kind == PartKind::Observer ? "observer " : "watchers ") + p.name);
          p.isVirtual = p.flags.has("virtual");
          p.param = p.flags.has("param");
          p.internal = p.flags.has("internal");
          p.registered = p.flags.has("registered");
          p.className = p.flags.has("class") ? flagWord(p.flags, "class") : "Zel" + upperFirst(p.name);
          if (Flag const* c = p.flags.find("create")) {
            if (c->value.text != "attach" && c->value.text != "pointAt")
              diag.error(c->loc, "create is 'attach' or 'pointAt'");
            p.attach = c->value.text == "attach";
          }
          checkObserverMembers(checker, diag, p, m.ns);
          break;
        case PartKind::Machines:
          checker.find(p.key, m.ns);
          checkFlags(diag, p.flags, {"ordered", "onChange"}, "machines " + p.name);
          p.ordered = p.flags.has("ordered");
          p.onChange = flagWord(p.flags, "onChange");
          p.member = machineNamed(unit, p.type.name, m.ns);
          if (!p.member) diag.error(p.type.loc, "machines " + p.name + ": no machine " + p.type.name + " in this unit");
          break;
        case PartKind::Refs:
          checker.find(p.type, m.ns);
          checkFlags(diag, p.flags, {"ordered", "watched"}, "reference collection " + p.name);
          p.ordered = p.flags.has("ordered");
          p.watched = flagWord(p.flags, "watched");
          if (p.type.type && !p.type.type->inheritedAttr(p.by))
            diag.error(p.loc, "reference collection " + p.name + ": " + p.type.name + " has no attribute " + p.by);
          break;
        case PartKind::Handler:
          checkArgs(checker, p.args, m.ns);
          checkFlags(diag, p.flags, {}, "handler " + p.name);
          break;
        case PartKind::Activity:
        case PartKind::Parent:
          checkFlags(diag, p.flags, {}, p.name);
          break;
        default:
          break;
      }
      if (!p.internal) p.id = next++;
    }
  }
}

namespace {

// A definition's first line, its parameters on a line of their own when it would pass 120 columns.
std::string definition(std::string const& head, std::string const& params, std::string const& tail) {
  std::string one = head + "(" + params + ")" + tail;
  if (one.size() <= 120 || params.empty()) return one;
  return head + "(\n    " + params + ")" + tail;
}

class MachineEmitter {
 public:
  MachineEmitter(MachineDecl const& m, Options const& options) : m_(m) {
    base_ = m.name + "Base";
    exp_ = options.exportMacro.empty() ? "" : options.exportMacro + " ";
  }

  void run(Printer& h, Printer& s, std::vector<std::string>& registrations) {
    for (auto const& p : m_.parts)
      if (p.kind == PartKind::Observer || p.kind == PartKind::Watchers) observerClass(p);
    for (auto const& p : m_.parts) accessors(p);
    finishCtor();

    h.print(
        "\n// The parts of $m$ and the operations named after them; $m$ derives from it.\n"
        "class $exp$$base$ : public Zel::Machine {\n public:\n",
        {{"m", m_.name}, {"exp", exp_}, {"base", base_}});
    h.write(classes_.str());
    // Defined in the source, where the machines it holds are complete.
    h.print("  ~$base$() override;\n\n", {{"base", base_}});
    source_.print("\n$base$::~$base$() = default;\n", {{"base", base_}});
    h.write(public_.str());
    h.print("\n protected:\n");
    h.write(ctor_.str());
    h.write("\n");
    h.write(storage_.str());
    h.print("};\n");
    s.write(source_.str());
    registrations.push_back(registration());
  }

 private:
  std::string ns() const { return m_.ns; }
  std::string type(TypeRef const& r) const { return cppType(r.type, ns()); }
  std::string param(TypeRef const& r) const { return cppParam(r.type, ns()); }
  std::string watched(MachinePart const& p) const { return type(p.type) + (p.constMember ? " const" : ""); }
  std::string watchedPtr(MachinePart const& p) const { return "Zel::Ptr<" + watched(p) + ">"; }
  std::string obsClass(MachinePart const& p) const { return p.className; }
  std::string qualifiedName(Type const* t) const {
    if (!t) return "void";
    return t->kind == TypeKind::Builtin ? t->builtin().cpp : t->qualified();
  }
  std::string argList(std::vector<Arg> const& args) const {
    std::string out;
    for (auto const& a : args) out += (out.empty() ? "" : ", ") + param(a.type) + " " + a.name;
    return out;
  }
  std::string argTypes(std::vector<Arg> const& args) const {
    std::string out;
    for (auto const& a : args) out += (out.empty() ? "" : ", ") + param(a.type);
    return out;
  }
  std::string argNames(std::vector<Arg> const& args) const {
    std::string out;
    for (auto const& a : args) out += (out.empty() ? "" : ", ") + a.name;
    return out;
  }

  void observerClass(MachinePart const& p) {
    std::string const obs = obsClass(p);
    Vars v{{"exp", exp_},
           {"obs", obs},
           {"notifiee", type(p.type) + (p.constMember ? "::NotifieeConst" : "::Notifiee")},
           {"m", m_.name},
           {"base", base_},
           {"w", watched(p)},
           {"back", lowerFirst(m_.name)}};
    classes_.print(
        "  class $exp$$obs$\n      : public Zel::MachineNotifiee<$notifiee$, $m$,\n"
        "                                    $w$> {\n   public:\n",
        v);
    if (p.start.empty())
      classes_.print("    using MachineNotifiee::MachineNotifiee;\n");
    else
      classes_.print(
          "    // Runs $start$() once it watches its entity.\n"
          "    $obs$($m$* machine, Zel::Ptr<$w$> const& watched);\n",
          v + Vars{{"start", p.start}});
    classes_.print(
        "    $m$* $back$() const noexcept { return machine(); }\n"
        "    void $back$Is($m$* machine) noexcept { machineIs(machine); }\n",
        v);
    if (!p.start.empty())
      source_.print("\n$head$\n    : MachineNotifiee(machine, watched) {\n  $start$();\n}\n",
                    v + Vars{{"start", p.start},
                             {"head", definition(substitute("$base$::$obs$::$obs$", v),
                                                 substitute("$m$* machine, Zel::Ptr<$w$> const& watched", v), "")}});
    std::set<std::string> own;
    for (auto const& c : p.members)
      if (c.kind != PartKind::Callback) own.insert(c.name);
    std::string hooks, flags;
    for (auto const& c : p.members) {
      Vars cv = v + Vars{{"name", c.name}, {"args", argList(c.args)}};
      std::string decl;
      if (c.kind == PartKind::Callback) {
        decl = substitute("    void $name$($args$) override", cv) + (c.ignored ? " {}\n" : ";\n");
        if (!c.calls.empty()) {
          bool const ownCall = own.count(c.calls) != 0;
          std::string capture = !c.args.empty() ? "&" : ownCall ? "this" : "";
          source_.print(
              "\nvoid $base$::$obs$::$name$($args$) {\n  forward([$capture$]($m$&$mvar$) { $target$$calls$($names$); "
              "});\n}\n",
              cv + Vars{{"capture", capture},
                        {"mvar", ownCall ? "" : " m"},
                        {"target", ownCall ? "" : "m."},
                        {"calls", c.calls},
                        {"names", argNames(c.args)}});
        }
      } else if (c.kind == PartKind::Flag) {
        decl = substitute(
            "    bool $name$() const noexcept { return $name$_; }\n"
            "    void $name$Is(bool $name$) noexcept { $name$_ = $name$; }\n",
            cv);
        flags += substitute("    bool $name$_ = $d$;\n", cv + Vars{{"d", c.value.present() ? c.value.text : "false"}});
      } else {
        std::string result = c.kind == PartKind::Function && c.type.present() ? type(c.type) : "void";
        decl = "    " + result + " " + c.name + "(" + argList(c.args) + ")" + (c.isConst ? " const" : "") + ";\n";
      }
      if (c.kind == PartKind::Callback && isHook(c.name))
        hooks += decl;
      else
        classes_.write(decl);
    }
    if (!hooks.empty()) classes_.print("\n   protected:\n$hooks$", {{"hooks", hooks}});
    if (!flags.empty()) classes_.print("\n   private:\n$flags$", {{"flags", flags}});
    classes_.print("  };\n\n");
    if (p.registered) observerRegistration(p);
  }

  void accessors(MachinePart const& p) {
    Vars v{{"name", p.name}, {"Name", upperFirst(p.name)}, {"base", base_},
           {"m", m_.name},   {"qm", m_.qualified()},       {"virt", p.isVirtual ? "virtual " : ""}};
    switch (p.kind) {
      case PartKind::Key:
      case PartKind::Held: {
        std::string const t = p.kind == PartKind::Key ? type(p.type) : "Zel::Ptr<" + type(p.type) + ">";
        v["t"] = t;
        v["param"] = p.kind == PartKind::Key ? param(p.type) : t + " const&";
        public_.print("  $t$ const& $name$() const noexcept { return $name$_; }\n", v);
        storage_.print("  $t$ const $name$_;\n", v);
        ctorParams_.push_back(substitute("$param$ $name$", v));
        ctorInits_.push_back(substitute("$name$_($name$)", v));
        break;
      }
      case PartKind::Flag:
        v["default"] = p.value.present() ? p.value.text : "false";
        public_.print("  bool $name$() const noexcept { return $name$_; }\n", v);
        if (!p.onChange.empty()) {
          public_.print("  // A change runs $handler$().\n  $virt$void $name$Is(bool $name$);\n",
                        v + Vars{{"handler", p.onChange}});
          source_.print(
              "\nvoid $base$::$name$Is(bool $name$) {\n"
              "  if (Zel::flagIs($name$_, $name$)) static_cast<$m$&>(*this).$handler$();\n}\n",
              v + Vars{{"handler", p.onChange}});
        } else {
          public_.print("  $virt$void $name$Is(bool $name$) noexcept { $name$_ = $name$; }\n", v);
        }
        storage_.print("  bool $name$_ = $default$;\n", v);
        break;
      case PartKind::Observer: {
        v["obs"] = obsClass(p);
        v["w"] = watchedPtr(p);
        v["create"] = p.attach ? ", Zel::CreateThen::attach" : "";
        storage_.print("  Zel::NestedObserver<$obs$> $name$_{*this$create$};\n", v);
        // An internal observer is the machine's own business: it has no operations.
        if (p.internal) break;
        public_.print(
            "  $w$ $name$() const noexcept { return $name$_.get(); }\n"
            "  $obs$* $name$Observer() const noexcept { return $name$_.observer(); }\n"
            "  Zel::Ptr<$obs$> new$Name$($w$ const& $name$);\n"
            "  $virt$void $name$Is($w$ const& $name$);\n"
            "  $virt$$w$ $name$Del();\n",
            v);
        source_.print(
            "\n$newHead$ {\n  return $name$_.add($name$);\n}\n"
            "$isHead$ {\n  $name$_.set($name$);\n}\n"
            "$w$ $base$::$name$Del() { return $name$_.del(); }\n",
            v + Vars{{"newHead", definition(substitute("Zel::Ptr<$base$::$obs$> $base$::new$Name$", v),
                                            substitute("$w$ const& $name$", v), "")},
                     {"isHead",
                      definition(substitute("void $base$::$name$Is", v), substitute("$w$ const& $name$", v), "")}});
        break;
      }
      case PartKind::Watchers: {
        v["obs"] = obsClass(p);
        v["w"] = watchedPtr(p);
        v["k"] = type(p.key);
        v["kp"] = param(p.key);
        v["by"] = p.by;
        v["coll"] = substitute("Zel::WatcherCollection<$k$, $obs$>", v);
        public_.print(
            "  using $Name$Iterator = $coll$::Iterator;\n"
            "  Zel::Ptr<$obs$> $name$($kp$ key) const { return $name$_.find(key); }\n"
            "  Zel::Ptr<$obs$> new$Name$($w$ const& $name$);\n"
            "  // Finds the watcher under the entity's key, points it at the entity or makes one.\n"
            "  $virt$Zel::Ptr<$obs$> $name$Is($w$ const& $name$);\n"
            "  $virt$$w$ $name$Del($kp$ key) { return $name$_.del(key); }\n"
            "  $virt$$w$ $name$Del($Name$Iterator& it) { return $name$_.del(it); }\n"
            "  $virt$void $name$Notify($kp$) {}  // a machine has no observers\n"
            "  void $name$DelAll() { $name$_.delAll(); }\n"
            "  std::uint32_t $name$Count() const noexcept { return std::uint32_t($name$_.size()); }\n",
            v);
        v["newHead"] = definition(substitute("Zel::Ptr<$base$::$obs$> $base$::new$Name$", v),
                                  substitute("$w$ const& $name$", v), "");
        v["isHead"] = definition(substitute("Zel::Ptr<$base$::$obs$> $base$::$name$Is", v),
                                 substitute("$w$ const& $name$", v), "");
        source_.print(
            "\n$newHead$ {\n"
            "  if (!$name$) Zel::throwNullMutatorParameter(\"$name$\", \"$qm$\");\n"
            "  return $name$_.add($name$->$by$(), $name$);\n}\n"
            "$isHead$ {\n"
            "  return $name$_.set($name$, []($wt$ e) { return e.$by$(); });\n}\n",
            v + Vars{{"wt", type(p.type) + " const&"}});
        storage_.print("  $coll$ $name$_{*this, \"$name$\", \"$qm$\"};\n", v);
        break;
      }
      case PartKind::Machines:
        machinesPart(p, v);
        break;
      case PartKind::Refs:
        refsPart(p, v);
        break;
      case PartKind::Parent:
        public_.print(
            "  // The owning $t$, or null once it let the machine go.\n"
            "  $t$* $name$() const noexcept;\n",
            v + Vars{{"t", p.type.name}});
        source_.print("\n$t$* $base$::$name$() const noexcept { return zelParent<$t$>(); }\n",
                      v + Vars{{"t", p.type.name}});
        break;
      default:
        break;
    }
  }

  // The deletions, notification, iteration and count of a keyed collection of the machine.
  void keyedOperations(Vars const& v) {
    public_.print(
        "  Zel::Ptr<$e$> $name$Del($kp$ key);\n"
        "  Zel::Ptr<$e$> $name$Del($Name$Iterator& it);\n"
        "  void $name$DelAll();\n"
        "  void $name$Notify($kp$) {}  // a machine has no observers\n"
        "  $Name$Iterator $name$Iterator() noexcept { return $name$_.begin(); }\n"
        "  $Name$Iterator $name$IteratorEnd() noexcept { return $name$_.end(); }\n"
        "  $Name$IteratorConst $name$IteratorConst() const noexcept { return $name$_.begin(); }\n"
        "  $Name$IteratorConst $name$IteratorConstEnd() const noexcept { return $name$_.end(); }\n"
        "  std::uint32_t $name$Count() const noexcept { return std::uint32_t($name$_.size()); }\n",
        v);
  }

  void machinesPart(MachinePart const& p, Vars v) {
    MachineDecl const& e = *p.member;
    v["e"] = cppName(e);
    v["k"] = type(p.key);
    v["kp"] = param(p.key);
    v["coll"] = substitute("Zel::MachineCollection<$k$, $e$", v) + (p.ordered ? ", true>" : ">");
    // The member's constructor arguments: its key, its observers given to it, its parent.
    std::string params = substitute("$kp$ key", v), args = "key", check;
    for (auto const& q : e.parts) {
      if (q.kind != PartKind::Observer || !q.param) continue;
      params += ", " + watchedPtr(q) + " const& " + q.name;
      args += ", " + q.name;
      check += substitute("    Zel::checkMachineParameter(\"$q$\", $q$.ptr(), m->$q$().ptr());\n", {{"q", q.name}});
    }
    v["params"] = params;
    v["args"] = args;
    v["check"] = check;
    // The machine's own index of the collection hears of each machine stored or taken out.
    v["added"] = p.onChange.empty() ? ""
                                    : substitute(",\n      [this]($kp$ k) { static_cast<$m$&>(*this).$f$(k, true); }",
                                                 v + Vars{{"f", p.onChange}});
    v["removed"] = p.onChange.empty()
                       ? ""
                       : substitute(",\n      [this]($kp$ k) { static_cast<$m$&>(*this).$f$(k, false); }",
                                    v + Vars{{"f", p.onChange}});
    public_.print(
        "  using $Name$Iterator = $coll$::Iterator;\n"
        "  using $Name$IteratorConst = $coll$::IteratorConst;\n"
        "  Zel::Ptr<$e$> $name$($kp$ key) const;\n"
        "  // Find-or-create: a machine under the key made with other arguments raises NameInUseException.\n"
        "  Zel::Ptr<$e$> $name$Is($params$);\n"
        "  Zel::Ptr<$e$> new$Name$($params$);\n"
        "  // Out of the map, marked and without its parent; no cleanup: callers run it first.\n",
        v);
    keyedOperations(v);
    source_.print(
        "\nZel::Ptr<$e$> $base$::$name$($kp$ key) const { return $name$_.find(key); }\n"
        "$isHead$ {\n"
        "  if (Zel::Ptr<$e$> m = $name$_.find(key)) {\n$check$    return m;\n  }\n"
        "  Zel::Ptr<$e$> m = new$Name$($args$);\n"
        "  m->hasNotificationActiveIs(true);\n"
        "  return m;\n}\n"
        "$newHead$ {\n"
        "  return $name$_.adopt(\n      key, $e$::$eName$Is($args$, static_cast<$m$*>(this))$added$);\n}\n"
        "Zel::Ptr<$e$> $base$::$name$Del($kp$ key) {\n  return $name$_.drop(key$removed$);\n}\n"
        "Zel::Ptr<$e$> $base$::$name$Del($Name$Iterator& it) {\n  return $name$_.drop(it$removed$);\n}\n"
        "void $base$::$name$DelAll() {\n"
        "  Zel::delAllOneByOne($name$_, [this]($Name$Iterator& it) { $name$Del(it); });\n}\n",
        v + Vars{{"eName", e.name},
                 {"isHead", definition(substitute("Zel::Ptr<$e$> $base$::$name$Is", v), params, "")},
                 {"newHead", definition(substitute("Zel::Ptr<$e$> $base$::new$Name$", v), params, "")}});
    storage_.print("  $coll$ $name$_{*this};\n", v);
  }

  void refsPart(MachinePart const& p, Vars v) {
    Attr const* keyAttr = p.type.type ? p.type.type->inheritedAttr(p.by) : nullptr;
    Type const* key = keyAttr ? keyAttr->type.type : nullptr;
    v["exp"] = exp_;
    v["e"] = type(p.type);
    v["k"] = cppType(key, ns());
    v["kp"] = cppParam(key, ns());
    v["by"] = p.by;
    v["entry"] = "Zel" + upperFirst(p.name);
    v["ordered"] = p.ordered ? "true" : "false";
    v["coll"] = substitute("Zel::ReferenceCollection<$entry$>", v);
    v["w"] = p.watched;
    classes_.print(
        "  // An entry of $name$.\n"
        "  class $exp$$entry$ : public Zel::ReferenceEntry<$e$, $ordered$> {\n   public:\n"
        "    using ReferenceEntry::ReferenceEntry;\n"
        "    $k$ key() const { return member()->$by$(); }\n  };\n\n",
        v);
    public_.print(
        "  using $Name$Iterator = $coll$::Iterator;\n"
        "  using $Name$IteratorConst = $coll$::IteratorConst;\n"
        "  Zel::Ptr<$e$> $name$($kp$ key) const { return $name$_.find(key); }\n",
        v);
    if (!p.watched.empty())
      public_.print("  // Each entry is watched in $w$: the entry and its watcher come and go together.\n", v);
    public_.print(
        "  void $name$Is(Zel::Ptr<$e$> const& $name$);\n"
        "  void new$Name$(Zel::Ptr<$e$> const& $name$);\n",
        v);
    keyedOperations(v);
    v["watchIs"] = p.watched.empty() ? "" : substitute("  $w$Is($name$);\n", v);
    v["watchDel"] = p.watched.empty() ? "" : substitute("  if ($name$) $w$Del(key);\n", v);
    source_.print(
        "\nvoid $base$::$name$Is(Zel::Ptr<$e$> const& $name$) {\n"
        "  if (!$name$) Zel::throwNullMutatorParameter(\"$name$\", \"$qm$\");\n"
        "  if ($name$_.find($name$->$by$()) == $name$) return;\n"
        "  $name$_.add($name$);\n$watchIs$}\n"
        "void $base$::new$Name$(Zel::Ptr<$e$> const& $name$) {\n"
        "  if ($name$ && !$name$_.find($name$->$by$())) $name$_.add($name$);\n}\n"
        "Zel::Ptr<$e$> $base$::$name$Del($kp$ key) {\n"
        "  Zel::Ptr<$e$> $name$ = $name$_.take(key);\n$watchDel$  return $name$;\n}\n"
        "Zel::Ptr<$e$> $base$::$name$Del($Name$Iterator& it) {\n"
        "  if (it == $name$_.end()) return nullptr;\n"
        "  $k$ const key = it->key();\n"
        "  Zel::Ptr<$e$> $name$ = $name$_.take(it);\n$watchDel$  return $name$;\n}\n"
        "void $base$::$name$DelAll() {\n"
        "  Zel::delAllOneByOne($name$_, [this]($Name$Iterator& it) { $name$Del(it); });\n}\n",
        v);
    storage_.print("  $coll$ $name$_;\n", v);
  }

  // A watcher that is a machine type of its own: its back pointer, flags and handlers from 130.
  void observerRegistration(MachinePart const& p) {
    std::string const cls = m_.qualified() + "::" + obsClass(p);
    std::string out = "    Zel::machineTypeInfo(\"" + cls + "\", \"" + qualifiedName(p.type.type) +
                      (p.constMember ? "::NotifieeConst" : "::Notifiee") + "\",\n                         {\n";
    int id = 130;
    out += "                             {\"" + lowerFirst(m_.name) + "\", " + std::to_string(id++) + ", \"" +
           m_.qualified() + "*\", Zel::AttributeInfo::stored, {}, {}},\n";
    for (auto const& c : p.members) {
      if (c.kind == PartKind::Flag)
        out += "                             {\"" + c.name + "\", " + std::to_string(id++) +
               ", \"bool\", Zel::AttributeInfo::stored, {}, {}},\n";
      else if (c.kind == PartKind::Handler)
        out += substitute(
            "                             Zel::machineHandler(\n"
            "                                 \"$name$\", $id$,\n"
            "                                 Zel::textCall(static_cast<void ($cls$::*)($args$)>(&$cls$::$name$))),\n",
            {{"name", c.name}, {"id", std::to_string(id++)}, {"cls", cls}, {"args", argTypesQualified(c.args)}});
    }
    observerRegistrations_.push_back(out + "                         }),\n");
  }

  std::string cppName(MachineDecl const& e) const { return e.ns == ns() ? e.name : e.qualified(); }

  std::string registration() const {
    std::string out = "    Zel::machineTypeInfo(\"" + m_.qualified() + "\", \"\", {\n";
    std::string const qm = m_.qualified();
    for (auto const& p : m_.parts) {
      if (!p.id || p.kind == PartKind::Reserved) continue;
      Vars v{{"name", p.name}, {"id", std::to_string(p.id)}, {"qm", qm}};
      auto entry = [&](std::string const& t, std::string const& flags) {
        out +=
            substitute("        {\"$name$\", $id$, \"$t$\", $flags$, {}, {}},\n", v + Vars{{"t", t}, {"flags", flags}});
      };
      switch (p.kind) {
        case PartKind::Key:
          entry(qualifiedName(p.type.type), "Zel::AttributeInfo::constructorParameter");
          break;
        case PartKind::Held:
          entry(qualifiedName(p.type.type), "Zel::AttributeInfo::stored");
          break;
        case PartKind::Flag:
          entry("bool", p.mutableParam ? "Zel::AttributeInfo::stored | Zel::AttributeInfo::constructorParameter | "
                                         "Zel::AttributeInfo::mutableParameter"
                                       : "Zel::AttributeInfo::stored");
          break;
        case PartKind::Observer:
          if (p.param)
            entry("Zel::Ptr<" + qualifiedName(p.type.type) + ">", "Zel::AttributeInfo::constructorParameter");
          else
            entry(qualifiedName(p.type.type), "Zel::AttributeInfo::stored");
          break;
        case PartKind::Watchers:
          // Watchers that are machines of their own are owned by this one.
          entry(qm + "::" + obsClass(p), p.registered ? "Zel::AttributeInfo::collection | Zel::AttributeInfo::owning"
                                                      : "Zel::AttributeInfo::collection");
          break;
        case PartKind::Machines:
          entry(p.member->qualified(), p.ordered ? "Zel::AttributeInfo::collection | Zel::AttributeInfo::owning | "
                                                   "Zel::AttributeInfo::ordered"
                                                 : "Zel::AttributeInfo::collection | Zel::AttributeInfo::owning");
          break;
        case PartKind::Refs:
          entry(qualifiedName(p.type.type), "Zel::AttributeInfo::collection");
          break;
        case PartKind::Activity:
          entry("Zel::Activity", "Zel::AttributeInfo::function");
          break;
        case PartKind::Parent:
          entry(m_.ns + "::" + p.type.name + "*", "Zel::AttributeInfo::constructorParameter");
          break;
        case PartKind::Handler:
          out += substitute(
              "        Zel::machineHandler(\"$name$\", $id$,\n"
              "                            Zel::textCall(static_cast<void ($qm$::*)($args$)>(\n"
              "                                &$qm$::$name$))),\n",
              v + Vars{{"args", argTypesQualified(p.args)}});
          break;
        default:
          break;
      }
    }
    out += "    }),\n";
    for (auto const& r : observerRegistrations_) out += r;
    return out;
  }

  std::string argTypesQualified(std::vector<Arg> const& args) const {
    std::string out;
    for (auto const& a : args) out += (out.empty() ? "" : ", ") + cppParam(a.type.type, "");
    return out;
  }

  std::string ctorDecl() const {
    std::string params;
    for (auto const& p : ctorParams_) params += (params.empty() ? "" : ", ") + p;
    return params;
  }
  void finishCtor() {
    std::string const params = ctorDecl();
    Vars v{{"base", base_}, {"params", params}, {"explicit", ctorParams_.size() == 1 ? "explicit " : ""}};
    if (ctorParams_.empty()) {
      ctor_.print("  $base$() noexcept = default;\n", v);
      return;
    }
    std::string inits;
    for (auto const& i : ctorInits_) inits += (inits.empty() ? "" : ", ") + i;
    std::string const line = substitute("  $explicit$$base$($params$) : $inits$ {}\n", v + Vars{{"inits", inits}});
    if (line.size() <= 121)
      ctor_.write(line);
    else
      ctor_.print("  $explicit$$base$($params$)\n      : $inits$ {}\n", v + Vars{{"inits", inits}});
  }

 private:
  MachineDecl const& m_;
  std::string base_, exp_;
  Printer classes_, public_, storage_, source_, ctor_;
  std::vector<std::string> ctorParams_, ctorInits_;
  std::vector<std::string> observerRegistrations_;
};

}  // namespace

void emitMachineUnit(Unit const& unit, std::vector<Unit const*> const& imports, Options const& options,
                     std::string& header, std::string& source) {
  std::string const unitPath = unit.folder.empty() ? unit.name + ".zel" : unit.folder + "/" + unit.name + ".zel";
  std::string const banner = "// Generated by zelc from " + unitPath + ". Do not edit.\n";
  std::string const prefix = unit.includePrefix.empty() ? "" : unit.includePrefix + "/";
  std::string const folder = unit.folder.empty() ? "" : unit.folder + "/";

  std::set<std::string> includes = {"zel/Machine.h", "zel/Ptr.h"};
  for (auto const& t : unit.types)
    if (auto const& inc = t->options.include) includes.insert(inc->value.text);
  for (auto const& m : unit.machines)
    for (auto const& p : m->parts)
      if (p.kind == PartKind::Refs) includes.insert("zel/ReferenceCollection.h");
  for (Unit const* u : imports) includes.insert(u->header());

  Printer h;
  h.write(banner);
  h.print("#pragma once\n\n");
  if (!options.exportHeader.empty()) h.print("#include <$h$>\n", {{"h", options.exportHeader}});
  for (auto const& i : includes) h.print("#include <$i$>\n", {{"i", i}});
  h.print("\n#include <cstdint>\n");

  Printer s;
  s.write(banner);
  s.print("#include <$h$>\n", {{"h", unit.header()}});
  // The machines' own headers, and their parents', complete the classes the base names.
  std::set<std::string> own;
  for (auto const& m : unit.machines) {
    own.insert(prefix + folder + m->name + ".h");
    for (auto const& p : m->parts)
      if (p.kind == PartKind::Parent) own.insert(prefix + folder + p.type.name + ".h");
  }
  for (auto const& o : own) s.print("#include <$h$>\n", {{"h", o}});
  s.print("\n#include <zel/Collection.h>\n#include <zel/TypeRegistry.h>\n");

  std::string current;
  std::vector<std::string> registrations;
  for (auto const& m : unit.machines) {
    if (m->ns != current) {
      if (!current.empty()) {
        h.print("\n}  // namespace $ns$\n", {{"ns", current}});
        s.print("\n}  // namespace $ns$\n", {{"ns", current}});
      }
      current = m->ns;
      h.print("\nnamespace $ns$ {\n\n", {{"ns", current}});
      s.print("\nnamespace $ns$ {\n", {{"ns", current}});
      // Machines and their parents are named before any base.
      std::set<std::string> declared;
      for (auto const& other : unit.machines) {
        if (other->ns != current) continue;
        if (declared.insert(other->name).second) h.print("class $n$;\n", {{"n", other->name}});
        for (auto const& p : other->parts)
          if (p.kind == PartKind::Parent && declared.insert(p.type.name).second)
            h.print("class $n$;\n", {{"n", p.type.name}});
      }
    }
    MachineEmitter(*m, options).run(h, s, registrations);
  }
  if (!current.empty()) {
    h.print("\n}  // namespace $ns$\n", {{"ns", current}});
    s.print("\n}  // namespace $ns$\n", {{"ns", current}});
  }
  s.print("\nnamespace {\n\nZel::TypeRegistration const registration({\n");
  for (auto const& r : registrations) s.write(r);
  s.print("});\n\n}  // namespace\n");
  header = h.str();
  source = s.str();
}

}  // namespace Zelc
