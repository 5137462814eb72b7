// zelc on broken units: each must fail with the error line given, naming the place of the mistake.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The outcome of one run. The status is what pclose returns, which is a wait status and not the
// bare exit code: on Linux an exit code of 1 arrives as 256. Tests should therefore compare it
// with 0 and with no other number. The output holds standard output and standard error together,
// in the order they reached the pipe.
struct Result {
  int status;
  std::string output;
};

// Runs zelc on `text`, written to bad.zel in a fresh directory, and returns what it printed.
Result compile(std::string const& text) {
  namespace fs = std::filesystem;
  // The process id keeps test programs that run at the same time out of each other's directory.
  // Within one process every call uses the same path, so two calls must not overlap.
  fs::path dir = fs::temp_directory_path() / ("zelc-checker-" + std::to_string(::getpid()));
  // Clears what a run that ended early may have left under the same process id, since a stale file
  // could change the result. A directory that does not exist is no error here.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file. The whole unit is therefore on disk before zelc starts; a named stream would still
  // be open then, with the text perhaps still in its buffer.
  std::ofstream(dir / "bad.zel") << text;
  // A second unit for the cases that import one. V has a hash, so it can key a hash map, and R has
  // one member of type V, so a default such as {a = 3} can be written for it. Units without the
  // import do not see these names: many cases declare their own V or R in the same namespace T.
  // Changing this text can change the expected errors of the cases that import it.
  std::ofstream(dir / "Other.zel") << "namespace T;\nvalue V : U16 { hash identity; }\nrecord R { a : V; }\n";
  // Changing into the directory lets the unit be named as plain bad.zel, and the expected errors
  // begin with exactly that name; a full path would differ from run to run. ZELC_PATH has to be a
  // string literal, because it is joined to its neighbours by standing next to them. popen reads
  // only standard output, so standard error is sent there too. If the cd fails, zelc does not run
  // and the status is not 0.
  std::string cmd = "cd '" + dir.string() + "' && '" ZELC_PATH "' -I . bad.zel out 2>&1";
  Result r{0, ""};
  FILE* p = ::popen(cmd.c_str(), "r");
  // fread adds no terminating zero, so the count it returns decides how much is appended. An
  // output of 700 bytes arrives as 512 and then 188, and the next read returns 0 and ends the
  // loop. Reading to the end also keeps zelc from blocking on a full pipe while pclose waits for
  // it.
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  // pclose waits for the command to finish and is the only source of its status. It has to come
  // before the directory is removed, because until then zelc may still be using the files in it.
  r.status = ::pclose(p);
  fs::remove_all(dir);
  return r;
}

// One broken unit and the complete line it must produce. The comparison is exact, so a change to
// the wording, the line or the column of a message has to be made here too.
struct Case {
  // Lines and columns count from 1, and each \n in the text starts a new line. In "namespace
  // T;\nentity E { a : Nope; }\n" the N of Nope is the 16th character of the second line, hence
  // 2:16.
  char const* unit;
  char const* error;  // the first line zelc prints
};

