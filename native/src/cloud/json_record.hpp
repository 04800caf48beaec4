#pragma once
#include <simdjson.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

// Reads the records that the services answer with. A record is a JSON object whose keys are
// matched exactly (unknown keys are skipped whatever their values, a known key given twice is
// refused), or a JSON array holding its field values in table order. A missing field, a value of
// another type (null included), trailing text after the value: the whole answer is unreadable.
// Answers are read in place with simdjson's on-demand reader, values that no record reads
// included: an answer that is not JSON anywhere, or nested deeper than `max_answer_depth`, is
// unreadable. Only a number's size goes unchecked where no record reads it.
namespace velmora {

// Objects and arrays inside one another; the records need three.
inline constexpr std::size_t max_answer_depth = 64;

// Why an answer is unreadable, in words that name the record and the field.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using JsonValue = simdjson::ondemand::value;
using FieldReader = std::function<void(std::size_t, JsonValue&)>;

// Reads the whole text as the record `name` whose fields are `keys` in table order, calling
// `read_field(index, value)` for each field present, in the order they stand. White space may
// surround the value. Throws RecordError.
void read_answer(std::string_view text, std::string_view name, std::initializer_list<std::string_view> keys,
                 const FieldReader& read_field);

// Reads a field's value as the nested record `name`. Throws RecordError.
void read_record(JsonValue& value, std::string_view name, std::initializer_list<std::string_view> keys,
                 const FieldReader& read_field);

// Field values; a value of another type throws RecordError.
std::string read_text(JsonValue& value);
bool read_boolean(JsonValue& value);

}  // namespace velmora
