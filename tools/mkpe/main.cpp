// vl40-mkpe: writes a small Windows program file (PE) with a version resource, to stand
// for the installed program or a package's files when an update is tried out here.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "mkpe/pe_builder.h"
#include "vl40_version.h"

namespace {

constexpr char kUsage[] =
    "usage: vl40-mkpe [--pe32-plus] [--no-version] VERSION FILE\n"
    "       vl40-mkpe --help | --version\n"
    "\n"
    "Writes FILE, a small Windows program file whose version resource gives VERSION\n"
    "(\"a.b.c.d\", each part 0-65535) as its file and product version. --pe32-plus\n"
    "writes a 64-bit image; --no-version leaves the version resource out.\n";

// "a.b.c.d" with every part present and in range, or nothing.
std::optional<std::array<uint16_t, 4>> ParseFourParts(const std::string& text) {
  std::array<uint16_t, 4> parts{};
  size_t pos = 0;
  for (size_t i = 0; i < 4; ++i) {
    size_t end = text.find('.', pos);
    if ((end == std::string::npos) != (i == 3)) return std::nullopt;
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(pos, end - pos);
    if (piece.empty() || piece.size() > 5 ||
        piece.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    const unsigned long value = std::stoul(piece);
    if (value > 65535) return std::nullopt;
    parts[i] = static_cast<uint16_t>(value);
    pos = end + 1;
  }
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  vl40::pe::PeOptions options;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
    if (std::strcmp(argv[arg], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[arg], "--version") == 0) {
      std::printf("vl40-mkpe %s\n", VL40_VERSION);
      return 0;
    }
    if (std::strcmp(argv[arg], "--pe32-plus") == 0) {
      options.pe32_plus = true;
    } else if (std::strcmp(argv[arg], "--no-version") == 0) {
      options.with_resources = false;
    } else {
      std::fprintf(stderr, "vl40-mkpe: unknown option %s\n%s", argv[arg], kUsage);
      return 2;
    }
  }
  if (argc - arg != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::optional<std::array<uint16_t, 4>> version = ParseFourParts(argv[arg]);
  if (!version) {
    std::fprintf(stderr, "vl40-mkpe: \"%s\" is not a version a.b.c.d (parts 0-65535)\n", argv[arg]);
    return 2;
  }
  options.file_version = *version;
  options.product_version = *version;
  if (!vl40::pe::WritePe(argv[arg + 1], vl40::pe::BuildPe(options))) {
    std::fprintf(stderr, "vl40-mkpe: cannot write %s\n", argv[arg + 1]);
    return 1;
  }
  return 0;
}
