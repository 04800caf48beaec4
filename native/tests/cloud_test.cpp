/*
 * Runs the storage upload, the summary upload, their background tasks and the summary command
 * against local HTTP services, and checks both what was sent and the exact text that comes back. A
 * storage upload takes two steps, a POST that asks for a signed link and a PUT of the file to that
 * link; a summary upload is one multipart POST. FakeServices records the requests and answers with
 * success unless `behave` changes a route, while RawHttpService controls how much of a body is
 * read and which bytes are answered. The upload functions return a value or an error text; the
 * tasks only log or emit events, so their tests call `finish` before looking.
 */
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "cloud/json_record.hpp"
#include "cloud/summary_service.hpp"
#include "cloud/upload_service.hpp"
#include "cloud/upload_tasks.hpp"
#include "support/fake_services.hpp"
#include "support/recording_handle.hpp"
#include "support/test_support.hpp"

using namespace velmora;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using velmora::testing::decoded_body;
using velmora::testing::FakeServices;
using velmora::testing::RawHttpService;
using velmora::testing::RecordingHandle;
using velmora::testing::requests_of;
using velmora::testing::run_invoke;
using velmora::testing::TempDir;

namespace {

// Replaces what the file held before and returns the path for use in the same expression. The
// stream closes at the end of its statement, so the bytes are on disk when the function returns.
std::filesystem::path write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

bool has_header(const Json& request, const char* name) { return request["headers"].contains(name); }
// Expects the header to be there; where it may be absent, `has_header` is the one to ask.
std::string header(const Json& request, const char* name) { return request["headers"][name].get<std::string>(); }

}  // namespace

// The token belongs to the storage service alone. The signed link carries its own permission in
// its URL, so the PUT must go out without the authorization header.
TEST(StorageUpload, AsksForALinkWithTheTokenAndPutsTheFileThereWithout) {
    FakeServices fake;
    TempDir dir;
    // The length is given because the fifth byte is a NUL, where a plain C string would end. That
    // byte and the closing 0xff show that the body travels as binary data.
    const std::string bytes("RIFF\0\x01\x02meeting audio\xff", 21);
    auto path = write_file(dir.path() / "rec.wav", bytes);

    // The three slashes after the base must not show up in the request path, and the spaces around
    // the name must be kept.
    auto stored = upload_service::upload_recording_via_signed_url(std::string(" Team Call.wav "),
                                                                  fake.storage_base() + "///", "tok-1", path);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, "stored-1- Team Call.wav ");  // the service's name, not the one asked for

    // The PUT can only follow the answer that holds its link, so the order of these two requests
    // is certain.
    Json requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    const Json& link = requests[0];
    EXPECT_EQ(link["method"], "POST");
    EXPECT_EQ(link["path"], "/storage-api/api/v1/storage/upload-link");
    EXPECT_EQ(header(link, "authorization"), "Bearer tok-1");
    EXPECT_EQ(header(link, "content-type"), "application/json");
    EXPECT_EQ(link["body"], R"({"fileName":" Team Call.wav "})");

    const Json& put = requests[1];
    EXPECT_EQ(put["route"], "signed-upload");
    EXPECT_EQ(put["method"], "PUT");
    EXPECT_EQ(put["answered"], 200);
    EXPECT_FALSE(has_header(put, "authorization"));
    EXPECT_EQ(header(put, "content-type"), "application/octet-stream");
    // The size is announced in advance and equals the 21 bytes of the file; a chunked body would
    // carry a transfer-encoding header instead.
    EXPECT_EQ(header(put, "content-length"), "21");
    EXPECT_FALSE(has_header(put, "transfer-encoding"));
    EXPECT_EQ(decoded_body(put), bytes);
}

// Storage takes an empty recording, unlike the summary upload, which refuses one. The PUT must
// still state a content length of 0.
TEST(StorageUpload, EmptyFileIsSentAsAnEmptyBody) {
    FakeServices fake;
    TempDir dir;
    auto path = write_file(dir.path() / "empty.wav", "");
    ::testing::internal::CaptureStdout();
    // With no name requested, the file's own name is asked for; the fake puts "stored-1-" before
    // it.
    auto stored = upload_service::upload_recording_via_signed_url(std::nullopt, fake.storage_base(), "t", path);
    std::fflush(stdout);
    std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, "stored-1-empty.wav");
    EXPECT_THAT(log, HasSubstr("Read 0 bytes from " + path.string() + "\n"));
    Json put = requests_of(fake.requests(), "signed-upload").at(0);
    EXPECT_EQ(header(put, "content-length"), "0");
    EXPECT_EQ(put["bodySize"], 0);
}

