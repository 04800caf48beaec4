#pragma once
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads the records that the services answer with. A record is a JSON object whose keys are
// matched exactly (unknown keys are skipped, a known key given twice is refused), or a JSON array
// holding its field values in table order. A missing field, a value of another type (null
// included), trailing text after the value: the whole answer is unreadable.
namespace velmora {

// Why an answer is unreadable, in words that name the record and the field.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A JSON value as it stands in the text: object members in order, repeated keys kept.
struct JsonNode {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // a string's value, or a number as written
    std::vector<JsonNode> items;
    std::vector<std::pair<std::string, JsonNode>> members;
};

// The whole text as one JSON value; white space may surround it. Throws RecordError.
JsonNode parse_json_document(std::string_view text);

// Reads the record `name` whose fields are `keys` in table order, calling `read_field(index, value)`
// for each field present, in the order they stand. Throws RecordError.
void read_record(const JsonNode& value, std::string_view name, std::initializer_list<std::string_view> keys,
                 const std::function<void(std::size_t, const JsonNode&)>& read_field);

// Field values; a value of another type throws RecordError.
std::string read_text(const JsonNode& value);
bool read_boolean(const JsonNode& value);

}  // namespace velmora
