#include "command/json_parse.hpp"

#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velmora {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return static_cast<unsigned>(c - '0') <= 9; }

// Reads the items from `p` up to `close` (the list's ']') when they are written as the page writes
// them: byte values and commas, nothing else. False for anything else, which the careful reading
// decides.
bool read_plain_byte_list(const char* p, const char* close, std::vector<std::uint8_t>& bytes) {
    if (p == close) return false;
    // Each value takes two places or more. Only room is reserved: filling it would cost as much
    // again for every array that turns out to be no byte list.
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(close - p) / 2 + 1);
    for (;;) {
        if (!is_digit(*p)) return false;
        unsigned n = static_cast<unsigned>(*p++ - '0');
        if (p < close && is_digit(*p)) {
            if (n == 0) return false;
            n = n * 10 + static_cast<unsigned>(*p++ - '0');
            if (p < close && is_digit(*p)) {
                n = n * 10 + static_cast<unsigned>(*p++ - '0');
                if (n > 255 || (p < close && is_digit(*p))) return false;
            }
        }
        bytes.push_back(static_cast<std::uint8_t>(n));
        if (p == close) break;
        if (*p++ != ',' || p == close) return false;
    }
    return true;
}

// Reads the array that opens at text[at] when it is a long list of whole numbers 0..255 written
// as JSON allows (no sign, fraction, exponent or leading zero): the bytes (into `bytes`, whose
// room is kept from list to list), and the offset just past its ']'. Anything else is left to the
// full parse. `next_close` is the first ']' found so far (or the text's end): an array that opens
// before it has the same first ']', so nested arrays do not search the same text again.
std::optional<std::size_t> read_byte_list(std::string_view text, std::size_t at, std::vector<std::uint8_t>& bytes,
                                          const char*& next_close) {
    const char* p = text.data() + at + 1;
    const char* end = text.data() + text.size();
    // A byte list holds no ']' before its own.
    if (next_close < p) {
        next_close = static_cast<const char*>(std::memchr(p, ']', static_cast<std::size_t>(end - p)));
        if (!next_close) next_close = end;
    }
    const char* close = next_close;
    if (close == end) return std::nullopt;
    if (read_plain_byte_list(p, close, bytes)) {
        if (bytes.size() < kByteArrayMinLength) return std::nullopt;
        return static_cast<std::size_t>(close + 1 - text.data());
    }
    bytes.clear();
    while (p < end && is_space(*p)) ++p;
    if (p < end && *p == ']') return std::nullopt;  // empty
    while (true) {
        if (p == end || *p < '0' || *p > '9') return std::nullopt;
        unsigned n = *p++ - '0';
        if (n != 0) {
            for (int digits = 1; p < end && *p >= '0' && *p <= '9'; ++digits) {
                if (digits == 3) return std::nullopt;
                n = n * 10 + (*p++ - '0');
            }
            if (n > 255) return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(n));
        while (p < end && is_space(*p)) ++p;
        if (p == end) return std::nullopt;
        if (*p == ']') break;
        if (*p++ != ',') return std::nullopt;  // a fraction, an exponent, a leading zero, ...
        while (p < end && is_space(*p)) ++p;
    }
    if (bytes.size() < kByteArrayMinLength) return std::nullopt;
    return static_cast<std::size_t>(p + 1 - text.data());
}

// The text with every long byte list taken out (each left as "[]"), the lists by the position of
// their array among all arrays of the text, in order, and whether arrays and objects nest deeper
// than kJsonMaxDepth anywhere. Strings are skipped.
struct ByteLists {
    std::string rest;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> lists;
    bool too_deep = false;
};

