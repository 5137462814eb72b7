// zelc: compiles one schema unit into a C++ header and source.
//
//   zelc [-I <dir>]... [--folder <f>] [--include-prefix <p>] [--export-macro <M> --export-header <h>]
//        [--depfile <file>] [--format-with <clang-format> --format-style <file>] <unit.zel> <out-dir>
//
// --include-prefix spells every generated header's include as <p/folder/Unit.h>.
// --format-with runs the given clang-format with the style file over both outputs before they are
// compared and written, so that generated code reads like the tree and passes its format check.
//
// Writes <out-dir>/<Unit>.h and <out-dir>/<Unit>.cpp, each only when its content changed, so that
// an unchanged unit does not make its dependents rebuild.
#include "Checker.h"
#include "EmitMachine.h"
#include "Emitter.h"
#include "Parser.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using namespace Zelc;

struct Loader {
  std::vector<std::string> includeDirs;
  std::map<std::string, std::unique_ptr<Unit>> byPath;  // canonical path -> unit
  std::vector<Unit*> order;                             // imports before their importers

  static bool readFile(fs::path const& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
  }

  // Loads a unit and, first, everything it imports. Throws SyntaxError.
  std::string includePrefix;

  Unit* load(fs::path const& file, std::string const& folder, std::string const& shownPath, bool imported,
             std::vector<std::string>& stack) {
    std::string key = fs::weakly_canonical(file).string();
    if (auto it = byPath.find(key); it != byPath.end()) return it->second.get();
    auto unit = std::make_unique<Unit>();
    unit->path = key;
    unit->file = std::make_unique<std::string>(shownPath);
    unit->folder = folder;
    unit->includePrefix = includePrefix;
    unit->name = file.stem().string();
    unit->imported = imported;
    // Kept before parsing: the positions of an error point into the unit's file name.
    Unit* u = unit.get();
    byPath.emplace(key, std::move(unit));
    if (!readFile(file, u->source)) throw SyntaxError{Loc{u->file.get(), 0, 0}, "cannot read the unit"};
    parseUnit(*u);
    stack.push_back(key);
    for (size_t i = 0; i < u->imports.size(); ++i) {
      std::string const& rel = u->imports[i];
      fs::path found;
      for (auto const& dir : includeDirs) {
        fs::path candidate = fs::path(dir) / rel;
        if (fs::exists(candidate)) {
          found = candidate;
          break;
        }
      }
      if (found.empty()) throw SyntaxError{u->importLocs[i], "cannot find imported unit \"" + rel + "\""};
      std::string ckey = fs::weakly_canonical(found).string();
      for (auto const& s : stack)
        if (s == ckey) throw SyntaxError{u->importLocs[i], "unit \"" + rel + "\" imports itself"};
      load(found, fs::path(rel).parent_path().generic_string(), found.string(), true, stack);
    }
    stack.pop_back();
    order.push_back(u);
    return u;
  }
};

bool writeIfChanged(fs::path const& path, std::string const& content) {
  std::string old;
  if (Loader::readFile(path, old) && old == content) return true;
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << content;
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

// Formats content in place through a file of the same extension (clang-format picks the language
// from it). The program is started directly, never through a shell.
bool formatWith(std::string const& program, std::string const& style, fs::path const& like, std::string& content) {
  fs::path tmp = like;
  tmp.replace_extension(".zelc-format" + like.extension().string());
  if (!writeIfChanged(tmp, content)) return false;
  std::string styleArg = "--style=file:" + style;
  std::string file = tmp.string();
  char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-i"), styleArg.data(), file.data(), nullptr};
  pid_t pid = 0;
  int status = 0;
  bool ok = posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) == 0 &&
            waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
            Loader::readFile(tmp, content);
  std::error_code ec;
  fs::remove(tmp, ec);
  return ok;
}

int usage() {
  std::cerr
      << "usage: zelc [-I <dir>]... [--folder <f>] [--include-prefix <p>] [--export-macro <M> --export-header <h>] "
         "[--depfile <file>] [--format-with <clang-format> --format-style <file>] <unit.zel> <out-dir>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Loader loader;
  Options options;
  std::string folder, depfile, formatter, formatStyle;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if (a == "-I" && value(v)) {
      loader.includeDirs.push_back(v);
    } else if (a.rfind("-I", 0) == 0 && a.size() > 2) {
      loader.includeDirs.push_back(a.substr(2));
    } else if (a == "--folder" && value(folder)) {
    } else if (a == "--include-prefix" && value(loader.includePrefix)) {
    } else if (a == "--export-macro" && value(options.exportMacro)) {
    } else if (a == "--export-header" && value(options.exportHeader)) {
    } else if (a == "--depfile" && value(depfile)) {
    } else if (a == "--format-with" && value(formatter)) {
    } else if (a == "--format-style" && value(formatStyle)) {
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2 || formatter.empty() != formatStyle.empty()) return usage();
  fs::path unitPath = positional[0];
  fs::path outDir = positional[1];

  Diagnostics diag;
  Unit* unit = nullptr;
  try {
    std::vector<std::string> stack;
    unit = loader.load(unitPath, folder, unitPath.string(), false, stack);
  } catch (SyntaxError const& e) {
    std::cerr << renderError(e.loc, e.message) << "\n";
    return 1;
  }
  // The unit being compiled goes last: the checker checks it in full.
  std::vector<Unit*> units;
  for (Unit* u : loader.order)
    if (u != unit) units.push_back(u);
  units.push_back(unit);
  Checker checker(units, diag);
  checker.run();
  if (!unit->machines.empty()) checkMachines(*unit, checker, diag);
  if (diag.hasErrors()) {
    std::cerr << diag.render();
    return 1;
  }

  std::vector<Unit const*> imports;
  for (Unit* u : loader.order)
    if (u != unit) imports.push_back(u);
  std::string header, source;
  if (unit->machines.empty())
    emitUnit(*unit, imports, options, header, source);
  else
    emitMachineUnit(*unit, imports, options, header, source);

  std::error_code ec;
  fs::create_directories(outDir, ec);
  fs::path h = outDir / (unit->name + ".h");
  fs::path c = outDir / (unit->name + ".cpp");
  if (!formatter.empty() &&
      (!formatWith(formatter, formatStyle, h, header) || !formatWith(formatter, formatStyle, c, source))) {
    std::cerr << "zelc: " << formatter << " could not format the output in " << outDir.string() << "\n";
    return 1;
  }
  if (!writeIfChanged(h, header) || !writeIfChanged(c, source)) {
    std::cerr << "zelc: cannot write into " << outDir.string() << "\n";
    return 1;
  }
  if (!depfile.empty()) {
    std::string deps = fs::absolute(h).string() + ":";
    for (Unit* u : loader.order) deps += " \\\n  " + u->path;
    deps += "\n";
    if (!writeIfChanged(depfile, deps)) {
      std::cerr << "zelc: cannot write " << depfile << "\n";
      return 1;
    }
  }
  return 0;
}
