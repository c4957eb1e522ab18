// vl40-mkcompany: writes a demo company folder (or a large one for benchmarks).
//   vl40-mkcompany [--seed N] [--scale SPLITS] [--access] [--password TEXT]
//                  [--vat-scheme N] OUTDIR
// Exit codes: 0 written, 1 the company could not be written, 2 usage error.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "mkcompany/company_generator.h"

namespace {

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void Usage(std::FILE* out) {
  std::fputs(
      "usage: vl40-mkcompany [--seed N] [--scale SPLITS] [--access] [--password TEXT]\n"
      "                      [--vat-scheme N] OUTDIR\n"
      "  Writes a company data folder into OUTDIR (created when missing).\n"
      "  --seed N         seed of the generated figures (default 1)\n"
      "  --scale SPLITS   a large company of about SPLITS audit trail splits\n"
      "                   (default: the small pinned demo company)\n"
      "  --access         switch access control on and write the demo users\n"
      "  --password TEXT  the company password (default: none)\n"
      "  --vat-scheme N   the VAT scheme: 0 standard (default), 1 cash accounting,\n"
      "                   2 flat rate, 3 flat rate with cash accounting, 4 output tax\n"
      "                   on receipts and input tax on invoices\n",
      out);
}

bool ParseNumber(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  vl40::company::GeneratorOptions options;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vl40-mkcompany: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return kExitWritten;
    } else if (arg == "--seed" || arg == "--scale") {
      const char* text = value(argv[i]);
      uint64_t number = 0;
      if (text == nullptr) return kExitUsage;
      if (!ParseNumber(text, &number) || (arg == "--scale" && number == 0)) {
        std::fprintf(stderr, "vl40-mkcompany: %s wants a %snumber, not \"%s\"\n", arg.data(),
                     arg == "--scale" ? "positive " : "", text);
        return kExitUsage;
      }
      (arg == "--seed" ? options.seed : options.scale) = number;
    } else if (arg == "--vat-scheme") {
      const char* text = value("--vat-scheme");
      uint64_t number = 0;
      if (text == nullptr) return kExitUsage;
      if (!ParseNumber(text, &number) || number >= vl40::company::kVatSchemes) {
        std::fprintf(stderr, "vl40-mkcompany: --vat-scheme wants 0-4, not \"%s\"\n", text);
        return kExitUsage;
      }
      options.vat_scheme = static_cast<uint8_t>(number);
    } else if (arg == "--access") {
      options.access = true;
    } else if (arg == "--password") {
      const char* text = value("--password");
      if (text == nullptr) return kExitUsage;
      options.password = text;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "vl40-mkcompany: unknown option %s\n", argv[i]);
      Usage(stderr);
      return kExitUsage;
    } else if (folder.empty()) {
      folder = argv[i];
    } else {
      std::fprintf(stderr, "vl40-mkcompany: only one output folder, not also %s\n", argv[i]);
      return kExitUsage;
    }
  }
  if (folder.empty()) {
    Usage(stderr);
    return kExitUsage;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    const vl40::company::GeneratorSummary s = vl40::company::GenerateCompany(folder, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%s: %u customers, %u suppliers, %u nominal, %u bank, %u products, %u headers, "
        "%u splits, %u allocations, %u invoices, %u sales orders, %u purchase orders, "
        "%u users in %.2f s\n",
        folder.c_str(), s.customers, s.suppliers, s.nominals, s.banks, s.products, s.headers,
        s.splits, s.allocations, s.invoices, s.sales_orders, s.purchase_orders, s.users, seconds);
    return kExitWritten;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vl40-mkcompany: %s\n", e.what());
    return kExitFailed;
  }
}