TEST(StorageUpload, RemoteNameRules) {
    struct Case {
        std::optional<std::string> requested;
        std::string path;
        std::string name;
    };
    // The requested name wins unless it is blank, then the last name in the path, then the
    // fallback. A closing slash or "/." is passed over, so "/r/dir/." gives "dir", while ".." and
    // "/" hold no usable name. A name that is not valid UTF-8 cannot stand in the JSON request, so
    // it takes the fallback too. U+3000, the ideographic space, counts as blank.
    const Case cases[] = {
        {std::nullopt, "/r/a.wav", "a.wav"},
        {std::string("  \t\u3000"), "/r/a.wav", "a.wav"},  // blank counts as none
        {std::string(" b.wav"), "/r/a.wav", " b.wav"},     // kept untrimmed
        {std::nullopt, "/r/dir/", "dir"},
        {std::nullopt, "/r/dir/.", "dir"},
        {std::nullopt, "/r/..", "recording.wav"},
        {std::nullopt, "/", "recording.wav"},
        {std::nullopt, std::string("/r/bad\xff.wav"), "recording.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(upload_service::remote_file_name(c.requested, c.path), c.name) << c.path;
    // The third argument replaces the fallback name, here for a video.
    EXPECT_EQ(upload_service::remote_file_name(std::nullopt, "/", "recording.mp4"), "recording.mp4");
}

TEST(StorageUpload, FailuresAndWhatWasSent) {
    TempDir dir;
    auto file = write_file(dir.path() / "a.wav", "0123456789abcdef");
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so the upload
    // has to refuse it instead of hanging.
    auto fifo = dir.path() / "fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* name;
        // Applied in order to a new fake; an empty list leaves its successful answers as they are.
        std::vector<Json> behaviours;
        std::filesystem::path path;
        std::string token;
        std::string error;
        std::vector<std::string> routes;  // the requests the fake saw
    };
    // The routes show how far each upload came. A missing file is noticed before a link is asked
    // for, but a directory or a FIFO only when the file is opened, after the link request. A line
    // break in the token would end the header and begin another, so such a token fails before
    // anything is sent. Status 599 has no standard phrase and gets a placeholder. The service's
    // own text is quoted with its line breaks.
    const Case cases[] = {
        {"missing file",
         {},
         dir.path() / "none.wav",
         "t",
         "Recorded file does not exist: " + (dir.path() / "none.wav").string(),
         {}},
        {"link refused",
         {{{"route", "upload-link"}, {"status", 401}, {"body", "token expired\nsee docs"}}},
         file,
         "t",
         "Upload link request failed (401 Unauthorized): token expired\nsee docs",
         {"upload-link"}},
        {"status without a phrase",
         {{{"route", "upload-link"}, {"status", 599}, {"body", ""}}},
         file,
         "t",
         "Upload link request failed (599 <unknown status code>): ",
         {"upload-link"}},
        {"link answer lacks the link",
         {{{"route", "upload-link"}, {"body", {{"data", {{"fileName", "x"}}}}}}},
         file,
         "t",
         "Failed to parse upload link response: error decoding response body: missing field `link` in struct "
         "UploadLinkData",
         {"upload-link"}},
        {"put refused",
         {{{"route", "signed-upload"}, {"status", 500}, {"body", "disk full"}}},
         file,
         "t",
         "Upload to signed URL failed (500 Internal Server Error): disk full",
         {"upload-link", "signed-upload"}},
        {"directory",
         {},
         dir.path(),
         "t",
         "Failed to read local file for upload: Is a directory (os error 21)",
         {"upload-link"}},
        {"fifo", {}, fifo, "t", "Failed to read local file for upload: not a regular file", {"upload-link"}},
        {"token with a line break",
         {},
         file,
         "t\r\nX-Evil: 1",
         "Failed to request upload link: the access token holds a line break or a NUL character, which a header cannot "
         "carry",
         {}},
        {"token with a lone line feed",
         {},
         file,
         "t\nX-Evil: 1",
         "Failed to request upload link: the access token holds a line break or a NUL character, which a header cannot "
         "carry",
         {}},
    };
    for (const auto& c : cases) {
        // Each case gets its own fake, so behaviours left unused and requests already seen cannot
        // reach the next case.
        FakeServices fake;
        for (const auto& b : c.behaviours) fake.behave(b);
        auto stored =
            upload_service::upload_recording_via_signed_url(std::nullopt, fake.storage_base(), c.token, c.path);
        ASSERT_FALSE(stored) << c.name;
        EXPECT_EQ(stored.error(), c.error) << c.name;
        std::vector<std::string> routes;
        // Left unsorted on purpose: the upload sends one request after the other, so their order
        // is part of the expectation.
        for (const auto& r : fake.requests()) routes.push_back(r["route"].get<std::string>());
        EXPECT_EQ(routes, c.routes) << c.name;
    }
}

TEST(StorageUpload, SignedLinkStaysOutOfTheErrorAndOnlyHttpIsUsed) {
    TempDir dir;
    auto file = write_file(dir.path() / "a.wav", "0123456789abcdef");
    // The three links fail at different points: no connection, a scheme that is not http or https,
    // and no absolute URL at all. Each carries SECRET42, which must stay out of the message
    // whichever check refuses the link.
    const std::pair<std::string, std::string> links[] = {
        {"http://127.0.0.1:1/bucket/a.wav?signature=SECRET42",
         "Failed to upload to signed URL: Couldn't connect to server"},
        {"file:///etc/passwd?SECRET42",
         "Failed to upload to signed URL: unsupported URL scheme \"file\" (only http and https)"},
        {"relative/SECRET42", "Failed to upload to signed URL: invalid URL: relative URL without a base"},
    };
    for (const auto& [link, error] : links) {
        FakeServices fake;
        fake.behave({{"route", "upload-link"}, {"body", {{"data", {{"link", link}, {"fileName", "a.wav"}}}}}});
        ::testing::internal::CaptureStdout();
        auto stored = upload_service::upload_recording_via_signed_url(std::nullopt, fake.storage_base(), "t", file);
        std::fflush(stdout);
        std::string log = ::testing::internal::GetCapturedStdout();
        // The link request itself succeeds here, so the failure has to come from using the link.
        ASSERT_FALSE(stored);
        EXPECT_THAT(stored.error(), HasSubstr(error));
        EXPECT_THAT(stored.error(), Not(HasSubstr("SECRET42")));
        EXPECT_THAT(log, Not(HasSubstr("SECRET42")));
    }
}

TEST(StorageUpload, RedirectToAnotherHostDropsTheAuthorization) {
    FakeServices fake;
    TempDir dir;
    auto file = write_file(dir.path() / "a.wav", "0123456789abcdef");
    std::string elsewhere = fake.url();
    elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
    // The redirect leads back to the same route, so it may apply only once; the second request
    // then gets the normal answer.
    fake.behave(
        {{"route", "upload-link"}, {"redirect", elsewhere + "/storage-api/api/v1/storage/upload-link"}, {"times", 1}});
    auto stored = upload_service::upload_recording_via_signed_url(std::nullopt, fake.storage_base(), "tok", file);
    ASSERT_TRUE(stored) << stored.error();
    Json links = requests_of(fake.requests(), "upload-link");
    // Both requests land in one fake, so the headers before and after the change of host can be
    // compared.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(header(links[0], "authorization"), "Bearer tok");
    EXPECT_FALSE(has_header(links[1], "authorization"));
    EXPECT_EQ(links[1]["body"], R"({"fileName":"a.wav"})");  // 307 keeps method and body
}

TEST(SummaryUpload, PartsFollowTheFileNameEnding) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> parts;  // part name, MIME type
    };
    // The type follows the ending after the last dot, in either letter case. The part "file" is
    // always sent, followed by parts named after the kind of media; only webm gets both "video"
    // and "audio". An unknown ending, or a name without a dot such as "wav", is treated as
    // video/mp4. The last case shows that the type follows the name sent and not the one on disk:
    // the invalid name becomes recording.wav, so its .mp4 ending no longer counts.
    const Case cases[] = {
        {"Meeting.WEBM", {{"file", "video/webm"}, {"video", "video/webm"}, {"audio", "audio/webm"}}},
        {"call.mp3", {{"file", "audio/mp4"}, {"audio", "audio/mp4"}}},
        {"a.opus", {{"file", "audio/mp4"}, {"audio", "audio/mp4"}}},
        {"a.M4A", {{"file", "audio/mp4"}, {"audio", "audio/mp4"}}},
        {"a.aac", {{"file", "audio/mp4"}, {"audio", "audio/mp4"}}},
        {"rec.Wav", {{"file", "audio/wav"}, {"audio", "audio/wav"}}},
        {"clip.mov", {{"file", "video/mp4"}, {"video", "video/mp4"}}},
        {"clip.mkv", {{"file", "video/mp4"}, {"video", "video/mp4"}}},
        {"clip.mp4", {{"file", "video/mp4"}, {"video", "video/mp4"}}},
        {"notes.txt", {{"file", "video/mp4"}, {"video", "video/mp4"}}},
        {"wav", {{"file", "video/mp4"}, {"video", "video/mp4"}}},
        {"\xc3\x84UDIO.WAV", {{"file", "audio/wav"}, {"audio", "audio/wav"}}},
        {"bad\xff.mp4", {{"file", "audio/wav"}, {"audio", "audio/wav"}}},  // sent as recording.wav
    };
    FakeServices fake;
    TempDir dir;
    // The explicit length keeps the leading NUL. The line break near the end resembles the one
    // before a multipart boundary and must arrive as part of the content.
    const std::string bytes("\0\x01twelve bytes and more\r\n--", 26);
    for (const auto& c : cases) {
        fake.reset();
        auto path = write_file(dir.path() / c.name, bytes);
        auto answer = summary_service::upload_file_to_summarize_api(fake.summary_base() + "//", "tok", path);
        ASSERT_TRUE(answer) << c.name << ": " << answer.error();
        Json request = fake.requests().at(0);
        EXPECT_EQ(request["path"], "/summary-api/api/v1/summary");
        EXPECT_EQ(header(request, "authorization"), "Bearer tok");
        // The announced length must cover the whole multipart body, with its part headers and
        // boundaries, and not just the file.
        EXPECT_EQ(header(request, "content-length"), std::to_string(request["bodySize"].get<int>()));
        EXPECT_FALSE(request.contains("multipartError")) << request["multipartError"];
        // Works out the expected name by the same rule as the upload: a name that is not valid
        // UTF-8 is replaced. The -1 tells GLib to read up to the closing NUL.
        std::string remote = g_utf8_validate(c.name, -1, nullptr) ? c.name : "recording.wav";
        std::vector<std::pair<std::string, std::string>> parts;
        for (const auto& part : request["parts"]) {
            // Collected in the order received, so the comparison below also checks the order of
            // the parts.
            parts.emplace_back(part["name"], part["contentType"]);
            EXPECT_EQ(part["filename"], remote) << c.name;
            EXPECT_EQ(decoded_body(part), bytes) << c.name;
        }
        EXPECT_EQ(parts, c.parts) << c.name;
    }
}

