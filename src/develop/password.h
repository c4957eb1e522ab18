// Company and user passwords as they are stored in SETUP.DTA and ACCESS.DTA: the
// typed text encoded with a keyed hash (HMAC-SHA-256 under the driver's fixed key)
// and kept as upper-case hexadecimal, so that a stored password reveals nothing and
// the comparison ignoring case holds. The company generator writes passwords with
// the same encoder, and the driver's logon compares with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vl40::develop {

// The fixed key: 32 hexadecimal characters, held by the driver.
inline constexpr std::string_view kPasswordKey = "5F1C9A0E7B3D42A8916C0D5E2F4B7A13";

// Characters of an encoded password: the first 128 bits of the hash, in hexadecimal,
// short enough for the password fields of the setup and access records.
inline constexpr size_t kEncodedPasswordLength = 32;

// The encoded text of a typed password (kEncodedPasswordLength characters), or nothing when
// the hash could not be computed. The text is taken as its bytes (the company's code
// page), as it is typed into the accounts program.
std::optional<std::string> PasswordEncoder(std::string_view typed);

// True when both are empty; otherwise when the encoded typed password equals the
// stored text ignoring case (trailing blanks of the stored field ignored). False when
// the encoder fails.
bool PasswordMatch(std::string_view typed, std::string_view stored);

}  // namespace vl40::develop
