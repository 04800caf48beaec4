#include "cloud/json_record.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace velmora {
namespace {

namespace ondemand = simdjson::ondemand;

// A value of the wrong type; the record that holds it adds the field's name.
class WrongType : public RecordError {
public:
    using RecordError::RecordError;
};

void check(simdjson::error_code error) {
    if (error != simdjson::SUCCESS)
        throw RecordError(std::string("unreadable JSON: ") + simdjson::error_message(error));
}

// Values are walked recursively, and the on-demand reader has no depth limit of its own: the depth
// is checked before anything is read.
void check_depth(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_answer_depth)
                throw RecordError("unreadable JSON: nested deeper than " + std::to_string(max_answer_depth) +
                                  " levels");
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

// A number as written: a value gives it at once, a document's root as a result.
std::string_view token(std::string_view written) { return written; }
std::string_view token(simdjson::simdjson_result<std::string_view> result) {
    std::string_view written;
    check(std::move(result).get(written));
    return written;
}

// A number or an atom as written, without the white space that the reader counts into its token.
template <class Value>
std::string_view written_token(Value& value) {
    std::string_view written = token(value.raw_json_token());
    while (!written.empty() && std::string_view(" \t\r\n").find(written.back()) != std::string_view::npos)
        written.remove_suffix(1);
    return written;
}

// How a value that is not what a field wants is named: "null", "boolean `true`", "number 1.50",
// "string \"x\"", "an array", "an object". Works for a document's root and for a value.
template <class Value>
std::string describe(Value& value) {
    ondemand::json_type type;
    check(value.type().get(type));
    switch (type) {
        case ondemand::json_type::null: return "null";
        case ondemand::json_type::boolean: {
            bool flag = false;
            check(value.get_bool().get(flag));
            return flag ? "boolean `true`" : "boolean `false`";
        }
        case ondemand::json_type::number: return "number " + std::string(written_token(value));
        case ondemand::json_type::string: {
            std::string_view text;
            check(value.get_string().get(text));
            return "string " +
                   nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        case ondemand::json_type::array: return "an array";
        case ondemand::json_type::object: return "an object";
    }
    return "a value";
}

// Whether a number is written as JSON writes one, whatever its size: a field that no record reads
// may hold a number no double holds.
bool is_json_number(std::string_view written) {
    std::size_t at = 0;
    auto digits = [&] {
        std::size_t from = at;
        while (at < written.size() && written[at] >= '0' && written[at] <= '9') ++at;
        return at > from;
    };
    auto next_is = [&](std::string_view one_of) {
        if (at == written.size() || one_of.find(written[at]) == std::string_view::npos) return false;
        ++at;
        return true;
    };
    next_is("-");
    if (!next_is("0") && !digits()) return false;
    if (next_is(".") && !digits()) return false;
    if (next_is("eE")) {
        next_is("+-");
        if (!digits()) return false;
    }
    return at == written.size();
}

// Reads a value that no record wants to its end, so that it is checked like the rest: the on-demand
// reader would skip it by counting brackets, and take `tru`, `[1,,2]`, `01` or "\q" there.
void check_skipped(ondemand::value& value) {
    ondemand::json_type type;
    check(value.type().get(type));
    switch (type) {
        case ondemand::json_type::object: {
            ondemand::object members;
            check(value.get_object().get(members));
            for (auto member : members) {
                ondemand::field field;
                check(std::move(member).get(field));
                std::string_view key;
                check(field.unescaped_key().get(key));
                check_skipped(field.value());
            }
            return;
        }
        case ondemand::json_type::array: {
            ondemand::array items;
            check(value.get_array().get(items));
            for (auto item : items) {
                ondemand::value inner;
                check(std::move(item).get(inner));
                check_skipped(inner);
            }
            return;
        }
        case ondemand::json_type::string: {
            std::string_view text;
            check(value.get_string().get(text));
            return;
        }
        case ondemand::json_type::boolean:
        case ondemand::json_type::null: {
            // The reader tells them by their first letter alone.
            std::string_view atom = written_token(value);
            if (atom == "true" || atom == "false" || atom == "null") return;
            check(atom.starts_with('t')   ? simdjson::T_ATOM_ERROR
                  : atom.starts_with('f') ? simdjson::F_ATOM_ERROR
                                          : simdjson::N_ATOM_ERROR);
            return;
        }
        case ondemand::json_type::number:
            if (!is_json_number(written_token(value))) check(simdjson::NUMBER_ERROR);
            return;
    }
}

template <class Value>
[[noreturn]] void wrong_type(Value& value, std::string_view expected) {
    throw WrongType("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

void read_fields(ondemand::value& value, ondemand::json_type type, const std::string& record,
                 std::initializer_list<std::string_view> keys, const FieldReader& read_field) {
    auto read = [&](std::size_t index, JsonValue& field) {
        try {
            read_field(index, field);
        } catch (const WrongType& e) {
            throw RecordError(std::string(e.what()) + " at `" + std::string(keys.begin()[index]) + "` in " + record);
        }
    };
    if (type == ondemand::json_type::array) {
        ondemand::array items;
        check(value.get_array().get(items));
        std::size_t count = 0;
        for (auto item : items) {
            ondemand::value field;
            check(std::move(item).get(field));
            if (count < keys.size())
                read(count, field);
            else
                check_skipped(field);
            ++count;
        }
        if (count != keys.size())
            throw RecordError("invalid length " + std::to_string(count) + ", expected " + record + " with " +
                              std::to_string(keys.size()) + " elements");
        return;
    }
    ondemand::object members;
    check(value.get_object().get(members));
    std::vector<bool> seen(keys.size(), false);
    for (auto member : members) {
        ondemand::field field;
        check(std::move(member).get(field));
        std::string_view key;
        check(field.unescaped_key().get(key));
        auto known = std::find(keys.begin(), keys.end(), key);
        if (known == keys.end()) {
            check_skipped(field.value());
            continue;
        }
        std::size_t index = static_cast<std::size_t>(known - keys.begin());
        if (seen[index]) throw RecordError("duplicate field `" + std::string(key) + "` in " + record);
        seen[index] = true;
        read(index, field.value());
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!seen[i]) throw RecordError("missing field `" + std::string(keys.begin()[i]) + "` in " + record);
}

}  // namespace

void read_answer(std::string_view text, std::string_view name, std::initializer_list<std::string_view> keys,
                 const FieldReader& read_field) {
    check_depth(text);
    thread_local ondemand::parser parser;
    simdjson::padded_string padded(text);
    ondemand::document document;
    check(parser.iterate(padded).get(document));
    const std::string record = "struct " + std::string(name);
    ondemand::json_type type;
    check(document.type().get(type));
    if (type != ondemand::json_type::object && type != ondemand::json_type::array) wrong_type(document, record);
    ondemand::value root;
    check(document.get_value().get(root));
    read_fields(root, type, record, keys, read_field);
    // Past the value's end only white space may follow.
    const char* rest = nullptr;
    if (document.current_location().get(rest) == simdjson::SUCCESS)
        throw RecordError("unreadable JSON: trailing characters after the value, at byte " +
                          std::to_string(rest - padded.data()));
}

void read_record(JsonValue& value, std::string_view name, std::initializer_list<std::string_view> keys,
                 const FieldReader& read_field) {
    const std::string record = "struct " + std::string(name);
    ondemand::json_type type;
    check(value.type().get(type));
    if (type != ondemand::json_type::object && type != ondemand::json_type::array) wrong_type(value, record);
    read_fields(value, type, record, keys, read_field);
}

std::string read_text(JsonValue& value) {
    ondemand::json_type type;
    check(value.type().get(type));
    if (type != ondemand::json_type::string) wrong_type(value, "a string");
    std::string_view text;
    check(value.get_string().get(text));
    return std::string(text);
}

bool read_boolean(JsonValue& value) {
    ondemand::json_type type;
    check(value.type().get(type));
    if (type != ondemand::json_type::boolean) wrong_type(value, "a boolean");
    bool flag = false;
    check(value.get_bool().get(flag));
    return flag;
}

}  // namespace velmora