TEST(SummaryUpload, SizesAndLocalFailures) {
    FakeServices fake;
    TempDir dir;
    struct Case {
        std::string content;
        std::string error;  // empty: sent
    };
    auto path = dir.path() / "a.wav";
    // Twelve bytes is the smallest size that is sent: 11 are refused and 12 pass. An empty file
    // has a message of its own.
    const Case cases[] = {
        {"", "File is empty: " + path.string()},
        {"12345678901", "File too small to be valid: 11 bytes"},
        {"123456789012", ""},
    };
    for (const auto& c : cases) {
        fake.reset();
        write_file(path, c.content);
        ::testing::internal::CaptureStdout();
        auto answer = summary_service::upload_file_to_summarize_api(fake.summary_base(), "t", path);
        std::fflush(stdout);
        std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer ? "" : answer.error(), c.error);
        // A file refused for its size must not cause any request.
        EXPECT_EQ(fake.requests().size(), c.error.empty() ? 1u : 0u);
        // The "Read" line also appears for the 11-byte file, because the size is judged after
        // reading; an empty file is refused before that line.
        EXPECT_EQ(log.find("Read ") != std::string::npos, !c.content.empty()) << log;
    }
    auto fifo = dir.path() / "fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each of these fails on this machine: a path that does not exist, a directory, and a FIFO
    // that would otherwise wait for a writer.
    const std::pair<std::filesystem::path, std::string> unreadable[] = {
        {dir.path() / "none.wav", "File does not exist: " + (dir.path() / "none.wav").string()},
        {dir.path(), "Failed to read file for upload: Is a directory (os error 21)"},
        {fifo, "Failed to read file for upload: not a regular file"},
    };
    for (const auto& [p, error] : unreadable) {
        auto answer = summary_service::upload_file_to_summarize_api(fake.summary_base(), "t", p);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), error);
    }
    // The file is made valid again, so that the token is the only possible reason for the refusal
    // below.
    write_file(path, "123456789012");
    fake.reset();
    // The length 3 keeps the NUL inside the string; without it the token would be just "a".
    auto bad_token = summary_service::upload_file_to_summarize_api(fake.summary_base(), std::string("a\0b", 3), path);
    ASSERT_FALSE(bad_token);
    EXPECT_EQ(bad_token.error(),
              "Failed to upload file to summarize API: the access token holds a line break or a NUL "
              "character, which a header cannot carry");
    EXPECT_TRUE(fake.requests().empty());
}

