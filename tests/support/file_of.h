// One descriptor of a company file set, by file number, for tests. CompanyFileSet::File
// answers null for a number outside the set; here such a number is a mistake in the
// test, reported as a failure (an exception GoogleTest catches) instead of a crash.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "develop/company_file_set.h"

namespace vl40::test {

inline develop::RecordFile& FileOf(develop::CompanyFileSet& set, int32_t number) {
  develop::RecordFile* file = set.File(number);
  if (file == nullptr) throw std::out_of_range("no company file " + std::to_string(number));
  return *file;
}

}  // namespace vl40::test
