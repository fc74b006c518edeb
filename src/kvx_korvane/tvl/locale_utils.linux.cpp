/*
 * Provides Linux versions of the Windows locale queries. They read LC_ALL, LC_MESSAGES and LANG
 * (and LANGUAGE for the preferred list), convert POSIX names such as "de_DE.UTF-8" to the hyphen
 * form, and parse that form into language and region. get_locale calls a query function with an
 * 85-unit UTF-16 buffer, narrows the result and parses it. Query and parse failures are logged and
 * give the en-US default instead of propagating. Both query functions read the same variables, so
 * they return the same name.
 */
#include "kvx_korvane/tvl/locale_utils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "kvx_korvane/tvl/error_report.h"
#include "kvx_korvane/tvl/string_utils.h"

namespace kvx_korvane::tvl {
namespace {

constexpr const char* unit = "locale_utils.linux";
// The capacity of the query buffer in UTF-16 units, with the terminating NUL included.
constexpr int locale_name_max_length = 85;

// An empty string passes both this check and all_upper, because all_of is true on an empty range.
bool all_lower(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::islower(c); });
}

bool all_upper(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isupper(c); });
}

// A four-letter script subtag: one upper-case letter followed by three lower-case letters, as in
// "Latn".
bool is_script(std::string_view s) {
    return s.size() == 4 && std::isupper(static_cast<unsigned char>(s[0])) &&
           all_lower(s.substr(1));
}

// Empty fields are kept: "a--b" gives "a", "", "b", and "a-" gives "a", "". Only an empty text
// gives no parts.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    if (text.empty()) return parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string first_locale_variable() {
    // The first non-empty variable wins even when it is "C"; with LC_ALL=C, LANG is never
    // consulted, and the query then fails with ENODATA.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

int copy_locale_name(const std::string& windows_name, char16_t* buffer, int capacity) {
    if (windows_name.empty()) {
        errno = ENODATA;
        return 0;
    }
    // Widens byte by byte, which is exact only for ASCII names.
    const std::u16string wide(windows_name.begin(), windows_name.end());  // ASCII only
    // Room is needed for the NUL: "en-US" has 5 units, so it needs capacity 6 and returns 6.
    if (buffer == nullptr || static_cast<int>(wide.size()) + 1 > capacity) {
        errno = ERANGE;
        return 0;
    }
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = u'\0';
    return static_cast<int>(wide.size()) + 1;
}

}  // namespace

std::string windows_locale_name(std::string_view posix_name) {
    // The name is cut at the first '.' or '@': "sr_RS@latin" gives "sr-RS".
    const auto name = posix_name.substr(0, posix_name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return {};
    std::string result(name);
    std::replace(result.begin(), result.end(), '_', '-');
    return result;
}

int get_system_default_locale_name(char16_t* buffer, int capacity) {
    return copy_locale_name(windows_locale_name(first_locale_variable()), buffer, capacity);
}

int get_user_default_locale_name(char16_t* buffer, int capacity) {
    return copy_locale_name(windows_locale_name(first_locale_variable()), buffer, capacity);
}

locale get_locale(locale_kind kind) {
    switch (kind) {
        case locale_kind::system_default:
            return get_locale(&get_system_default_locale_name);
        case locale_kind::user_default:
            return get_locale(&get_user_default_locale_name);
    }
    // Reached only for a kind outside the enum; a null function yields the en-US default without
    // logging.
    return get_locale(win32_locale_function_type{nullptr});
}

locale get_locale(win32_locale_function_type function) {
    locale result;
    if (function == nullptr) return result;
    std::u16string buffer(locale_name_max_length, u'\0');
    const int written = function(buffer.data(), locale_name_max_length);
    // The message uses errno, so a query function must set errno when it returns 0.
    if (written <= 0) {
        log_as(fmt::format("Failed to get locale with status message: '{}'. Default to 'en-US'.",
                           system_error_text(errno)),
               unit);
        return result;
    }
    try {
        // written includes the terminating NUL, so only written - 1 units form the name: "en-US"
        // returns 6 and keeps 5.
        const auto name = narrow(buffer.substr(0, static_cast<std::size_t>(written) - 1));
        parse_locale_name(result, name);
    } catch (const std::exception& error) {
        log_as(fmt::format("Failed to get locale with status_message: '{}'. Defaulting to 'en-US'.",
                           error.what()),
               unit);
        return locale{};
    }
    return result;
}

std::vector<locale> get_user_preferred_locales() {
    std::vector<std::string> names;
    // Entries that convert to an empty name, such as "C", are skipped: "de_DE:C:fr" gives "de-DE"
    // and "fr".
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
        for (auto entry : split(list, ':')) {
            if (auto name = windows_locale_name(entry); !name.empty()) names.push_back(name);
        }
    }
    // Falls back to the locale variables only when LANGUAGE produced no usable entry.
    if (names.empty()) {
        if (auto name = windows_locale_name(first_locale_variable()); !name.empty()) {
            names.push_back(name);
        }
    }
    if (names.empty()) {
        log_as(fmt::format("Failed to get locale with status message: '{}'",
                           system_error_text(ENODATA)),
               unit);
        return {};
    }
    std::vector<locale> result;
    for (const auto& name : names) {
        locale entry;
        // A bad entry becomes en-US in place, so the result keeps one element per usable name, in
        // order.
        try {
            parse_language_name(entry, name);
        } catch (const std::exception& error) {
            log_as(fmt::format(
                       "Failed to get locale with status_message: '{}'. Defaulting to 'en-US'.",
                       error.what()),
                   unit);
            entry = locale{};
        }
        result.push_back(entry);
    }
    return result;
}

