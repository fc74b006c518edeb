#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvx_korvane::tvl {

struct locale {
    std::string language = "en";  // lower-case ASCII letters
    std::string region = "US";    // upper-case ASCII letters, or empty
    bool operator==(const locale&) const = default;
};

enum class locale_kind { system_default = 0, user_default = 1 };

// Fills `buffer` (capacity in UTF-16 units) with a Windows-style locale name ("en-US")
// and returns the units written including the terminating NUL, or 0 with errno set.
using win32_locale_function_type = int (*)(char16_t* buffer, int capacity);

// The Linux stand-ins of the two Windows queries: the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty, converted to the Windows form ("de_DE.UTF-8@euro"
// gives "de-DE"). Unset, "C" and "POSIX" fail with ENODATA; a name that does not fit
// fails with ERANGE.
int get_system_default_locale_name(char16_t* buffer, int capacity);
int get_user_default_locale_name(char16_t* buffer, int capacity);

// Converts a POSIX locale name to the Windows form: codeset and modifier dropped, '_'
// becomes '-'. "C", "POSIX" and empty names give an empty text.
std::string windows_locale_name(std::string_view posix_name);

locale get_locale(locale_kind kind);
locale get_locale(win32_locale_function_type function);

// The user's UI languages in order of preference: the LANGUAGE list (colon-separated),
// else the user's default locale.
std::vector<locale> get_user_preferred_locales();

void parse_locale_name(locale& out, std::string_view name);
void parse_language_name(locale& out, std::string_view name);

}  // namespace kvx_korvane::tvl
