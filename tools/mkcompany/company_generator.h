// The company generator: writes a complete company data folder - every file a connection
// needs, the setup and counter records, and ledgers, audit trail, documents and stock that
// belong together as a real company's would - through the record-file and index layer,
// deterministically from a seed. Without a scale it writes the small pinned demo company
// described in tools/mkcompany/README.md; with a scale it writes about that many audit
// trail splits, streamed, in flat memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vl40::company {

struct GeneratorOptions {
  uint64_t seed = 1;
  // 0: the demo company. Otherwise the number of audit trail splits to write (at least
  // this many; a transaction is never cut).
  uint64_t scale = 0;
  // Writes ACCESS.DTA with the users of the README and switches access control on.
  bool access = false;
  // The company password as typed (stored encoded); empty: no password.
  std::string password;
  // The company's VAT scheme, the setup record's scheme byte: 0 standard (invoice basis),
  // 1 cash accounting, 2 flat rate, 3 flat rate with cash accounting, 4 output tax on
  // receipts and input tax on invoices. The flat-rate schemes get kFlatRatePercent.
  uint8_t vat_scheme = 0;
  // Told now and then how far the writing has got: what is being written ("splits",
  // "customers", ...) and, where it is counted, how many of how many (total 0: not
  // counted). Splits are told every kProgressSplits. Called on the writing thread; for
  // a command's progress line. Empty: nobody is told.
  std::function<void(std::string_view what, uint64_t done, uint64_t total)> progress;
};

// How many splits are written between two calls of GeneratorOptions::progress.
inline constexpr uint64_t kProgressSplits = 1000;

// The flat-rate percentage written for the flat-rate schemes (2 and 3).
inline constexpr double kFlatRatePercent = 12.5;
inline constexpr uint8_t kVatSchemes = 5;  // schemes 0-4

// What was written (for the command's summary, tests and benchmarks).
struct GeneratorSummary {
  uint32_t customers = 0;  // live records
  uint32_t suppliers = 0;
  uint32_t nominals = 0;
  uint32_t banks = 0;
  uint32_t products = 0;
  uint32_t headers = 0;
  uint32_t splits = 0;
  uint32_t allocations = 0;  // USAGE.DTA records
  uint32_t invoices = 0;
  uint32_t sales_orders = 0;
  uint32_t purchase_orders = 0;
  uint32_t users = 0;
};

// Writes the company into `folder` (created when missing; the company files in it are
// replaced). Throws std::runtime_error when a file cannot be written and
// std::invalid_argument for unusable options.
GeneratorSummary GenerateCompany(const std::string& folder, const GeneratorOptions& options);

// The users of the access-controlled variant: name and typed password.
struct DemoUser {
  const char* name;
  const char* password;
  bool full_rights;
};
inline constexpr DemoUser kDemoUsers[] = {
    {"MANAGER", "manager", true},
    {"Clerk", "clerk1", false},
    {"VIEWER", "", false},
};

}  // namespace vl40::company
