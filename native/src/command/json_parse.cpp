#include "command/json_parse.hpp"

#include <simdjson.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Bytes, when every item of a long array is a whole number 0..255.
std::optional<std::vector<std::uint8_t>> byte_items(simdjson::dom::array items) {
    if (items.size() < kByteArrayMinLength) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(items.size());
    for (element item : items) {
        std::int64_t n;
        if (item.type() != element_type::INT64 || item.get_int64().get(n) || n < 0 || n > 255) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(n));
    }
    return bytes;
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

// Returns false where the value would come out differently from nlohmann's parse.
bool convert(element value, Json& out, bool zero_may_be_negative) {
    switch (value.type()) {
        case element_type::OBJECT: {
            out = Json::object();
            for (auto field : simdjson::dom::object(value)) {
                // A repeated key keeps its first place and takes the last value, as nlohmann does.
                if (!convert(field.value, out[std::string(field.key)], zero_may_be_negative)) return false;
            }
            return true;
        }
        case element_type::ARRAY: {
            simdjson::dom::array items(value);
            if (auto bytes = byte_items(items)) {
                out = Json::binary(std::move(*bytes));
                return true;
            }
            out = Json::array();
            out.get_ref<Json::array_t&>().reserve(items.size());
            for (element item : items) {
                out.push_back(Json());
                if (!convert(item, out.back(), zero_may_be_negative)) return false;
            }
            return true;
        }
        case element_type::INT64: {
            std::int64_t n = value.get_int64().value_unsafe();
            // A whole number without a sign is unsigned to nlohmann; "-0" is a signed zero there.
            if (n < 0)
                out = n;
            else if (n > 0 || !zero_may_be_negative)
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

// Whether arrays and objects nest deeper than `limit` anywhere in the text (strings skipped).
bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

static_assert(kJsonMaxDepth == simdjson::DEFAULT_MAX_DEPTH);

// Messages above this size get a parser of their own, so that no thread keeps buffers that large.
constexpr std::size_t kKeptParserCapacity = std::size_t{1} << 20;

}  // namespace

Result<Json> parse_json_text(std::string_view text) {
    const Failure too_deep{"nested more than " + std::to_string(kJsonMaxDepth) + " levels deep"};
    // One parser per thread keeps its buffers between messages of ordinary size.
    thread_local simdjson::dom::parser kept;
    std::optional<simdjson::dom::parser> own;
    simdjson::dom::parser& parser = text.size() <= kKeptParserCapacity ? kept : own.emplace();
    element root;
    Json out;
    auto error = parser.parse(text.data(), text.size()).get(root);
    if (error == simdjson::DEPTH_ERROR) return too_deep;
    if (!error && convert(root, out, may_hold_negative_zero(text))) return out;
    // What the fast parser refuses or cannot tell apart (numbers beyond 64 bits, zeros) is left to
    // nlohmann, which also decides what is invalid.
    if (nests_deeper_than(text, kJsonMaxDepth)) return too_deep;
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