// The result is built in a local and assigned to out only at the end, so out is unchanged when
// this throws.
void parse_locale_name(locale& out, std::string_view name) {
    locale result;
    const auto parts = split(name, '-');
    const auto bad_name = [&] { log_and_throw(fmt::format("Bad locale name: '{}'", name), unit); };
    if (parts.empty()) bad_name();
    // One part is a language only, with the region cleared, as in "fr".
    if (parts.size() == 1) {
        if (!all_lower(parts[0])) bad_name();
        result.language = parts[0];
        result.region.clear();
    } else if (parts.size() == 2) {
        if (!all_lower(parts[0])) bad_name();
        result.language = parts[0];
        if (parts[1].empty()) {
            result.region.clear();
        } else if (all_upper(parts[1])) {
            result.region = parts[1];
        } else if (is_script(parts[1])) {
            result.region.clear();
        } else {
            log_and_throw(fmt::format("Expected region code, but got '{}'", parts[1]), unit);
        }
    } else {
        // For three or more parts, the third is tried as the region before the second:
        // "sr-Latn-RS" gives sr/RS, "en-US-x" gives en/US, and any parts beyond the third are
        // ignored.
        if (!all_lower(parts[0])) {
            log_and_throw(fmt::format("Unknown field: '{}'. Expected language code", parts[0]),
                          unit);
        }
        result.language = parts[0];
        if (parts[2].empty()) {
            result.region.clear();
        } else if (all_upper(parts[2])) {
            result.region = parts[2];
        } else if (all_upper(parts[1])) {
            result.region = parts[1];
        } else {
            log_and_throw(
                fmt::format("Expected region code, but got '{}' and '{}'", parts[1], parts[2]),
                unit);
        }
    }
    out = result;
}

void parse_language_name(locale& out, std::string_view name) {
    locale result;
    const auto parts = split(name, '-');
    // Accepts only a language or a language-region pair. Unlike parse_locale_name, it throws for
    // "sr-Latn", because "Latn" is not all upper-case.
    if (parts.empty() || parts.size() > 2) {
        log_and_throw(fmt::format("Unknown language name: '{}'", name), unit);
    }
    if (!all_lower(parts[0])) {
        log_and_throw(fmt::format("Unknown field: '{}'. Expected language code.", parts[0]), unit);
    }
    result.language = parts[0];
    result.region.clear();
    if (parts.size() == 2) {
        if (!all_upper(parts[1])) {
            log_and_throw(fmt::format("Unknown field: '{}'. Expected region code.", parts[1]),
                          unit);
        }
        result.region = parts[1];
    }
    out = result;
}

}  // namespace kvx_korvane::tvl
