// vl40-mkpe: writes a small Windows program file (PE) with a version resource, to stand
// for the installed program or a package's files when an update is tried out here; or a
// small .NET assembly of a chosen name, version, culture and public key, for the
// assembly cache.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "mkpe/clr_builder.h"
#include "mkpe/pe_builder.h"
#include "vl40_version.h"

namespace {

// Printed to stdout for --help, and after the message for an unknown option, a missing value or a
// wrong argument count on stderr.
constexpr char kUsage[] =
    "usage: vl40-mkpe [--library] [--pe32-plus] [--no-version] VERSION FILE\n"
    "       vl40-mkpe --assembly NAME [--public-key HEX | --no-public-key] [--culture C]\n"
    "                 [--pe32-plus] [--no-version] VERSION FILE\n"
    "       vl40-mkpe --help | --version\n"
    "\n"
    "Writes FILE, a small Windows program file whose version resource gives VERSION\n"
    "(\"a.b.c.d\", each part 0-65535) as its file and product version. --pe32-plus\n"
    "writes a 64-bit image; --no-version leaves the version resource out; --library\n"
    "marks it a library (DLL) rather than a program.\n"
    "\n"
    "With --assembly, FILE is a .NET assembly named NAME whose assembly version is\n"
    "VERSION. It is strong-named with a fixed sample key unless --public-key gives the\n"
    "public key blob in hex or --no-public-key leaves it without one; --culture gives\n"
    "its culture (default neutral).\n";

// Hex digits, two per byte, or nothing.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& text) {
  // An odd count is rejected before any pair is read; "0a1" gives nothing.
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const std::string pair = text.substr(i, 2);
    // Each pair is checked before stoul, so stoul never throws and no sign, space or "0x" gets
    // through.
    if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  }
  return bytes;
}

// "a.b.c.d" with every part present and in range, or nothing.
std::optional<std::array<uint16_t, 4>> ParseFourParts(const std::string& text) {
  std::array<uint16_t, 4> parts{};
  size_t pos = 0;
  for (size_t i = 0; i < 4; ++i) {
    size_t end = text.find('.', pos);
    // A dot must follow each of the first three parts and none the fourth. "1.2.3" fails at the
    // third part and "1.2.3.4.5" at the fourth.
    if ((end == std::string::npos) != (i == 3)) return std::nullopt;
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(pos, end - pos);
    // At most five digits keeps stoul within range; "65536" passes here and is refused by the next
    // check.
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
  vl40::pe::ClrOptions assembly;
  bool is_assembly = false;
  bool key_chosen = false;
  // This refers to `assembly.pe`, so --pe32-plus, --no-version and --library also shape the PE
  // that BuildClr starts from.
  vl40::pe::PeOptions& options = assembly.pe;
  int arg = 1;
  // The value of an option that takes one, or nothing when it is the last argument.
  auto value = [&](const char* option) -> const char* {
    // An option's value must be followed by something, so an option taking a value cannot be last.
    if (arg + 1 >= argc) {
      std::fprintf(stderr, "vl40-mkpe: %s needs a value\n%s", option, kUsage);
      return nullptr;
    }
    // This moves `arg` onto the value, so the loop's increment steps past it.
    return argv[++arg];
  };
  // Options end at the first argument not starting with "--"; VERSION and FILE follow them.
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
    // --help and --version answer at once, whatever else is given.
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
    } else if (std::strcmp(argv[arg], "--library") == 0) {
      options.library = true;
    } else if (std::strcmp(argv[arg], "--assembly") == 0) {
      const char* name = value("--assembly");
      if (!name) return 2;
      if (*name == '\0') {
        std::fputs("vl40-mkpe: the assembly name is empty\n", stderr);
        return 2;
      }
      assembly.name = name;
      is_assembly = true;
    } else if (std::strcmp(argv[arg], "--public-key") == 0) {
      const char* hex = value("--public-key");
      if (!hex) return 2;
      const std::optional<std::vector<uint8_t>> key = ParseHex(hex);
      // When the key parses, the failure can only be a second key choice; otherwise the hex is
      // bad.
      if (!key || key_chosen) {
        std::fprintf(stderr, "vl40-mkpe: %s\n",
                     key ? "give one of --public-key and --no-public-key"
                         : "the public key is not hex digits, two per byte");
        return 2;
      }
      assembly.public_key = *key;
      key_chosen = true;
    } else if (std::strcmp(argv[arg], "--no-public-key") == 0) {
      if (key_chosen) {
        std::fputs("vl40-mkpe: give one of --public-key and --no-public-key\n", stderr);
        return 2;
      }
      assembly.public_key.clear();
      // This drops the default flag 0x0001 along with the key, so the Assembly row claims no
      // public key.
      assembly.flags = 0;
      key_chosen = true;
    } else if (std::strcmp(argv[arg], "--culture") == 0) {
      const char* culture = value("--culture");
      if (!culture) return 2;
      // "neutral" becomes the empty culture, which BuildClr stores as string index 0.
      assembly.culture = std::strcmp(culture, "neutral") == 0 ? "" : culture;
    } else {
      std::fprintf(stderr, "vl40-mkpe: unknown option %s\n%s", argv[arg], kUsage);
      return 2;
    }
  }
  // Exactly two arguments must remain after the options: VERSION, then FILE.
  if (argc - arg != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Both key options set `key_chosen`, so either one, like a non-neutral culture, is refused
  // without --assembly.
  if (!is_assembly && (key_chosen || !assembly.culture.empty())) {
    std::fputs("vl40-mkpe: --public-key, --no-public-key and --culture need --assembly\n", stderr);
    return 2;
  }
  const std::optional<std::array<uint16_t, 4>> version = ParseFourParts(argv[arg]);
  if (!version) {
    std::fprintf(stderr, "vl40-mkpe: \"%s\" is not a version a.b.c.d (parts 0-65535)\n", argv[arg]);
    return 2;
  }
  // The one version goes to the version resource of both kinds of file and to the Assembly row.
  options.file_version = *version;
  options.product_version = *version;
  assembly.version = *version;
  const bool written = is_assembly ? vl40::pe::WriteClr(argv[arg + 1], vl40::pe::BuildClr(assembly))
                                   : vl40::pe::WritePe(argv[arg + 1], vl40::pe::BuildPe(options));
  // Usage errors exit with 2 and a failed write with 1.
  if (!written) {
    std::fprintf(stderr, "vl40-mkpe: cannot write %s\n", argv[arg + 1]);
    return 1;
  }
  return 0;
}
