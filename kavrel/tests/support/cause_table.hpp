#pragma once
// The data tables that list corpus files with a cause and a text each: one
// line per file, `file<TAB>cause<TAB>text`; lines starting with `#` and
// empty lines are comments. A line without two tabs fails the calling test.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>

namespace kavrel::testing {

// file -> (cause, text).
using CauseTable = std::map<std::string, std::pair<std::string, std::string>>;

inline CauseTable read_cause_table(const char* path) {
  CauseTable table;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::size_t first_tab = line.find('\t');
    const std::size_t second_tab =
        first_tab == std::string::npos ? std::string::npos : line.find('\t', first_tab + 1);
    if (second_tab == std::string::npos) {
      ADD_FAILURE() << path << ": malformed line: " << line;
      continue;
    }
    table[line.substr(0, first_tab)] = {line.substr(first_tab + 1, second_tab - first_tab - 1),
                                        line.substr(second_tab + 1)};
  }
  return table;
}

}  // namespace kavrel::testing
