// The user's default locale. Windows keeps one per user; here the environment's locale
// variables stand for it (LC_ALL, then LANG, as the C library reads them), in the form
// "language_TERRITORY" ("en_IE"), without an encoding or modifier.
#pragma once

#include <string>

namespace vl40::platform {

std::string UserDefaultLocaleName();
// Whether the user's default locale is English (Ireland).
bool UserLocaleIsEnglishIreland();

}  // namespace vl40::platform
