// qxbds_strgen: turns the driver's string sources into the C++ source that
// defines their string package arrays.
//
//   qxbds_strgen -o OUTPUT.cpp SOURCE.strings...
//
// Exits 1 with "file:line: message" on the first malformed source and leaves
// OUTPUT untouched.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "tools/strgen/GeneratedSource.h"
#include "tools/strgen/StringSource.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream input(path, std::ios::binary);
  if (!input) throw std::runtime_error(path.string() + ": cannot read");
  std::ostringstream content;
  content << input.rdbuf();
  return content.str();
}

void writeFileAtomically(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    // The inner scope closes the file before the rename. The explicit flush is there because an
    // error during the destructor's own flush would go unnoticed.
    std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
    output << content;
    if (!output.flush()) throw std::runtime_error(temporary.string() + ": cannot write");
  }
  // The temporary file lies in the same folder as the target, so the rename replaces the old
  // output in one step instead of copying.
  std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path output;
  std::vector<std::filesystem::path> sources;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // An -o with nothing after it falls through to the sources; with no earlier -o, the output
    // stays empty and the usage text appears.
    if (argument == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else {
      sources.emplace_back(argument);
    }
  }
  if (output.empty() || sources.empty()) {
    std::cerr << "usage: qxbds_strgen -o OUTPUT.cpp SOURCE.strings...\n";
    return 2;
  }
  try {
    std::vector<qx::strgen::StringList> lists;
    std::set<std::string> names;
    for (const std::filesystem::path& source : sources) {
      lists.push_back(qx::strgen::parseStringSource(source, readFile(source)));
      // List names become the names of constants in the one generated source, so two files must
      // not share one.
      if (!names.insert(lists.back().name).second) {
        throw qx::strgen::SourceError(source, 1, "list " + lists.back().name + " is defined twice");
      }
    }
    // The whole text is generated before the writer is called, so an error in any list leaves no
    // partial output.
    writeFileAtomically(output, qx::strgen::generateSource(lists));
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
