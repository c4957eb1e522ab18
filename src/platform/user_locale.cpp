// The user's default locale from the environment.
#include "platform/user_locale.h"

#include <cstdlib>

namespace vl40::platform {

// LC_ALL wins over LANG and an empty value is skipped; "en_IE.UTF-8" gives "en_IE", "de_DE@euro"
// gives "de_DE", and neither set gives "C".
std::string UserDefaultLocaleName() {
  for (const char* name : {"LC_ALL", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string locale(value);
    const size_t end = locale.find_first_of(".@");
    if (end != std::string::npos) locale.resize(end);
    return locale;
  }
  return "C";
}

bool UserLocaleIsEnglishIreland() {
  return UserDefaultLocaleName() == "en_IE";
}

}  // namespace vl40::platform
