// libFuzzer target for reading the identity of an assembly: every input is the bytes of
// one file. The sanitizers catch any read outside the input; besides them, a broken
// promise of the reader aborts: an identity without a name, or a public key token that
// is not 16 lower-case hex digits for a key (and empty without one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "updater/assembly_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto identity = vl40::updater::ReadAssemblyIdentity(std::span<const uint8_t>(data, size));
  if (!identity) return 0;
  if (identity->name.empty()) std::abort();
  const std::string token = identity->PublicKeyToken();
  if (identity->publicKey.empty() != token.empty()) std::abort();
  if (!token.empty() &&
      (token.size() != 16 || token.find_first_not_of("0123456789abcdef") != std::string::npos))
    std::abort();
  (void)identity->VersionFolderName();
  (void)identity->DisplayName();
  return 0;
}
