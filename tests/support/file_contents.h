// The whole content of a file as bytes in a string, for tests that compare or search
// what a program wrote (trace files, company files). A file that is missing or cannot
// be read gives an empty string, as an empty file does.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vl40::test {

inline std::string FileContents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Copied through the stream buffer rather than with istreambuf_iterator: GCC 12 at -O2
  // and above inlines the iterator's buffer accesses and reports them as possible null
  // dereferences.
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

}  // namespace vl40::test