TEST(SummaryUpload, StatusTexts) {
    // The listed client and server errors have advice of their own; other statuses that are not a
    // success, such as 300, 402 and 502, share one general text. The service's "body text" is not
    // quoted here, unlike in the storage upload's errors.
    const std::pair<int, std::string> cases[] = {
        {400, "Bad request. Please verify the file and parameters."},
        {401, "Unauthorized. Your session may have expired. Please log in again."},
        {403, "Forbidden. Your account does not have access to this feature."},
        {404, "Endpoint not found. Please check the API URL configuration."},
        {413, "File too large. Please try a smaller file."},
        {415, "Unsupported media type. Please upload a supported audio/video format."},
        {429, "Too many requests. Please wait a moment and try again."},
        {500, "Server error. Please try again later."},
        {402, "Request failed."},
        {300, "Request failed."},
        {502, "Request failed."},
    };
    FakeServices fake;
    TempDir dir;
    auto path = write_file(dir.path() / "a.wav", "123456789012");
    for (const auto& [status, message] : cases) {
        // One behaviour per request: it is used up by the upload that follows, so the next status
        // starts from a normal service.
        fake.behave({{"route", "summary"}, {"status", status}, {"body", "body text"}, {"times", 1}});
        auto answer = summary_service::upload_file_to_summarize_api(fake.summary_base(), "t", path);
        ASSERT_FALSE(answer) << status;
        EXPECT_EQ(answer.error(), "Summarize API upload failed: " + message) << status;
    }
    // A 201 counts as success just like a 200. A false flag and an empty tracking key are valid
    // values and come back unchanged.
    fake.behave({{"route", "summary"},
                 {"status", 201},
                 {"body", {{"data", {{"statusConvert", {{"isConverting", false}, {"trackingKey", ""}}}}}}}});
    auto created = summary_service::upload_file_to_summarize_api(fake.summary_base(), "t", path);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(to_compact(summary_service::to_json(*created)),
              R"({"data":{"statusConvert":{"isConverting":false,"trackingKey":""}}})");
}

