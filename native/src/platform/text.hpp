#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Decodes %XX escapes; malformed escapes stay as they are. The bytes may not be UTF-8.
std::string percent_decode(std::string_view text);

// Whether `part` occurs in `text`.
inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Splits at line feeds, dropping a carriage return before each.
std::vector<std::string> split_lines(const std::string& text);

// The text with A-Z in lower case; other bytes unchanged.
std::string ascii_lower(std::string_view text);
// The text in Unicode lower case (made valid UTF-8 first).
std::string utf8_lower(std::string_view text);

// A path as text for answers, errors and logs (lossy UTF-8).
std::string path_text(const std::filesystem::path& path);

// The text without Unicode white space at either end.
std::string_view trim_whitespace(std::string_view text);

// True when the text is empty or holds only Unicode white space.
inline bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

// A text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quote(std::string_view text);
// Texts as a bracketed list of debug_quote forms: ["a", "b"].
std::string debug_list(const std::vector<std::string>& texts);

// An operating-system error as "<description> (os error <n>)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

}  // namespace velmora
