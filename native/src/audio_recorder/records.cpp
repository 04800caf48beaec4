/*
 * Turns the page's JSON into RecordingSettings, and floats into text and JSON numbers. The object
 * and array forms of the settings go through the same per-field readers, which throw ArgReadError
 * with a text naming the value found and what was expected. Reading stops at the first bad value,
 * so partly filled settings never reach the caller. Debug text and JSON answers both start from
 * the same shortest decimal text of a float.
 */
#include "audio_recorder/records.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/text.hpp"

namespace velmora {
namespace {

// Strings get no backticks because dump() already adds quotes and escapes. Arrays and objects are
// named by kind alone, so their contents stay out of the error text.
std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + v.dump() + "`";
        case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Json::value_t::string: return "string " + v.dump();
        case Json::value_t::array:
        case Json::value_t::binary: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

// Being noreturn lets the value-returning readers end with this call and no return after it.
[[noreturn]] void invalid_type(const Json& v, std::string_view expected) {
    throw ArgReadError{"invalid type: " + describe(v) + ", expected " + std::string(expected)};
}

template <class T>
T read_unsigned(const Json& v) {
    // digits counts value bits, so std::uint16_t gives "u16".
    std::string expected = "u" + std::to_string(std::numeric_limits<T>::digits);
    if (v.is_number_unsigned()) {
        std::uint64_t n = v.get<std::uint64_t>();
        // Compared at 64 bits, before the cast could wrap: 70000 for channels exceeds 65535 and
        // throws instead of arriving as 4464.
        if (n > std::numeric_limits<T>::max())
            throw ArgReadError{"invalid value: " + describe(v) + ", expected " + expected};
        return static_cast<T>(n);
    }
    // is_number_integer() is true for unsigned values too, so this test must follow the branch
    // above. What reaches it is the signed kind, where the parser puts negatives such as -1.
    if (v.is_number_integer()) throw ArgReadError{"invalid value: " + describe(v) + ", expected " + expected};
    invalid_type(v, expected);
}

template <class T>
std::optional<T> read_optional_unsigned(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return read_unsigned<T>(v);
}

std::string read_format(const Json& v) {
    if (!v.is_string()) invalid_type(v, "a string");
    return v.get<std::string>();
}

// Any JSON number, to the nearest float. A gain that is not finite could only write noise or
// silence, so it is refused like a mistyped value.
float read_gain(const Json& v) {
    if (!v.is_number()) invalid_type(v, "f32");
    float gain = static_cast<float>(v.get<double>());
    // Tested after the narrowing, so a double beyond float range, such as 1e39, is caught as well.
    if (!std::isfinite(gain)) throw ArgReadError{"invalid value: " + describe(v) + ", expected a finite f32"};
    return gain;
}

template <class T>
std::string optional_text(const std::optional<T>& v) {
    // to_string widens a std::uint8_t to int, so a quality of 2 reads "Some(2)" and not a control
    // character.
    return v ? "Some(" + std::to_string(*v) + ")" : "None";
}

}  // namespace

std::string shortest_float_text(float value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminating zero, so the length comes from `end`; a failed conversion
    // gives an empty string.
    return std::string(buf, ec == std::errc() ? end : buf);
}

Json float_json(float value) {
    if (!std::isfinite(value)) return nullptr;
    // Through the shortest text, so 0.1f answers 0.1 rather than its double expansion.
    return std::strtod(shortest_float_text(value).c_str(), nullptr) + 0.0;
}

std::string RecordingSettings::debug_text() const {
    std::string gain = shortest_float_text(audio_gain);
    // Whole numbers gain a fraction, so 3.0f goes from "3" to "3.0". Texts with an exponent stay
    // as they are, and the finite test keeps "inf" from becoming "inf.0".
    if (std::isfinite(audio_gain) && gain.find_first_of(".e") == std::string::npos) gain += ".0";
    return "RecordingSettings { sample_rate: " + std::to_string(sample_rate) +
           ", channels: " + std::to_string(channels) + ", format: " + debug_quote(format) +
           ", mp3_bitrate: " + optional_text(mp3_bitrate) + ", mp3_quality: " + optional_text(mp3_quality) +
           ", audio_gain: " + gain + " }";
}

RecordingSettings ArgReader<RecordingSettings>::read(const Json& v) {
    RecordingSettings s;
    if (v.is_object()) {
        bool has_rate = false, has_channels = false, has_format = false;
        // Unknown keys are skipped. Absent optional fields keep their defaults, so a missing
        // audio_gain stays 3.0, but an explicit null is accepted only for the two mp3 fields.
        for (const auto& [key, value] : v.items()) {
            if (key == "sample_rate") {
                s.sample_rate = read_unsigned<std::uint32_t>(value);
                has_rate = true;
            } else if (key == "channels") {
                s.channels = read_unsigned<std::uint16_t>(value);
                has_channels = true;
            } else if (key == "format") {
                s.format = read_format(value);
                has_format = true;
            } else if (key == "mp3_bitrate") {
                s.mp3_bitrate = read_optional_unsigned<std::uint32_t>(value);
            } else if (key == "mp3_quality") {
                s.mp3_quality = read_optional_unsigned<std::uint8_t>(value);
            } else if (key == "audio_gain") {
                s.audio_gain = read_gain(value);
            }
        }
        if (!has_rate) throw ArgReadError{"missing field `sample_rate`"};
        if (!has_channels) throw ArgReadError{"missing field `channels`"};
        if (!has_format) throw ArgReadError{"missing field `format`"};
        return s;
    }
    if (v.is_array()) {
        const std::size_t n = v.size();
        // Must run before each v[i], since indexing a const array past its end is undefined.
        // Checking one position at a time also reports an earlier mistyped element ahead of the
        // short length.
        auto too_short = [n](std::size_t i) {
            if (i >= n)
                throw ArgReadError{"invalid length " + std::to_string(n) +
                                   ", expected struct RecordingSettings with 6 elements"};
        };
        too_short(0);
        s.sample_rate = read_unsigned<std::uint32_t>(v[0]);
        too_short(1);
        s.channels = read_unsigned<std::uint16_t>(v[1]);
        too_short(2);
        s.format = read_format(v[2]);
        too_short(3);
        s.mp3_bitrate = read_optional_unsigned<std::uint32_t>(v[3]);
        too_short(4);
        s.mp3_quality = read_optional_unsigned<std::uint8_t>(v[4]);
        // Only the gain may be left off: five elements keep 3.0, while four have already failed at
        // index 4. The mp3 positions must be present here, though they may be null.
        if (n >= 6) s.audio_gain = read_gain(v[5]);
        if (n > 6) throw ArgReadError{"invalid length " + std::to_string(n) + ", expected fewer elements in array"};
        return s;
    }
    invalid_type(v, "struct RecordingSettings");
}

}  // namespace velmora