ByteLists take_byte_lists(std::string_view text) {
    ByteLists out;
    std::size_t copied = 0;
    std::size_t arrays = 0;
    std::size_t depth = 0;
    bool in_string = false;
    std::vector<std::uint8_t> bytes;
    const char* next_close = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{') {
            if (++depth > kJsonMaxDepth) out.too_deep = true;
        } else if (c == '[') {
            if (++depth > kJsonMaxDepth) out.too_deep = true;
            std::size_t index = arrays++;
            if (auto end = read_byte_list(text, i, bytes, next_close)) {
                out.rest.append(text.substr(copied, i - copied)).append("[]");
                out.lists.emplace_back(index, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                copied = *end;
                i = *end - 1;
                --depth;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    if (!out.lists.empty()) out.rest.append(text.substr(copied));
    return out;
}

// Whether the text may hold the number -0, which nlohmann keeps apart from 0 (a signed zero) and
// the fast parser does not. Strings that merely look like it only cost the slower parse.
bool may_hold_negative_zero(std::string_view text) {
    for (std::size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
        char before = at == 0 ? ' ' : text[at - 1];
        char after = at + 2 < text.size() ? text[at + 2] : ' ';
        bool starts_value = before == '[' || before == ':' || before == ',' || before == ' ' || before == '\t' ||
                            before == '\n' || before == '\r';
        if (starts_value && after != '.' && after != 'e' && after != 'E') return true;
    }
    return false;
}

// What the conversion carries along: the byte lists taken out, met again as arrays in text order.
struct Conversion {
    bool zero_may_be_negative;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> byte_lists;
    std::size_t arrays = 0;
    std::size_t next_list = 0;
};

// Returns false where the value would come out differently from nlohmann's parse.
bool convert(element value, Json& out, Conversion& state) {
    switch (value.type()) {
        case element_type::OBJECT: {
            out = Json::object();
            for (auto field : simdjson::dom::object(value)) {
                // A repeated key keeps its first place and takes the last value, as nlohmann does.
                if (!convert(field.value, out[std::string(field.key)], state)) return false;
            }
            return true;
        }
        case element_type::ARRAY: {
            std::size_t index = state.arrays++;
            if (state.next_list < state.byte_lists.size() && state.byte_lists[state.next_list].first == index) {
                out = Json::binary(std::move(state.byte_lists[state.next_list++].second));
                return true;
            }
            simdjson::dom::array items(value);
            out = Json::array();
            out.get_ref<Json::array_t&>().reserve(items.size());
            for (element item : items) {
                out.push_back(Json());
                if (!convert(item, out.back(), state)) return false;
            }
            return true;
        }
        case element_type::INT64: {
            std::int64_t n = value.get_int64().value_unsafe();
            // A whole number without a sign is unsigned to nlohmann; "-0" is a signed zero there.
            if (n < 0)
                out = n;
            else if (n > 0 || !state.zero_may_be_negative)
                out = static_cast<std::uint64_t>(n);
            else
                return false;
            return true;
        }
        case element_type::UINT64: out = value.get_uint64().value_unsafe(); return true;
        case element_type::DOUBLE: out = value.get_double().value_unsafe(); return true;
        case element_type::STRING: out = std::string(value.get_string().value_unsafe()); return true;
        case element_type::BOOL: out = value.get_bool().value_unsafe(); return true;
        case element_type::NULL_VALUE: out = nullptr; return true;
    }
    return false;
}

static_assert(kJsonMaxDepth == simdjson::DEFAULT_MAX_DEPTH);

// Messages above this size get a parser of their own, so that no thread keeps buffers that large.
constexpr std::size_t kKeptParserCapacity = std::size_t{1} << 20;

}  // namespace

Result<Json> parse_json_text(std::string_view text) {
    const Failure too_deep{"nested more than " + std::to_string(kJsonMaxDepth) + " levels deep"};
    // Long byte lists are read here, straight into bytes; the full parse sees the rest.
    ByteLists taken = take_byte_lists(text);
    std::string_view rest = taken.lists.empty() ? text : std::string_view(taken.rest);
    // One parser per thread keeps its buffers between messages of ordinary size.
    thread_local simdjson::dom::parser kept;
    std::optional<simdjson::dom::parser> own;
    simdjson::dom::parser& parser = rest.size() <= kKeptParserCapacity ? kept : own.emplace();
    element root;
    Json out;
    Conversion state{may_hold_negative_zero(rest), std::move(taken.lists)};
    auto error = parser.parse(rest.data(), rest.size()).get(root);
    if (error == simdjson::DEPTH_ERROR) return too_deep;
    if (!error && convert(root, out, state)) return out;
    // What the fast parser refuses or cannot tell apart (numbers beyond 64 bits, zeros) is left to
    // nlohmann, which also decides what is invalid.
    if (taken.too_deep) return too_deep;
    // nlohmann takes a NUL for the text's end, which would let anything follow the value there;
    // JSON has no place for a NUL.
    if (text.find('\0') != std::string_view::npos) return Failure{"not valid JSON"};
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return Failure{"not valid JSON"};
    return value;
}

std::optional<Json> parse_json_message(std::string_view text) {
    Result<Json> parsed = parse_json_text(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

Json bytes_as_array(const Json& bytes) {
    Json out = Json::array();
    for (std::uint8_t b : bytes.get_binary()) out.push_back(b);
    return out;
}

}  // namespace velmora