TEST(SummaryRecord, ReadsBothFormsAndRefusesTheRest) {
    struct Case {
        std::string body;
        // One column serves both outcomes, as the loop below puts either the rewritten record or
        // the error text into the same string.
        std::string result;  // the answer written back, or the reader's description
    };
    // The parser's messages that are expected more than once are kept here, so that a change in
    // its wording is made in one place for this table.
    const std::string atom = "unreadable JSON: Problem while parsing an atom starting with the letter ";
    const std::string number = "unreadable JSON: Problem while parsing a number";
    const std::string string = "unreadable JSON: Problem while parsing a string";
    const std::string structure =
        "unreadable JSON: The JSON document has an improper structure: missing or "
        "superfluous commas, braces, missing keys, etc.";
    // Each level may be an object or an array of its fields in order, and the two may be mixed, so
    // [[[false,"k"]]] is response, data and statusConvert. Unknown keys are skipped at any depth,
    // but a known key given twice is refused. Arrays must have the exact length. The
    // trailing-characters case counts from zero: the record fills bytes 0 to 65, a space is byte
    // 66, and the second value starts at byte 67. Skipped values are still checked as JSON, which
    // is why the last cases fail although the wanted fields are present.
    const Case cases[] = {
        {R"( {"data":{"statusConvert":{"isConverting":true,"trackingKey":"abc"}}} )",
         R"({"data":{"statusConvert":{"isConverting":true,"trackingKey":"abc"}}})"},
        {R"({"x":[1,{"y":2}],"data":{"z":null,"statusConvert":{"trackingKey":"k","more":{},"isConverting":false}},"x":3})",
         R"({"data":{"statusConvert":{"isConverting":false,"trackingKey":"k"}}})"},
        {R"([[[false,"k"]]])", R"({"data":{"statusConvert":{"isConverting":false,"trackingKey":"k"}}})"},
        {R"({"data":[{"isConverting":true,"trackingKey":"\u00e9\n"}]})",
         "{\"data\":{\"statusConvert\":{\"isConverting\":true,\"trackingKey\":\"\xc3\xa9\\n\"}}}"},
        {R"({"data":{"statusConvert":{"isConverting":true}}})", "missing field `trackingKey` in struct StatusConvert"},
        {R"({"data":{"statusConvert":{}}})", "missing field `isConverting` in struct StatusConvert"},
        {R"({"data":{}})", "missing field `statusConvert` in struct SummaryData"},
        {R"({})", "missing field `data` in struct SummaryResponse"},
        {R"({"data":{"statusConvert":{"isConverting":true,"trackingKey":null}}})",
         "invalid type: null, expected a string at `trackingKey` in struct StatusConvert"},
        {R"({"data":{"statusConvert":{"isConverting":"true","trackingKey":"k"}}})",
         R"(invalid type: string "true", expected a boolean at `isConverting` in struct StatusConvert)"},
        {R"({"data":"x"})",
         R"(invalid type: string "x", expected struct SummaryData at `data` in struct SummaryResponse)"},
        {R"(null)", "invalid type: null, expected struct SummaryResponse"},
        {R"({"data":{"statusConvert":{"isConverting":true,"trackingKey":"a"}},"data":1})",
         "duplicate field `data` in struct SummaryResponse"},
        {R"([[[true]]])", "invalid length 1, expected struct StatusConvert with 2 elements"},
        {R"([[[true,"k",3]]])", "invalid length 3, expected struct StatusConvert with 2 elements"},
        {R"({"data":{"statusConvert":{"isConverting":true,"trackingKey":"a"}}} {})",
         "unreadable JSON: trailing characters after the value, at byte 67"},
        {"", "unreadable JSON: Empty: no JSON found"},
        // Unknown keys are skipped whatever their values, also numbers no double holds.
        {R"({"n":1e999,"big":123456789012345678901234567890,"data":[[true,"k"]],"m":[-1E+400]})",
         R"({"data":{"statusConvert":{"isConverting":true,"trackingKey":"k"}}})"},
        // ... as long as they are JSON.
        {R"({"x":tru,"data":[[true,"k"]]})", atom + "'t'"},
        {R"({"x":[1,,2],"data":[[true,"k"]]})", structure},
        {R"({"x":01,"data":[[true,"k"]]})", number},
        {R"({"x":1.,"data":[[true,"k"]]})", number},
        {R"({"x":"\q","data":[[true,"k"]]})", string},
        {R"({"x":"\ud800","data":[[true,"k"]]})", string},
        {"{\"x\":\"\xff\",\"data\":[[true,\"k\"]]}", "unreadable JSON: The input is not valid UTF-8"},
        {R"({"x":[1},"data":[[true,"k"]]})", structure},
        {R"({"x":{"a":1],"data":[[true,"k"]]})", structure},
        {R"({"data":{"z":nul,"statusConvert":[true,"k"]}})", atom + "'n'"},
        {R"({"data":[[true,"k",{"a" 1}]]})", structure},
    };
    for (const auto& c : cases) {
        std::string result;
        try {
            // The record is written back and compared as text, which also shows that unknown keys
            // are dropped and that the two fields come out in one order.
            result = to_compact(summary_service::to_json(summary_service::read_summary_response(c.body)));
        } catch (const RecordError& e) {
            result = e.what();
        }
        EXPECT_EQ(result, c.result) << c.body;
    }
}

TEST(SummaryUpload, UnreadableAnswerQuotesTheBody) {
    FakeServices fake;
    TempDir dir;
    auto path = write_file(dir.path() / "a.wav", "123456789012");
    // The reason comes first and the body after it, so that an unexpected answer can be recognised
    // from the message alone. An empty body still gets its empty quotation.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"data":{"statusConvert":{"isConverting":true}}})",
         R"(Failed to decode summarize API response: missing field `trackingKey` in struct StatusConvert (response was: {"data":{"statusConvert":{"isConverting":true}}}))"},
        {"", "Failed to decode summarize API response: unreadable JSON: Empty: no JSON found (response was: )"},
        {R"({"x":tru,"data":[[true,"k"]]})",
         R"(Failed to decode summarize API response: unreadable JSON: Problem while parsing an atom starting with the letter 't' (response was: {"x":tru,"data":[[true,"k"]]}))"},
    };
    for (const auto& [body, error] : cases) {
        fake.behave({{"route", "summary"}, {"body", body}, {"times", 1}});
        auto answer = summary_service::upload_file_to_summarize_api(fake.summary_base(), "t", path);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), error);
    }
}

TEST(HostileService, DeepNestingIsADecodeFailure) {
    FakeServices fake;
    TempDir dir;
    auto path = write_file(dir.path() / "a.wav", "123456789012");
    // A reader that calls itself once per level could run out of stack on 100000 levels; the limit
    // of 64 stops it long before that. The second body hides the nesting under an unknown key, so
    // skipping a value has to count levels too.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string bodies[] = {deep, R"({"x":)" + deep + R"(,"data":[[true,"k"]]})"};
    for (const auto& body : bodies) {
        fake.behave({{"route", "summary"}, {"body", body}, {"times", 1}});
        auto answer = summary_service::upload_file_to_summarize_api(fake.summary_base(), "t", path);
        ASSERT_FALSE(answer);
        EXPECT_THAT(answer.error(), HasSubstr("Failed to decode summarize API response: unreadable JSON: nested deeper "
                                              "than 64 levels (response was: "));
        // The body is about 200000 bytes long, so this bound holds only if the message quotes a
        // shortened part of it.
        EXPECT_LT(answer.error().size(), 2000u);
    }
}