// Grouped by the kind of rule broken. Limits are tried just past their edge where that is simple:
// with a range of 1 to 10 the default is 11, and with maxBytes 2 the default "abc" has three
// bytes. Some mistakes have two forms that need separate cases, such as a local entity on a
// replicated base and the reverse. A new unit should hold one mistake, or have the wanted one
// reported first, because only the first line is compared.
Case const kCases[] = {
    // Syntax.
    {"namespace T;\nentity E {\n  a : U32\n}\n", "bad.zel:4:1: error: expected ';', found '}'"},
    {"namespace T;\nentity E { a : \"x\"; }\n", "bad.zel:2:16: error: expected a type name, found string \"x\""},
    {"namespace T;\nvalue V : U16 { default 1; size 2; }\n",
     "bad.zel:2:28: error: expected default, range, maxBytes, hash or constant, found 'size'"},
    {"namespace T {\nenum E { a }\n", "bad.zel:3:1: error: missing '}' at the end of namespace T"},
    {"namespace T;\nentity E { a : U32 = \"x; }\n", "bad.zel:2:22: error: unterminated string"},
    {"import \"Missing.zel\";\n", "bad.zel:1:8: error: cannot find imported unit \"Missing.zel\""},
    {"namespace T;\nentity E { a : table U32; }\n", "bad.zel:2:25: error: expected '->', found ';'"},
    {"namespace T;\nentity E { a : table U32 -> U32; }\n",
     "bad.zel:2:29: error: shared-memory table a: the rows of a table are records, not U32"},
    {"namespace T;\nrecord Row { k : U16; v : U32; }\nentity E { a : table U32 -> Row; }\n",
     "bad.zel:3:29: error: shared-memory table a: the first member of T::Row must be its key, a U32"},
    {"namespace T;\nrecord Row { k : U32; }\nentity E { a : table U32 -> Row; b : table U32 -> Row; }\n",
     "bad.zel:3:34: error: entity T::E holds more than one table"},
    {"namespace T;\nrecord Row [pack = 3] { k : U32; }\n", "bad.zel:2:13: error: flag 'pack' takes 1, 2, 4 or 8"},
    {"namespace T;\nrecord Row [offsets = {x = 0}] { k : U32; }\n",
     "bad.zel:2:28: error: offsets: T::Row has no member x"},
    // Names and types.
    {"namespace T;\nentity E { a : Nope; }\n", "bad.zel:2:16: error: unknown type Nope"},
    {"namespace T;\nentity E { a : U32; b : bool; a : bool; }\n", "bad.zel:2:31: error: duplicate attribute a in T::E"},
    {"namespace T;\nenum E { a }\nrecord E { x : U32; }\n", "bad.zel:3:8: error: type T::E is declared twice"},
    {"namespace T;\nenum E { a, b, a }\n", "bad.zel:2:16: error: enumeration value a is declared twice"},
    {"namespace T;\nentity B { x : U32; }\nentity D : B { x : bool; }\n",
     "bad.zel:3:16: error: attribute x of T::D hides an attribute of its base"},
    {"namespace T;\nentity E : U32 { }\n", "bad.zel:2:12: error: base of entity T::E must be an entity type, not U32"},
    {"namespace T;\nentity E { m : owning U32 by k; }\n",
     "bad.zel:2:23: error: owning collection m must hold an entity type, not the value U32"},
    {"namespace T;\nentity E { a : F; }\nentity F { }\n",
     "bad.zel:2:16: error: stored attribute a must hold a value type, not the entity T::F"},
    // Keys.
    {"namespace T;\nrecord R { x : U32; }\nentity E { m : map R -> U32; }\n",
     "bad.zel:3:12: error: key of a type without hash: T::R cannot key the hash value collection m (give the type a "
     "hash, or make it ordered)"},
    {"namespace T;\nrecord R { x : U32; hash xor(x); }\nentity E { m : set R [ordered]; }\n",
     "bad.zel:3:12: error: key of a type without ordering: T::R cannot key the ordered set m"},
    {"namespace T;\nentity M { k : U32; }\nentity E { m : owning M by k; }\n",
     "bad.zel:3:28: error: owning collection m: T::M has no key k"},
    {"namespace T;\nrecord R { x : U32; }\nentity E { m : map R by y; }\n",
     "bad.zel:3:25: error: value collection m: T::R has no member y"},
    {"namespace T;\nentity M { k : U32; }\nentity E { r : ref M by k; }\n",
     "bad.zel:3:25: error: reference collection r: k of T::M can change, so it cannot key the collection (use a key or "
     "a constructor parameter)"},
    {"namespace T;\nentity M { k : key U32; }\nentity E { r : ref const U32 -> M; }\n",
     "bad.zel:3:20: error: 'const' goes before the entity type: ref K -> const E"},
    // Defaults and literals.
    {"namespace T;\nentity E { a : bool = 1; }\n",
     "bad.zel:2:23: error: default of the wrong type: bool takes true or false, not the number 1"},
    {"namespace T;\nentity E { a : U16 = 70000; }\n",
     "bad.zel:2:22: error: default out of range for U16: 70000 does not fit (0 to 65535)"},
    {"namespace T;\nenum M { a, b }\nentity E { a : M = c; }\n",
     "bad.zel:3:20: error: default: 'c' is not a value of T::M"},
    {"namespace T;\nvalue V : U16 { range 1 .. 10; }\nentity E { a : V = 11; }\n",
     "bad.zel:3:20: error: default 11 is outside the range of T::V (1 to 10)"},
    {"namespace T;\nrecord R { x : U32; }\nentity E { a : R = {y = 1}; }\n",
     "bad.zel:3:25: error: default: T::R has no member y"},
    {"namespace T;\nvalue V : U16 { range 10 .. 1; }\n", "bad.zel:2:23: error: empty range: 10 is above 1"},
    {"namespace T;\nvalue V : U8 { }\n",
     "bad.zel:2:11: error: a single value is stored as U16, U32 or String8, not U8"},
    {"namespace T;\nvalue V : U16 { hash crc; }\n",
     "bad.zel:2:17: error: unknown hash 'crc' for a single value (murmur, identity or none)"},
    {"namespace T;\nrecord R { x : U32; hash xor(y); }\n",
     "bad.zel:2:30: error: hash member y is not a member of T::R"},
    // A hash of the other family of values is no hash of this one.
    {"namespace T;\nrecord R { x : U32; hash murmur; }\n",
     "bad.zel:2:21: error: unknown hash 'murmur' for a record (xor, mix or custom)"},
    {"namespace T;\nvalue V : U16 { hash xor; }\n",
     "bad.zel:2:17: error: unknown hash 'xor' for a single value (murmur, identity or none)"},
    {"namespace T;\nvalue V : U16 { constant c : U8 = 300; }\n",
     "bad.zel:2:35: error: constant c out of range for U8: 300 does not fit (0 to 255)"},
    {"namespace T;\nvalue V : U16 { constant c : String8 = \"x\"; }\n",
     "bad.zel:2:30: error: constant c must have an integer type (U8 ... U64, I32, I64), not String8"},
    // Flags.
    {"namespace T;\nentity E [nameed] { }\n",
     "bad.zel:2:11: error: unknown flag 'nameed' on an entity (allowed: named, factory, constructIs, local, "
     "unobserved, virtual, namedByKey, extensible, findByName)"},
    {"namespace T;\nentity E { a : U16 [limit = b]; b : U16; }\n",
     "bad.zel:2:21: error: stored attribute a: limit must name a constant of T::E"},
    {"namespace T;\nentity E { a : String8 [fallback = f]; f : function U32 () const; }\n",
     "bad.zel:2:25: error: stored attribute a: fallback f returns another type than the attribute"},
    {"namespace T;\nentity M { }\nentity E { s : singleton M; }\n",
     "bad.zel:3:26: error: singleton s is made by name, and T::M is nameless"},
    // Replication.
    {"namespace T;\nentity E [unobserved] { }\n",
     "bad.zel:2:8: error: entity T::E is unobserved, so it must be local: replication observes it"},
    {"namespace T;\nentity B [local] { }\nentity D : B { }\n",
     "bad.zel:3:12: error: entity T::D and its base must both be local or both replicated"},
    {"namespace T;\nentity B { }\nentity D [local] : B { }\n",
     "bad.zel:3:20: error: entity T::D and its base must both be local or both replicated"},
    {"namespace T;\nentity E { v : view U32 = a.b; }\n", "bad.zel:2:12: error: view v of unknown attribute a"},
    {"namespace T;\nrecord R [noLog] { a : U32; }\nentity E { m : map U32 -> R; }\n",
     "bad.zel:3:12: error: entity T::E is replicated, and value collection m holds T::R, which has no attribute-log "
     "form: mark the entity local"},
    {"namespace T;\nrecord R [noLog] { a : U32; }\nrecord S { r : R; }\nentity E { s : S; }\n",
     "bad.zel:4:12: error: entity T::E is replicated, and stored attribute s holds T::S, which has no attribute-log "
     "form: mark the entity local"},
    // Extern bases.
    {"namespace T;\nextern entity B [include = \"b.h\", levels = 0] { k : key U32; }\n",
     "bad.zel:2:35: error: extern entity T::B declares attributes, so its levels must be at least 1"},
    {"namespace T;\nextern entity B [include = \"b.h\", levels = 1] { m : owning B by k; }\n",
     "bad.zel:2:49: error: an extern entity declares only the keys, constructor parameters and stored attributes of "
     "its base, and owning collection m is none of them"},
    {"namespace T;\nentity M { }\nentity E { p : param const M; }\n",
     "bad.zel:3:12: error: constructor parameter p holds an entity; only an extern base or an extensible entity "
     "declares such a parameter"},
    {"namespace T;\nentity E [namedByKey] { k : key U32; }\n",
     "bad.zel:2:11: error: entity T::E is named by its key, so it needs an IntfId key, no base and no name of its own"},
    {"namespace T;\nentity E [findByName = root] { }\n",
     "bad.zel:2:11: error: entity T::E: findByName names the finder, and needs a named entity"},
    {"namespace T;\nentity E { c : cache U32; }\n",
     "bad.zel:2:22: error: cache c must hold an entity type, not the value U32"},
    {"namespace T;\nentity M { }\nentity E { h : lookup M -> M; }\n",
     "bad.zel:3:23: error: lookup hook h must hold a value type, not the entity T::M"},
    {"namespace T;\nextern entity B [include = \"b.h\", levels = 1] { k : key U32; }\nentity D : B { k : bool; }\n",
     "bad.zel:3:16: error: attribute k of T::D hides an attribute of its base"},
    {"namespace T;\nextern entity B [include = \"b.h\", levels = 1] { k : U32; }\nentity D : B { }\nentity E { m : "
     "owning D by k; }\n",
     "bad.zel:4:28: error: owning collection m: T::D has no key k"},
    // Bounded strings.
    {"namespace T;\nvalue S : String8 { range 1 .. 4; }\n",
     "bad.zel:2:21: error: a String8 value is bounded with maxBytes, not range"},
    {"namespace T;\nvalue S : String8 { hash murmur; }\n",
     "bad.zel:2:21: error: a String8 value hashes as its string; it takes no hash line"},
    {"namespace T;\nvalue S : String8 { maxBytes m; }\n",
     "bad.zel:2:30: error: maxBytes m is not an integer constant of T::S"},
    {"namespace T;\nvalue S : String8 { maxBytes 2; default \"abc\"; }\n",
     "bad.zel:2:41: error: default is longer than the 2 bytes of T::S"},
    {"namespace T;\nvalue S : U16 { maxBytes 2; }\n",
     "bad.zel:2:17: error: maxBytes bounds a String8 value; a number is bounded with range"},
    {"namespace T;\nvalue S : String8 { maxBytes 2; }\nentity E { a : S = 3; }\n",
     "bad.zel:3:20: error: default of the wrong type: T::S takes a string, not the number 3"},
    // Key checks and deferred delivery.
    {"namespace T;\nentity E { m : map U32 -> bool [checkKey]; }\n",
     "bad.zel:2:33: error: value collection m: checkKey needs a key with limits to check (a bounded string or a record "
     "holding one), and U32 has none"},
    {"namespace T;\nvalue S : String8 { }\nentity E { m : set S [checkKey]; }\n",
     "bad.zel:3:23: error: set m: checkKey needs a key with limits to check (a bounded string or a record holding "
     "one), and T::S has none"},
    {"namespace T;\nrecord R { a : U32; }\nentity E { m : map R by a [checkKey]; }\n",
     "bad.zel:3:28: error: unknown flag 'checkKey' on value collection m (allowed: ordered, virtual, alwaysCount, "
     "deferred, counted)"},
    {"namespace T;\nentity E [local, unobserved] { m : set U32 [deferred]; }\n",
     "bad.zel:2:45: error: set m: deferred delivery needs observers, and T::E is unobserved"},
    {"namespace T;\nentity E { a : U32 [deferred]; }\n",
     "bad.zel:2:21: error: unknown flag 'deferred' on stored attribute a (allowed: hidden, virtual, alwaysCount, "
     "noCompare, limit, fallback, virtualAccessor)"},
    {"namespace T;\nentity E { f : function U32 (); f : function U32 () const; }\n",
     "bad.zel:2:33: error: duplicate attribute f in T::E"},
    {"namespace T;\nentity M [named] { }\nentity E { m : owning M by name [lookup = get]; }\n",
     "bad.zel:3:34: error: owning collection m: lookup names the base's hook, and needs a member type with a base"},
    {"namespace T;\nrecord R { x : U32; }\nentity E { r : param R; v : view U32 = r.x [writable]; }\n",
     "bad.zel:3:25: error: view v is writable, so r must be a stored attribute"},
    {"namespace T;\nonLoad ;\n", "bad.zel:2:8: error: expected the name of a function, found ';'"},
    // Machines.
    {"namespace T;\nmachine M { o : observer U32; }\n", "bad.zel:2:26: error: an observer watches an entity: U32"},
    {"namespace T;\nextern entity E [include = \"e.h\", levels = 0];\nmachine M { o : observer E [creat = attach]; }\n",
     "bad.zel:3:29: error: unknown flag 'creat' on observer o (allowed: virtual, param, create, internal, start, "
     "class, registered)"},
    {"namespace T;\nmachine M { a : bool; reserved 132; }\n",
     "bad.zel:2:23: error: reserved 132 is not the next id, 131"},
    {"namespace T;\nmachine M { a : U32; }\n", "bad.zel:2:17: error: a machine's flag is a bool: U32"},
    {"namespace T;\nmachine M { m : machines U32 -> N; }\n",
     "bad.zel:2:33: error: machines m: no machine N in this unit"},
    {"namespace T;\nmachine M { a : callback (); }\n", "bad.zel:2:13: error: a callback belongs to an observer"},
    {"namespace T;\nextern entity E [include = \"e.h\", levels = 0];\nmachine M { o : observer E [start = go] { onA : "
     "callback (); } }\n",
     "bad.zel:3:29: error: 'go' is no function of observer o"},
    {"namespace T;\nextern entity E [include = \"e.h\", levels = 0];\nmachine M { o : observer E { a : callback (); } "
     "}\n",
     "bad.zel:3:30: error: a callback's name starts with 'on': a"},
    {"namespace T;\nentity E { }\nmachine M { }\n",
     "bad.zel:2:8: error: a unit of machines declares machines and extern types only: E"},
    // Reserved words as names.
    {"namespace T;\nvalue table : U16 { }\n",
     "bad.zel:2:7: error: 'table' is a reserved word and cannot be a type name"},
    {"namespace T;\nentity E { lookup : U32; }\n",
     "bad.zel:2:12: error: 'lookup' is a reserved word and cannot be an attribute name"},
    {"namespace T;\nmachine cache { }\n",
     "bad.zel:2:9: error: 'cache' is a reserved word and cannot be a machine name"},
    // Imports.
    {"import \"Other.zel\";\nnamespace T;\nentity E { a : R = {a = 1}; b : V = 3; c : W; }\n",
     "bad.zel:3:44: error: unknown type W"},
};

