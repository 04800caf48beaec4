#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

// The HTTP client of the uploads: one client per call, http and https only, bodies streamed from
// disk with an exact Content-Length. Failures are descriptions of why no answer arrived.
namespace velmora::http {

// What bounds one request, so that no service can hold a thread or fill memory.
struct Limits {
    std::chrono::seconds connect_timeout{30};
    // The request fails when fewer than `min_bytes_per_second` move for this long: a service that
    // stops answering, or drips its answer, is given up.
    std::chrono::seconds stall_timeout{60};
    long min_bytes_per_second = 1024;
    // Once the request's body is sent, the whole answer must arrive within this time.
    std::chrono::seconds answer_timeout{300};
    // The answer's body is read up to this size (far above any real answer); a longer one fails.
    std::size_t max_answer_bytes = 8 * 1024 * 1024;
    // Ends the request early when its owner asks.
    std::stop_token cancel;
};

// A regular file opened for sending. Its size is fixed when it is opened; the bytes are read
// while they are sent, never held whole in memory.
class FileSource {
public:
    // Opens without blocking on a FIFO or a device; anything but a regular file is refused.
    // Failure: the operating system's description.
    static Result<FileSource> open(const std::filesystem::path& path);

    std::uint64_t size() const { return size_; }
    int fd() const { return fd_; }

    FileSource(FileSource&& other) noexcept;
    FileSource& operator=(FileSource&& other) noexcept;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource();

private:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::uint64_t size_;
};

// A status and the answer's body as text (invalid UTF-8 replaced by U+FFFD). A success status comes
// only with the request's whole body sent and the whole answer received; anything less fails the
// request. A refusal whose body the service cut short has an empty body.
struct Response {
    long status = 0;
    std::string body;

    bool success() const { return status >= 200 && status <= 299; }
};

class Client;

// A multipart/form-data body whose parts each carry a whole file.
class Form {
public:
    ~Form();
    Form(Form&&) noexcept;
    Form& operator=(Form&&) noexcept;

    // Adds a part with the file as its content. Failure: the client's description when it
    // refuses the MIME type.
    [[nodiscard]] Result<void> add_file_part(std::string_view name, std::string_view file_name,
                                             std::string_view mime_type, const FileSource& file);

private:
    friend class Client;
    struct Impl;
    explicit Form(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// One HTTP client. Follows up to 10 redirects, over http and https only; the Authorization header
// is never carried to another host, port or scheme.
class Client {
public:
    explicit Client(Limits limits = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // POST of a JSON body with "Authorization: Bearer <token>".
    Result<Response> post_json(const std::string& url, std::string_view bearer_token, const std::string& json);

    // PUT of the file's bytes with the given content type and no Authorization. The URL is a
    // credential: it never appears in a failure's description.
    Result<Response> put_secret_url(const std::string& url, const FileSource& file, std::string_view content_type);

    Form new_form();
    // POST of the form with "Authorization: Bearer <token>".
    Result<Response> post_form(const std::string& url, std::string_view bearer_token, Form& form);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The base with every trailing "/" removed, followed by `path`.
std::string join_url(std::string_view base, std::string_view path);

// "404 Not Found": the code and its registered reason phrase, or "<unknown status code>".
std::string status_text(long status);

// An answer's body as quoted in an error text or a log line: at most the first 1024 bytes.
std::string body_excerpt(std::string_view body);

// The text with a secret URL kept out: the URL, its query and each longer parameter value (as
// written and decoded) are replaced.
std::string without_url_secrets(std::string text, std::string_view url);

}  // namespace velmora::http