TEST(HostileService, AnswersAreBoundedAndQuotedShort) {
    FakeServices fake;
    TempDir dir;
    auto path = write_file(dir.path() / "a.wav", "123456789012");
    struct Case {
        const char* route;
        Json behaviour;
        std::string error;  // the whole text, or its start when `prefix`
        bool prefix;
    };
    // An answer may have 8388608 bytes (8 MiB), far less than the 200 MiB offered in the first
    // case. Longer quotations are cut after 1024 bytes: "é" takes two, so 1022 of the 5000 filling
    // letters follow, and the total is given as 5002. In the last case the opening brace makes it
    // 5001.
    const Case cases[] = {
        {"upload-link",
         {{"status", 500}, {"body", ""}, {"fill", 200 * 1024 * 1024}},
         "Failed to request upload link: the answer is longer than 8388608 bytes",
         false},
        {"upload-link",
         {{"status", 500}, {"body", "é"}, {"fill", 5000}},
         "Upload link request failed (500 Internal Server Error): é" + std::string(1022, 'x') + "… (5002 bytes in all)",
         false},
        {"summary",
         {{"status", 200}, {"body", "{"}, {"fill", 5000}},
         "Failed to decode summarize API response: unreadable JSON: ",
         true},
    };
    for (const auto& c : cases) {
        Json behaviour = c.behaviour;
        behaviour["route"] = c.route;
        behaviour["times"] = 1;
        fake.behave(behaviour);
        std::string error =
            std::string(c.route) == "summary"
                ? summary_service::upload_file_to_summarize_api(fake.summary_base(), "t", path).error()
                : upload_service::upload_recording_via_signed_url(std::nullopt, fake.storage_base(), "t", path).error();
        // The parser's reason in the middle is left open, so only the start and the end are
        // compared. The two closing brackets end the byte count and the "(response was:" around
        // it.
        if (c.prefix) {
            EXPECT_THAT(error, ::testing::StartsWith(c.error));
            EXPECT_THAT(error, ::testing::EndsWith("… (5001 bytes in all))"));
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

// A refusal whose body breaks off is still the refusal; a success whose answer breaks off is none.
TEST(HostileService, CutShortBodyIsEmptyForARefusalAndFailsASuccess) {
    FakeServices fake;
    TempDir dir;
    auto path = write_file(dir.path() / "a.wav", "123456789012");
    // With status 500 the status alone decides the message, so the lost body does not matter. With
    // 200 the body is the result, and the four bytes that arrived cannot stand for it.
    const std::pair<int, std::string> cases[] = {
        {500, "Summarize API upload failed: Server error. Please try again later."},
        {200,
         "Failed to upload file to summarize API: Transferred a partial file: transfer closed with 1000 bytes "
         "remaining to read"},
    };
    for (const auto& [status, error] : cases) {
        // `cut` makes the service promise more than it sends and then close the connection, here
        // 1000 bytes more.
        fake.behave({{"route", "summary"}, {"status", status}, {"body", "{\"da"}, {"cut", true}, {"times", 1}});
        ::testing::internal::CaptureStdout();
        auto answer = summary_service::upload_file_to_summarize_api(fake.summary_base(), "t", path);
        std::fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), error);
        // The status line is logged only for an answer that was accepted: it appears for the
        // refusal, and not for the success that broke off.
        EXPECT_EQ(out.find("Received response status: " + http::status_text(status) + "\n") != std::string::npos,
                  status == 500);
    }
}

// An upload is done only when its whole body went out and a whole answer with a success status
// came back; anything else fails, whichever upload it is.
TEST(HostileService, UploadIsDoneOnlyWithItsWholeBodySentAndAWholeAnswer) {
    TempDir dir;
    // Far more than the socket buffers hold, so that a service that stops reading is noticed.
    const std::size_t size = std::size_t{32} << 20;
    auto path = write_file(dir.path() / "a.wav", std::string(size, 'a'));
    const std::string summary = R"({"data":{"statusConvert":{"isConverting":true,"trackingKey":"k"}}})";
    // Builds a raw answer whose announced length may differ from the body's. Promising 100 bytes
    // more than are sent makes the client see the connection close before the answer is complete.
    auto ok = [](const std::string& body, std::size_t promised) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(promised) + "\r\n\r\n" + body;
    };
    const std::size_t whole = RawHttpService::kWholeBody;
    FakeServices fake;
    // The next link the storage service hands out leads to `service`.
    auto link_to = [&fake](const RawHttpService& service) {
        fake.behave({{"route", "upload-link"},
                     {"body", {{"data", {{"link", service.url() + "/signed?sig=1"}, {"fileName", "a.wav"}}}}},
                     {"times", 1}});
    };
    struct Case {
        const char* name;
        std::size_t read_bytes;
        std::string answer;
    };
    // Two things are varied: how much of the 32 MiB the service reads, and what it answers. The
    // third case matters most: a complete 200 does not make an upload done when only 64 KiB of the
    // body were taken.
    const Case failures[] = {
        {"a 200 cut short after the body was read", whole, ok(summary, summary.size() + 100)},
        {"a 200 cut short after 64 KiB were read", 64 * 1024, ok(summary, summary.size() + 100)},
        {"a whole 200 after 64 KiB were read", 64 * 1024, ok(summary, summary.size())},
        {"closed without an answer after 64 KiB", 64 * 1024, ""},
        {"closed without an answer after the body", whole, ""},
    };
    for (const Case& c : failures) {
        // The same service takes both uploads of a case, first the PUT through the link and then
        // the summary POST, so the two paths meet the same behaviour.
        RawHttpService service(c.read_bytes, c.answer);
        link_to(service);
        RecordingHandle app;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // The storage task returns no result, so its outcome can only be read from the captured
        // output after `finish`.
        start_storage_upload(app, {StorageUploadOrigin::AudioRecording, path, fake.storage_base(), "t", "a.wav"});
        app.finish();
        std::fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(out, Not(HasSubstr("Upload completed successfully"))) << c.name;
        EXPECT_THAT(err, HasSubstr("❌ Upload failed for " + path.string() + ": Failed to upload to signed URL: "))
            << c.name;
        // A failed upload must leave the recording in place and whole, since it may be the only
        // copy.
        EXPECT_EQ(std::filesystem::file_size(path), size) << c.name;

        // The summary upload gets no link first; it goes straight to the raw service under its
        // base URL.
        auto answer = summary_service::upload_file_to_summarize_api(service.url(), "t", path);
        ASSERT_FALSE(answer) << c.name;
        EXPECT_THAT(answer.error(), ::testing::StartsWith("Failed to upload file to summarize API: ")) << c.name;
    }

    // The counterpart to the failures: the same file and the same calls succeed once the whole
    // body is read and the answer is complete.
    RawHttpService service(whole, ok(summary, summary.size()));
    link_to(service);
    auto stored = upload_service::upload_recording_via_signed_url(std::nullopt, fake.storage_base(), "t", path);
    ASSERT_TRUE(stored) << stored.error();
    // Checked before the summary upload sends a body of its own to the same service.
    EXPECT_EQ(service.body_bytes_read(), size);
    auto answer = summary_service::upload_file_to_summarize_api(service.url(), "t", path);
    ASSERT_TRUE(answer) << answer.error();
}