// Uses EXPECT and not ASSERT, so one wrong message does not hide the cases after it, and prints
// the unit with each failure because the table has no case names.
TEST(Checker, EveryBrokenUnitFailsWithItsErrorLine) {
  for (Case const& c : kCases) {
    // Each case is a new process in a newly made directory, so neither state in zelc nor its
    // output files carry over from the unit before.
    Result r = compile(c.unit);
    // The message alone is not enough: a zelc that printed the error but exited with 0 would let a
    // build carry on.
    EXPECT_NE(r.status, 0) << c.unit;
    // Cuts at the first newline, because one mistake may lead to further errors that the table
    // does not list. With no newline, find returns npos and substr keeps the whole output, so an
    // empty output compares as an empty string and fails.
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.error) << c.unit;
  }
}

// The three mistakes are well formed as syntax and wrong only in meaning, so the first does not
// stop the others from being found. The attribute a has an unknown type and still takes its name,
// which makes the later a a duplicate; the error stands at the second one, in column 36.
TEST(Checker, ReportsEveryErrorOfAUnit) {
  Result r = compile("namespace T;\nentity E { a : Nope; b : bool = 2; a : U32; }\n");
  // The whole output is compared here, not just its first line, so the order of the errors counts
  // and an additional line, such as a closing summary, would fail the test.
  EXPECT_EQ(r.output,
            "bad.zel:2:16: error: unknown type Nope\n"
            "bad.zel:2:33: error: default of the wrong type: bool takes true or false, not the number 2\n"
            "bad.zel:2:36: error: duplicate attribute a in T::E\n");
}

// The counterpart of the broken units. If zelc could not be started at all, every status above
// would be nonzero for the wrong reason, and this test would show it. The unit takes both types
// from the import: R as an attribute with a default, whose 3 is given to a member of type V, and V
// as the key of a hash map, which its hash allows.
TEST(Checker, AGoodUnitCompiles) {
  Result r =
      compile("import \"Other.zel\";\nnamespace T;\nentity E [named, factory] { a : R = {a = 3}; m : map V -> R; }\n");
  // A status of 0 needs both the cd and zelc to succeed. What zelc printed is added to the failure
  // message, since it holds the reason.
  EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
