/*
 * Turns raw bytes, paths and error codes into text for answers, errors and logs, and cuts or
 * cleans such text. lossy_utf8 is the base: utf8_lower, path_text and debug_list pass their input
 * through it, while percent_decode, trim_whitespace and debug_quote work on the bytes as they
 * come. The functions keep no state between calls, so their order does not matter.
 */
#include "platform/text.hpp"

#include <glib.h>

#include <cstdio>
#include <system_error>

#include "platform/glib_ptr.hpp"

namespace velmora {

std::string lossy_utf8(std::string_view bytes) {
    // With a length given, GLib counts a NUL byte as invalid, so it too becomes U+FFFD and the C
    // string returned below is complete.
    if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return std::string(bytes);
    GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return valid.get();
}

// A final line feed adds no empty line: "a\r\nb\n" gives "a" and "b", "\n" gives one empty line,
// and an empty text gives none.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A carriage return is dropped only as part of CR LF; at the end of an unterminated last
        // line it is content and stays.
        if (end != std::string::npos && line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
}

std::string utf8_lower(std::string_view text) {
    const std::string valid = lossy_utf8(text);
    GCharPtr lower(g_utf8_strdown(valid.c_str(), static_cast<gssize>(valid.size())));
    return lower.get();
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie inside the text and be hex, so "100%" stays as it is. "%4A" gives 4
        // * 16 + 10 = 74, "J". Output is not scanned again: "%2541" gives "%41".
        if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

namespace {

bool is_white_space(gunichar c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

// The result points into the caller's bytes, which must outlive it.
std::string_view trim_whitespace(std::string_view text) {
    // Walks whole UTF-8 sequences; an invalid byte is not white space and stops the walk.
    while (!text.empty()) {
        gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
        // GLib reports invalid and cut-off sequences as (gunichar)-1 and -2, both above this
        // bound.
        if (c >= 0x80000000u || !is_white_space(c)) break;
        text.remove_prefix(static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(text[0])]));
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::string_view last = text.substr(start);
        gunichar c = g_utf8_get_char_validated(last.data(), static_cast<gssize>(last.size()));
        // The length test catches stray continuation bytes: for a space followed by 0x80 the walk
        // back lands on the space, whose length of 1 is not the 2 bytes left, so nothing is cut.
        if (c >= 0x80000000u || !is_white_space(c) ||
            static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(last[0])]) != last.size())
            break;
        text.remove_suffix(last.size());
    }
    return text;
}

std::string os_error_text(int error_number) {
    return std::generic_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& error) {
    // Only in these two categories is the value treated as an errno number; others give their
    // message alone.
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_error_text(error.value());
    return error.message();
}

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for values below 0x20; they pass
    // through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string debug_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug_quote(lossy_utf8(texts[i]));
    }
    return out + "]";
}

}  // namespace velmora