TEST(HostileService, DripEndsAtTheLowSpeedLimit) {
    FakeServices fake;
    TempDir dir;
    auto path = write_file(dir.path() / "a.wav", "123456789012");
    // Two bytes a second, for longer than the stall time.
    fake.behave({{"route", "summary"}, {"body", std::string(60, ' ') + "{}"}, {"dripMs", 500}, {"times", 1}});
    // The 62 bytes of the answer, one every 500 ms, would take 31 seconds. Both limits are far
    // shorter, so the timeout has to end the transfer although bytes keep arriving.
    http::Limits limits{std::chrono::seconds(5), std::chrono::seconds(2)};
    auto answer = summary_service::upload_file_to_summarize_api(fake.summary_base(), "t", path, limits);
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), HasSubstr("Failed to upload file to summarize API: Timeout was reached"));
}

TEST(HostileService, SignedLinkSecretStaysOutOfTheLog) {
    FakeServices fake;
    TempDir dir;
    auto file = write_file(dir.path() / "a.wav", "123456789012");
    // The credential is percent-encoded here, where %2F stands for a slash. The refusal below
    // repeats the query and also the decoded value, so hiding only the encoded form would not be
    // enough.
    const std::string query = "signature=SECRET0SIGNATURE1&credential=AKIA%2Fkey%2Fscope&expires=60";
    fake.behave({{"route", "upload-link"},
                 {"body", {{"data", {{"link", fake.url() + "/signed/7?" + query}, {"fileName", "f.wav"}}}}},
                 {"times", 1}});
    // Object stores may repeat the request in their refusal, so the secrets can come back through
    // the service's answer and not only through the link.
    fake.behave({{"route", "signed-upload"},
                 {"status", 403},
                 {"body", "SignatureDoesNotMatch for /signed/7?" + query + " (SECRET0SIGNATURE1, AKIA/key/scope)"},
                 {"times", 1}});
    RecordingHandle app;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    start_storage_upload(app, {StorageUploadOrigin::AudioRecording, file, fake.storage_base(), "t", "a.wav"});
    app.finish();
    std::fflush(stdout);
    std::string log = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    // The status and the text up to the question mark must remain, so that the log still tells why
    // the upload failed.
    EXPECT_THAT(log, HasSubstr("Upload to signed URL failed (403 Forbidden): SignatureDoesNotMatch for /signed/7?"));
    // The signature, the encoded credential and its decoded form are looked for in both output
    // streams together.
    for (const char* secret : {"SECRET0SIGNATURE1", "AKIA%2Fkey", "AKIA/key"}) EXPECT_THAT(log, Not(HasSubstr(secret)));
}

TEST(SummaryUpload, StalledServiceEndsInAFailure) {
    FakeServices fake;
    TempDir dir;
    auto path = write_file(dir.path() / "a.wav", "123456789012");
    // The service takes the request and does not answer, so nothing but the client's own limit can
    // end the call.
    fake.behave({{"route", "summary"}, {"stall", true}});
    http::Limits short_limits{std::chrono::seconds(5), std::chrono::seconds(2)};
    auto answer = summary_service::upload_file_to_summarize_api(fake.summary_base(), "t", path, short_limits);
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), HasSubstr("Failed to upload file to summarize API: Timeout was reached"));
}

