// vl40-mkcompany: writes a demo company folder (or a large one for benchmarks).
//   vl40-mkcompany [--seed N] [--scale SPLITS] [--access] [--password TEXT]
//                  [--vat-scheme N] OUTDIR
//   vl40-mkcompany --help | --version
// Exit codes: 0 written, 1 the company could not be written, 2 usage error.
// On a terminal, standard error shows how far the writing has got.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "common/progress_line.h"
#include "mkcompany/company_generator.h"
#include "vl40_version.h"

namespace {

// These three values are the exit status the usage text promises: 0 also covers --help and
// --version, 1 any exception thrown while writing, 2 every bad command line.
constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kTool[] = "vl40-mkcompany";

// --help prints the text to standard output and exits 0; usage errors print it to standard error.
void Usage(std::FILE* out) {
  std::fputs(
      "usage: vl40-mkcompany [--seed N] [--scale SPLITS] [--access] [--password TEXT]\n"
      "                      [--vat-scheme N] OUTDIR\n"
      "       vl40-mkcompany --help | --version\n"
      "  Writes a company data folder into OUTDIR (created when missing).\n"
      "  --seed N         seed of the generated figures (default 1)\n"
      "  --scale SPLITS   a large company of about SPLITS audit trail splits\n"
      "                   (default: the small pinned demo company)\n"
      "  --access         switch access control on and write the demo users\n"
      "  --password TEXT  the company password (default: none)\n"
      "  --vat-scheme N   the VAT scheme: 0 standard (default), 1 cash accounting,\n"
      "                   2 flat rate, 3 flat rate with cash accounting, 4 output tax\n"
      "                   on receipts and input tax on invoices\n"
      "  --help           print this text\n"
      "  --version        print the version\n"
      "Exit status: 0 written, 1 the company could not be written, 2 usage error.\n",
      out);
}

// Accepts only a whole decimal number: an empty text fails, "12x" fails because from_chars stops
// before the x, a leading minus sign is refused for an unsigned target, and a value above the
// uint64_t range gives result_out_of_range.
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
    // Takes the option's value by advancing i, so the loop skips it; when the option is the last
    // argument it reports the missing value and returns nullptr for the caller to exit 2.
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
    } else if (arg == "--version") {
      std::printf("%s %s\n", kTool, VL40_VERSION);
      return kExitWritten;
    } else if (arg == "--seed" || arg == "--scale") {
      const char* text = value(argv[i]);
      uint64_t number = 0;
      if (text == nullptr) return kExitUsage;
      // A seed may be 0, a scale may not: "--scale 0" parses but is still a usage error.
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
      // Any number not below kVatSchemes is refused, so the narrowing to uint8_t only ever sees an
      // accepted scheme.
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
    std::fprintf(stderr, "%s: no output folder given\n", kTool);
    Usage(stderr);
    return kExitUsage;
  }
  // Without a terminal on standard error the callback stays unset and the ProgressLine is not
  // enabled.
  vl40::tools::ProgressLine progress(vl40::tools::ProgressLine::StandardErrorIsTerminal());
  if (progress.enabled()) {
    // A new step is shown at once, counts within a step as often as the line allows.
    options.progress = [&progress, step = std::string()](std::string_view what, uint64_t done,
                                                         uint64_t total) mutable {
      // step holds the last step name across calls; a call for "customers" after "products" is
      // drawn at once even when Due is false.
      const bool new_step = what != step;
      if (!new_step && !progress.Due()) return;
      step = what;
      progress.Show(vl40::tools::ProgressText(kTool, "writing " + step, done, total), new_step);
    };
  }
  // Only GenerateCompany is timed, on the steady clock, so the time excludes argument parsing.
  try {
    const auto start = std::chrono::steady_clock::now();
    const vl40::company::GeneratorSummary s = vl40::company::GenerateCompany(folder, options);
    // Finish runs on both paths before anything else is printed, so the summary or error does not
    // land on the progress line.
    progress.Finish();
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
    progress.Finish();
    // The exception text is the only detail given for a failed write.
    std::fprintf(stderr, "vl40-mkcompany: %s\n", e.what());
    return kExitFailed;
  }
}
