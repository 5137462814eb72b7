// The model of a hand-written machine declared in a schema unit: its parts, in declaration order,
// and the ids under which the registry serves them.
#pragma once

#include "Model.h"

#include <string>
#include <vector>

namespace Zelc {

enum class PartKind {
  Key,       // a: key T;                    an immutable value the constructor takes
  Held,      // a: param E;                  an entity held by counted pointer, given to the constructor
  Flag,      // a: bool [= d];  a: mutable param bool;   a flag of the machine
  Observer,  // a: observer [const] E { callbacks };   one nested observer
  Watchers,  // a: watchers K -> [const] E by f { callbacks };   nested observers following a collection
  Machines,  // a: machines K -> M [ordered];   machines of this unit owned by this one, keyed by their key
  Refs,      // a: ref E by k;               counted references to entities, keyed by their attribute k
  Handler,   // a: handler (x : T, ...);     a hand-written member function served by name
  Function,  // a: function R (x : T, ...) [const];   a hand-written member function (observers only)
  Callback,  // a: callback (x : T, ...) [= h];   an observer callback (observers only)
  Activity,  // zelFwkActivity: activity;    the framework's activity, served as a function
  Parent,    // parent: parent M;            the owning machine
  Reserved,  // reserved N;                  an id that nothing serves
};

struct MachineDecl;

struct MachinePart {
  PartKind kind = PartKind::Flag;
  std::string name;
  Loc loc;
  TypeRef type;               // key, held, flag: its type; observer, watchers: the entity; parent: the machine
                              // (by name); function: the result
  TypeRef key;                // watchers: the key type
  std::string by;             // watchers: the entity's attribute that gives the key
  bool constMember = false;   // observer, watchers: the observer holds a pointer to a const entity
  bool mutableParam = false;  // flag: a mutable constructor parameter
  bool isConst = false;       // function
  std::vector<Arg> args;      // handler, function, callback
  std::string calls;          // callback: the handler it forwards to (empty: hand-written)
  Literal value;              // flag: its default
  FlagList flags;
  std::vector<MachinePart> members;  // observer, watchers: its callbacks and own functions
  int id = 0;                        // 0: not served

  // Resolved flags.
  bool isVirtual = false;               // observer: its Is and Del are virtual
  bool param = false;                   // observer: served as a constructor parameter
  bool attach = false;                  // observer: made watching the entity, without its onNotifierIs
  bool internal = false;                // observer: takes no id and is not served
  bool ignored = false;                 // callback: does nothing
  std::string onChange;                 // flag: the handler its setter runs when the value changes
  std::string start;                    // observer, watchers: the function their constructor runs
  std::string className;                // observer, watchers: the observer class (ZelA unless named)
  bool registered = false;              // observer, watchers: the observer is registered as a machine type of its own
  bool ordered = false;                 // machines, refs: in key order
  std::string watched;                  // refs: the watchers that follow each entry
  MachineDecl const* member = nullptr;  // machines: the member machine
};

struct MachineDecl {
  std::string ns;
  std::string name;
  Loc loc;
  FlagList flags;
  int firstId = 130;
  std::vector<MachinePart> parts;
  Unit const* unit = nullptr;

  std::string qualified() const { return ns.empty() ? name : ns + "::" + name; }
};

class DeclReader;

// Reads a machine's declaration, `machine` first, into unit.machines; ns is the current namespace.
void parseMachine(DeclReader& in, Unit& unit, std::string const& ns);

}  // namespace Zelc