TEST(SummarizeCommand, AnswersTheRecordOrTheUploadText) {
    FakeServices fake;
    TempDir dir;
    auto path = write_file(dir.path() / "a.wav", "123456789012").string();
    // The members "extra", "n" and "m" are unknown to the record and must be missing from the
    // command's answer.
    fake.behave(
        {{"route", "summary"},
         {"body", R"({"extra":1,"data":{"statusConvert":{"isConverting":true,"trackingKey":"abc","n":[]},"m":{}}})"},
         {"times", 1}});
    // Builds one line of the driver's script: the command name, its arguments as compact JSON and
    // a line break.
    auto call = [&](const std::string& base, const std::string& token, const std::string& file) {
        return "upload_to_summarize_api " +
               to_compact(Json{{"summarizeApiBaseUrl", base}, {"accessToken", token}, {"localFilePath", file}}) + "\n";
    };
    // Four calls, of which only the first sends anything: an empty token is allowed, an empty base
    // URL leaves a relative address, the third file does not exist, and the last call lacks a
    // required argument, which is reported before its unusable URL "x" is looked at.
    std::string script = call(fake.summary_base(), "", path) + call("", "t", path) +
                         call(fake.summary_base(), "t", path + ".none") +
                         R"(upload_to_summarize_api {"summarizeApiBaseUrl":"x","accessToken":"t"})"
                         "\n";
    EXPECT_THAT(run_invoke(script),
                ElementsAre(R"(OK {"data":{"statusConvert":{"isConverting":true,"trackingKey":"abc"}}})",
                            "ERR Failed to upload file to summarize API: invalid URL: relative URL without a base",
                            "ERR File does not exist: " + path + ".none",
                            "ERR invalid argument `localFilePath` for command `upload_to_summarize_api`: missing "
                            "required key"));
    Json sent = fake.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(header(sent[0], "authorization"), "Bearer");  // "Bearer " with nothing after it
}

TEST(UploadTasks, SummaryTaskEmitsExactlyOneEvent) {
    FakeServices fake;
    TempDir dir;
    auto good = write_file(dir.path() / "a.wav", "123456789012");
    auto tiny = write_file(dir.path() / "b.wav", "1");
    fake.behave({{"route", "summary"}, {"status", 401}, {"times", 1}});
    RecordingHandle app;
    start_summary_upload(app, good, fake.summary_base(), "t");
    // Waiting here ties the single 401 to the first upload. Without it the second could arrive
    // first, and "track-2" would no longer be certain to belong to the successful one.
    fake.wait_for(1, "summary");
    start_summary_upload(app, good, fake.summary_base(), "t");
    fake.wait_for(2, "summary");
    // One byte is below the smallest size, so this task fails without a request and still has to
    // emit its event.
    start_summary_upload(app, tiny, fake.summary_base(), "t");
    std::vector<std::string> events = app.finish();
    // The tasks may end in any order, so the events are sorted before the comparison.
    std::sort(events.begin(), events.end());
    EXPECT_THAT(
        events,
        ElementsAre(
            R"(summarize-status {"data":{"statusConvert":{"isConverting":true,"trackingKey":"track-2"}},"status":"SUMMARIZING"})",
            R"(summarize-status {"error":"File too small to be valid: 1 bytes","status":"FAILED"})",
            R"(summarize-status {"error":"Summarize API upload failed: Unauthorized. Your session may have expired. Please log in again.","status":"FAILED"})"));
}

TEST(UploadTasks, StorageTaskOnlyLogs) {
    FakeServices fake;
    TempDir dir;
    auto file = write_file(dir.path() / "a.wav", "123456789012");
    const std::string p = file.string();
    struct Case {
        StorageUploadOrigin origin;
        bool fail;
        // Texts that must appear on standard output; other lines may stand between them.
        std::vector<std::string> out;
        // The whole of standard error, so an empty string means that nothing may be written there.
        std::string err;
    };
    // The origin changes only the wording. Successes are reported on standard output and failures
    // on standard error, except that a failed combined recording also says on standard output
    // where the local file still is.
    const Case cases[] = {
        {StorageUploadOrigin::AudioRecording,
         false,
         {"🚀 Starting background upload for: " + p, "✅ Upload completed successfully for " + p,
          "   Remote file name: stored-"},
         ""},
        {StorageUploadOrigin::AudioRecording,
         true,
         {"🚀 Starting background upload for: " + p},
         "❌ Upload failed for " + p + ": Upload link request failed (500 Internal Server Error): no\n"},
        {StorageUploadOrigin::CombinedRecording,
         false,
         {"✅ Background upload completed successfully", "   Combined file: " + p, "   Remote file name: stored-"},
         ""},
        {StorageUploadOrigin::CombinedRecording,
         true,
         {"   Local file is still available: " + p},
         "❌ Background upload failed for " + p + ": Upload link request failed (500 Internal Server Error): no\n"},
        {StorageUploadOrigin::ScreenRecording,
         false,
         {"🚀 Starting background upload for video: " + p, "✅ Video upload completed successfully for " + p},
         ""},
        {StorageUploadOrigin::ScreenRecording,
         true,
         {},
         "❌ Video upload failed for " + p + ": Upload link request failed (500 Internal Server Error): no\n"},
    };
    for (const auto& c : cases) {
        // Used up by this case's link request, so the next case starts with a service that answers
        // normally.
        if (c.fail) fake.behave({{"route", "upload-link"}, {"status", 500}, {"body", "no"}, {"times", 1}});
        RecordingHandle app;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        start_storage_upload(app, {c.origin, file, fake.storage_base(), "t", "remote.wav"});
        // Storage uploads emit no event, whether they succeed or fail; only the log tells of them.
        EXPECT_TRUE(app.finish().empty());
        std::fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        // The fake continues "stored-" with a number of its own, so such a line is matched by its
        // beginning; the others must end with their line break.
        for (const auto& line : c.out) EXPECT_THAT(out, HasSubstr(line + (line.ends_with("stored-") ? "" : "\n")));
        EXPECT_EQ(err, c.err);
    }
}
