// A directory of the benchmark run's own for its tables, removed when the run ends, so that a run
// leaves nothing in the system's tables directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace Bench {

inline std::string const& runDirectory() {
  static std::string const dir = [] {
    char tmpl[] = "/dev/shm/tolvabench-XXXXXX";
    if (!mkdtemp(tmpl)) return std::string();
    static std::string const made = tmpl;
    std::atexit([] { std::filesystem::remove_all(made); });
    return made;
  }();
  return dir;
}

}  // namespace Bench
