#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_error.hpp"
#include "command/json_parse.hpp"
#include "platform/json.hpp"

namespace velmora {

// Why one argument value could not be read; Args turns it into the argument error.
struct ArgReadError {
    std::string reason;
};

// Reads one JSON value as T or throws ArgReadError. Modules add overloads for their records.
template <class T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
    static std::string read(const Json& v) {
        if (!v.is_string()) throw ArgReadError{"expected a string"};
        return v.get<std::string>();
    }
};

// A file path or name from the page. A NUL would end it early where the system reads it, and a
// line break would begin a new line in ffmpeg's lists and in the log: neither is taken.
struct PathArg {
    std::string text;
};

template <>
struct ArgReader<PathArg> {
    static PathArg read(const Json& v) {
        std::string text = ArgReader<std::string>::read(v);
        if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
            throw ArgReadError{"expected a path without NUL characters or line breaks"};
        return {std::move(text)};
    }
};

template <>
struct ArgReader<bool> {
    static bool read(const Json& v) {
        if (!v.is_boolean()) throw ArgReadError{"expected a boolean"};
        return v.get<bool>();
    }
};

// Unsigned integers of every width: whole JSON numbers within the type's range.
template <class T>
requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>) struct ArgReader<T> {
    static T read(const Json& v) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<T>::max())
            return static_cast<T>(v.get<std::uint64_t>());
        if (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
            static_cast<std::uint64_t>(v.get<std::int64_t>()) <= std::numeric_limits<T>::max())
            return static_cast<T>(v.get<std::int64_t>());
        throw ArgReadError{"expected an unsigned integer of at most " + std::to_string(std::numeric_limits<T>::max())};
    }
};

template <>
struct ArgReader<float> {
    static float read(const Json& v) {
        if (!v.is_number()) throw ArgReadError{"expected a number"};
        return v.get<float>();
    }
};

template <>
struct ArgReader<double> {
    static double read(const Json& v) {
        if (!v.is_number()) throw ArgReadError{"expected a number"};
        return v.get<double>();
    }
};

// Arrays, and byte strings (long byte arrays as parsed from the page) item by item.
template <class T>
struct ArgReader<std::vector<T>> {
    static std::vector<T> read(const Json& v) {
        if (v.is_binary()) {
            if constexpr (std::is_same_v<T, std::uint8_t>) return v.get_binary();
            return read(bytes_as_array(v));
        }
        if (!v.is_array()) throw ArgReadError{"expected an array"};
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& item : v) out.push_back(ArgReader<T>::read(item));
        return out;
    }
};

template <class T>
inline constexpr bool is_list = false;
template <class T>
inline constexpr bool is_list<std::vector<T>> = true;

// The arguments of one command call: one JSON object, read key by key.
class Args {
public:
    Args(std::string command, Json object) : command_(std::move(command)), object_(std::move(object)) {}

    const std::string& command() const { return command_; }
    const Json& object() const { return object_; }

    // A required argument; missing, null or mistyped values fail the call with the argument error.
    template <class T>
    T required(std::string_view key) const {
        const Json* v = find(key);
        if (v == nullptr) throw error(key, "missing required key");
        return read<T>(key, *v);
    }

    // An optional argument: absent when missing or null.
    template <class T>
    std::optional<T> optional(std::string_view key) const {
        const Json* v = find(key);
        if (v == nullptr || v->is_null()) return std::nullopt;
        return read<T>(key, *v);
    }

    // An optional switch; absent counts as false.
    bool flag(std::string_view key) const { return optional<bool>(key).value_or(false); }

    CommandError error(std::string_view key, std::string_view reason) const;

private:
    const Json* find(std::string_view key) const;

    template <class T>
    T read(std::string_view key, const Json& v) const {
        try {
            // Readers other than the list reader see a byte string as the array it was sent as.
            if constexpr (!is_list<T>) {
                if (v.is_binary()) return ArgReader<T>::read(bytes_as_array(v));
            }
            return ArgReader<T>::read(v);
        } catch (const ArgReadError& e) {
            throw error(key, e.reason);
        }
    }

    std::string command_;
    Json object_;
};

}  // namespace velmora
