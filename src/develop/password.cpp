// Password encoding with HMAC-SHA-256 from the system's crypto library.
#include "develop/password.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>

namespace vl40::develop {

std::optional<std::string> PasswordEncoder(std::string_view typed) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), kPasswordKey.data(), static_cast<int>(kPasswordKey.size()),
           reinterpret_cast<const unsigned char*>(typed.data()), typed.size(), digest,
           &length) == nullptr)
    return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(kEncodedPasswordLength);
  // Each digest byte becomes two upper-case hex digits. The size check stops the loop at
  // kEncodedPasswordLength: SHA-256 gives 32 bytes, but only the first 16 are used, since 16 × 2 =
  // 32 characters.
  for (unsigned int i = 0; i < length && text.size() < kEncodedPasswordLength; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0F]);
  }
  return text;
}

bool PasswordMatch(std::string_view typed, std::string_view stored) {
  while (!stored.empty() && (stored.back() == ' ' || stored.back() == '\0')) stored.remove_suffix(1);
  // Both empty matches without hashing.
  if (typed.empty() && stored.empty()) return true;
  const std::optional<std::string> encoded = PasswordEncoder(typed);
  if (!encoded || encoded->size() != stored.size()) return false;
  // Compared ignoring case, so lower-case stored hexadecimal matches.
  for (size_t i = 0; i < stored.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>((*encoded)[i])) !=
        std::toupper(static_cast<unsigned char>(stored[i])))
      return false;
  }
  return true;
}

}  // namespace vl40::develop
