/*
 * Checks how command messages are parsed and how their arguments are then read. parse_json_message
 * is held to the results of Json::parse, except that a long array of byte values comes back as a
 * binary value and very deep nesting is refused. Two helpers make the results comparable: one
 * turns binary values back into arrays, the other compares values together with their kinds. The
 * later tests build Args directly and check that typed reads and their errors are the same for
 * either form, and which characters a path may hold.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/args.hpp"
#include "command/command_error.hpp"
#include "command/json_parse.hpp"
#include "support/test_support.hpp"

using namespace velmora;
using namespace std::string_literals;
using velmora::testing::long_array;

namespace {

// The value with every byte string as the array it was sent as.
Json with_arrays(const Json& value) {
    if (value.is_binary()) return bytes_as_array(value);
    if (!value.is_structured()) return value;
    Json out = value;
    // item.value() refers into out, which is a copy, so the argument keeps its byte strings.
    for (auto& item : out.items()) item.value() = with_arrays(item.value());
    return out;
}

// Equal values of the same kinds all the way down (0 and -0 compare equal but differ in kind).
bool same_kinds(const Json& a, const Json& b) {
    // 0 parses as unsigned and -0 as signed, yet == compares them as numbers, so the kind needs
    // its own check.
    if (a.type() != b.type() || a != b) return false;
    // The values are equal here, so both have the same number of children and testing ia alone
    // against its end is enough.
    if (a.is_structured())
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (!same_kinds(*ia, *ib)) return false;
    return true;
}

}  // namespace

TEST(Arguments, ParsesMessagesAsNlohmannDoesWithLongByteArraysAsBytes) {
    const std::string bytes = long_array("x");
    // Json::parse never yields a binary value, so an entry here that was turned into bytes would
    // fail same_kinds. The last entry nests kJsonMaxDepth - 1 arrays, which must still be
    // accepted.
    const std::vector<std::string> same = {
        R"({"id":1,"cmd":"c","args":{"z":1,"a":{"y":[1,2,{"b":null,"a":true}],"x":false}},"token":"t"})",
        R"({"b":1,"a":2,"b":3})",  // a repeated key
        R"(["\u00e9\ud83d\ude00\n\"\\\/\t", "naïve ☃", ""])",
        R"([0, -0, 1, -1, 255, 256, 9223372036854775807, 9223372036854775808, 18446744073709551615,
            18446744073709551616, -9223372036854775808, -9223372036854775809, 1.5, -0.0, 1e3, 1E-3,
            2.2250738585072014e-308, 0.1, 123456789012345678901234567890])",
        R"({"date":"2025-01-01","list":[-0,0]})",
        R"({"record":[48000,2,"f32",0.5,1,true],"short":[1,2,3,255,0]})",
        " \n[true,false,null]\t",
        "\"text\"",
        "42",
        "-0",
        long_array("x", "256"),
        long_array("x", "-1"),
        long_array("x", "1.5"),
        long_array("x", "\"1\""),
        long_array("x", "", kByteArrayMinLength - 1),
        long_array("x", "1e2"),
        long_array("x", "1000"),
        long_array("x", "[1]"),
        long_array("x", "{}"),
        long_array("x", "null"),
        "[[],[ ],{\"[\":[]}]",
        "[\"" + long_array("x") + "\"]",  // in a string
        std::string(kJsonMaxDepth - 1, '[') + std::string(kJsonMaxDepth - 1, ']'),
    };
    for (const std::string& text : same) {
        SCOPED_TRACE(text.substr(0, 120));
        auto parsed = parse_json_message(text);
        ASSERT_TRUE(parsed.has_value());
        Json expected = Json::parse(text);
        EXPECT_TRUE(same_kinds(*parsed, expected));
        EXPECT_EQ(to_compact(*parsed), to_compact(expected));  // the same key order
    }
    for (const std::string& text : std::vector<std::string>{
             "", " ", "{", "[1,]", "{\"a\":1,}", "01", "1e400", "\"\\ud800\"", "\"\\udc00\"", "[1] x", "{\"a\" 1}",
             "nul", "\"\x01\"", "\"\xff\"", "[1,2", "[1]\0"s, long_array("x", "01"), long_array("x", "1,"),
             long_array("x", "1 2"), long_array("x") + "]", "[" + long_array("x"), "{\"a\" " + long_array("x") + "}",
             // deeper than anything walks the values safely
             std::string(2000, '[') + std::string(2000, ']')}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_json_message(text).has_value());
    }
    // Long arrays of byte values, nested anywhere, arrive as bytes.
    auto parsed = parse_json_message(R"({"args":{"chunks":[)" + bytes + "," + bytes + R"(],"n":0}})");
    ASSERT_TRUE(parsed.has_value());
    const Json& chunks = (*parsed)["args"]["chunks"];
    Json expected = Json::parse(bytes);
    ASSERT_EQ(chunks.size(), 2u);
    for (const Json& chunk : chunks) {
        ASSERT_TRUE(chunk.is_binary());
        EXPECT_EQ(bytes_as_array(chunk), expected);
    }
    // The 0 that follows the byte arrays keeps its unsigned kind, so reading goes on normally
    // after them.
    EXPECT_TRUE((*parsed)["args"]["n"].is_number_unsigned());

    // Whatever JSON whitespace they hold, and between whatever arrays and strings, the same bytes.
    std::string spaced = " [ ";
    // substr drops the outer brackets, which spaced supplies itself. Each comma gains whitespace
    // on both sides, so "1,2" becomes "1 ,\r\n\t2".
    for (char c : bytes.substr(1, bytes.size() - 2)) spaced += c == ',' ? std::string(" ,\r\n\t") : std::string(1, c);
    spaced += " ] ";
    // Each text is paired with the JSON pointer to its byte array: "" is the whole document and
    // "/2" the third element. The strings hold brackets, an escaped quote and an escaped
    // backslash, which must not be taken for structure.
    const std::vector<std::pair<std::string, std::string>> placed = {
        {spaced, ""},
        {"[[]," + bytes + ",[1,[]]]", "/1"},
        {"[[[0]],[\"[\\\"\\\\\",[]]," + bytes + "]", "/2"},
        {"{\"a]\":{\"b\":[[],[ ]]},\"c\":" + spaced + "}", "/c"},
    };
    for (const auto& [text, where] : placed) {
        SCOPED_TRACE(text.substr(0, 60));
        auto read = parse_json_message(text);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(with_arrays(*read), Json::parse(text));
        const Json& found = (*read)[Json::json_pointer(where)];
        ASSERT_TRUE(found.is_binary());
        EXPECT_EQ(bytes_as_array(found), expected);
    }
}

TEST(Arguments, ReadsByteStringsAsTheArraysTheyWereSentAs) {
    const Json array = Json::parse(long_array("x"));
    const Json bytes = *parse_json_message(long_array("x"));
    // Without this the comparisons below could pass by comparing an array with an array.
    ASSERT_TRUE(bytes.is_binary());
    Args from_array("c", Json{{"v", array}, {"lists", Json::array({array})}});
    Args from_bytes("c", Json{{"v", bytes}, {"lists", Json::array({bytes})}});
    EXPECT_EQ(from_bytes.required<std::vector<std::uint8_t>>("v"), from_array.required<std::vector<std::uint8_t>>("v"));
    EXPECT_EQ(from_bytes.required<std::vector<std::vector<std::uint8_t>>>("lists"),
              from_array.required<std::vector<std::vector<std::uint8_t>>>("lists"));
    EXPECT_EQ(from_bytes.required<std::vector<double>>("v"), from_array.required<std::vector<double>>("v"));
    // Other readers fail as they do for the array.
    auto error_of = [](auto read) -> std::string {
        try {
            read();
        } catch (const CommandError& e) {
            return e.what();
        }
        // An empty text stands for a read that did not throw.
        return "";
    };
    // The unary plus turns each lambda into a plain function pointer, giving the list a single
    // element type.
    for (auto read : {+[](const Args& a) { a.required<std::string>("v"); },
                      +[](const Args& a) { a.required<std::vector<bool>>("v"); },
                      +[](const Args& a) { a.required<std::vector<std::string>>("lists"); }}) {
        std::string expected = error_of([&] { read(from_array); });
        // If the array itself were readable, both texts would be empty and the comparison would
        // prove nothing.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(error_of([&] { read(from_bytes); }), expected);
    }
}

TEST(Arguments, APathHoldsNoNulAndNoLineBreak) {
    // Spaces, quotes, tabs and bytes that are not UTF-8 are all allowed and must come back
    // unchanged.
    for (const std::string& path : {"/home/a b/it's (1).webm"s, "na\xc3\xafve.webm"s, "\xff\xfe.wav"s, "tab\there"s}) {
        EXPECT_EQ(Args("c", Json{{"p", path}}).required<PathArg>("p").text, path);
    }
    // The s suffix keeps the embedded NUL, so the first path has 11 characters and does not end
    // after "a.webm".
    for (const std::string& path : {"a.webm\0.txt"s, "\0"s, "a\nfile '/etc/passwd'"s, "a\rb"s}) {
        try {
            Args("c", Json{{"p", path}}).required<PathArg>("p");
            ADD_FAILURE() << path;
        } catch (const CommandError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "invalid argument `p` for command `c`: expected a path without NUL characters or line breaks");
        }
    }
}
