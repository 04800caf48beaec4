#include "cloud/json_record.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace velmora {
namespace {

// A value of the wrong type; the record that holds it adds the field's name.
class WrongType : public RecordError {
public:
    using RecordError::RecordError;
};

// Builds JsonNode trees from the parser's events.
class NodeBuilder {
public:
    using json = nlohmann::json;

    bool null() { return add(JsonNode{}); }
    bool boolean(bool value) {
        JsonNode node{JsonNode::Kind::Boolean};
        node.boolean = value;
        return add(std::move(node));
    }
    bool number_integer(json::number_integer_t value) { return number(std::to_string(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return number(std::to_string(value)); }
    bool number_float(json::number_float_t, const json::string_t& written) { return number(written); }
    bool string(json::string_t& value) {
        JsonNode node{JsonNode::Kind::String};
        node.text = std::move(value);
        return add(std::move(node));
    }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        open_.push_back({JsonNode{JsonNode::Kind::Object}, {}});
        return true;
    }
    bool key(json::string_t& name) {
        open_.back().key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        open_.push_back({JsonNode{JsonNode::Kind::Array}, {}});
        return true;
    }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
        if (std::size_t end = error_.find("] "); error_.starts_with("[json.exception") && end != std::string::npos)
            error_.erase(0, end + 2);
        return false;
    }

    const std::string& error() const { return error_; }
    JsonNode take() { return std::move(*root_); }

private:
    struct Open {
        JsonNode node;
        std::string key;
    };

    bool number(std::string written) {
        JsonNode node{JsonNode::Kind::Number};
        node.text = std::move(written);
        return add(std::move(node));
    }
    bool add(JsonNode node) {
        if (open_.empty()) {
            root_ = std::move(node);
        } else if (open_.back().node.kind == JsonNode::Kind::Array) {
            open_.back().node.items.push_back(std::move(node));
        } else {
            open_.back().node.members.emplace_back(std::move(open_.back().key), std::move(node));
        }
        return true;
    }
    bool close() {
        JsonNode node = std::move(open_.back().node);
        open_.pop_back();
        return add(std::move(node));
    }

    std::vector<Open> open_;
    std::optional<JsonNode> root_;
    std::string error_;
};

std::string describe(const JsonNode& value) {
    switch (value.kind) {
        case JsonNode::Kind::Null: return "null";
        case JsonNode::Kind::Boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
        case JsonNode::Kind::Number: return "number " + value.text;
        case JsonNode::Kind::String: return nlohmann::json(value.text).dump();
        case JsonNode::Kind::Array: return "an array";
        case JsonNode::Kind::Object: return "an object";
    }
    return "a value";
}

[[noreturn]] void wrong_type(const JsonNode& value, std::string_view expected) {
    std::string found = describe(value);
    if (value.kind == JsonNode::Kind::String) found = "string " + found;
    throw WrongType("invalid type: " + found + ", expected " + std::string(expected));
}

}  // namespace

JsonNode parse_json_document(std::string_view text) {
    NodeBuilder builder;
    bool done = nlohmann::json::sax_parse(text, &builder);
    if (!done) throw RecordError(builder.error().empty() ? std::string("unreadable JSON") : builder.error());
    return builder.take();
}

void read_record(const JsonNode& value, std::string_view name, std::initializer_list<std::string_view> keys,
                 const std::function<void(std::size_t, const JsonNode&)>& read_field) {
    const std::string record = "struct " + std::string(name);
    auto read = [&](std::size_t index, const JsonNode& field) {
        try {
            read_field(index, field);
        } catch (const WrongType& e) {
            throw RecordError(std::string(e.what()) + " at `" + std::string(keys.begin()[index]) + "` in " + record);
        }
    };
    if (value.kind == JsonNode::Kind::Array) {
        std::size_t count = std::min(value.items.size(), keys.size());
        for (std::size_t i = 0; i < count; ++i) read(i, value.items[i]);
        if (value.items.size() != keys.size())
            throw RecordError("invalid length " + std::to_string(value.items.size()) + ", expected " + record +
                              " with " + std::to_string(keys.size()) + " elements");
        return;
    }
    if (value.kind != JsonNode::Kind::Object) wrong_type(value, record);
    std::vector<bool> seen(keys.size(), false);
    for (const auto& [key, field] : value.members) {
        auto known = std::find(keys.begin(), keys.end(), key);
        if (known == keys.end()) continue;
        std::size_t index = static_cast<std::size_t>(known - keys.begin());
        if (seen[index]) throw RecordError("duplicate field `" + key + "` in " + record);
        seen[index] = true;
        read(index, field);
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!seen[i]) throw RecordError("missing field `" + std::string(keys.begin()[i]) + "` in " + record);
}

std::string read_text(const JsonNode& value) {
    if (value.kind != JsonNode::Kind::String) wrong_type(value, "a string");
    return value.text;
}

bool read_boolean(const JsonNode& value) {
    if (value.kind != JsonNode::Kind::Boolean) wrong_type(value, "a boolean");
    return value.boolean;
}

}  // namespace velmora
