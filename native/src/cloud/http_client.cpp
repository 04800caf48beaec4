/*
 * Sends JSON, files and multipart forms over one reusable curl handle and turns each transfer into
 * either a status with its body or a failure text. A request checks its URL and any bearer token,
 * resets and configures the handle, adds its own body options, then blocks in curl while callbacks
 * read files, gather the answer and watch the time. The callbacks cannot return a reason through
 * curl, so they leave it in small structs on the caller's stack or in the form, and the last step
 * reads it from there. Failure texts from a broken transfer are stripped of the URL's secrets.
 */
#include "cloud/http_client.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/glib_ptr.hpp"
#include "platform/text.hpp"

namespace velmora::http {
namespace {

// curl's global setup has to be complete before the first handle is made. call_once makes a second
// thread wait until the first has finished, so clients may be created in parallel.
void initialise_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One body's read position in a file; several bodies may read the same file at once.
struct FileReader {
    // Borrowed, not owned: the FileSource must stay open and at the same address until the last
    // transfer that uses this reader is over.
    const FileSource* file;
    std::uint64_t offset = 0;
    std::optional<std::string> failure;
};

// curl calls this for the next piece of an upload. Returning 0 means the end of the body, so real
// errors must return the abort code and leave their reason in the reader.
size_t read_file(char* buffer, size_t size, size_t count, void* arg) {
    auto& reader = *static_cast<FileReader*>(arg);
    std::uint64_t left = reader.file->size() - reader.offset;
    // Never reads past the size taken at opening, even if the file has grown, so the body matches
    // the announced length. With size 100, offset 90 and a 64-byte buffer, 10 bytes are wanted.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left));
    if (want == 0) return 0;
    for (;;) {
        // pread takes the position as an argument and leaves the descriptor's own untouched, which
        // is what lets several readers share one descriptor.
        ssize_t n = pread(reader.file->fd(), buffer, want, static_cast<off_t>(reader.offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reader.failure = "reading the file failed: " + os_error_text(errno);
            return CURL_READFUNC_ABORT;
        }
        // Bytes are still owed here, so an end of file means the file shrank. Returning 0 instead
        // would look to curl like a normal end.
        if (n == 0) {
            reader.failure = "the file became shorter while it was being sent";
            return CURL_READFUNC_ABORT;
        }
        reader.offset += static_cast<std::uint64_t>(n);
        return static_cast<size_t>(n);
    }
}

// Lets the client send a body again (after a redirect that keeps the method).
int seek_file(void* arg, curl_off_t offset, int origin) {
    auto& reader = *static_cast<FileReader*>(arg);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > reader.file->size())
        return CURL_SEEKFUNC_FAIL;
    // Only the number changes, as the next pread uses it directly. An offset equal to the size is
    // accepted and makes the next read report the end.
    reader.offset = static_cast<std::uint64_t>(offset);
    reader.failure.reset();
    return CURL_SEEKFUNC_OK;
}

// The answer's body, up to its limit.
struct BodySink {
    std::string bytes;
    std::size_t limit;
    bool too_large = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* arg) {
    auto& sink = *static_cast<BodySink*>(arg);
    // The stored size never exceeds the limit, so the subtraction cannot wrap. With a limit of 100
    // and 90 bytes held, a chunk of 10 fits and one of 11 ends the transfer.
    if (size * count > sink.limit - sink.bytes.size()) {
        sink.too_large = true;
        return 0;  // ends the transfer
    }
    // An exception must not unwind through curl's C frames, so a failed allocation is turned into
    // the same stop as an oversized answer.
    try {
        sink.bytes.append(data, size * count);
    } catch (const std::exception&) {
        sink.too_large = true;
        return 0;
    }
    return size * count;
}

// Watches a transfer for its owner's cancel and for an answer that takes too long.
struct Watch {
    std::stop_token cancel;
    std::chrono::seconds answer_timeout;
    std::optional<std::chrono::steady_clock::time_point> sent;
    std::optional<std::string> failure;
};

// curl calls this regularly during a transfer, and a non-zero return aborts it. Cancelling
// therefore takes effect at the next call, not at once.
int watch_transfer(void* arg, curl_off_t, curl_off_t received, curl_off_t to_send, curl_off_t sent) {
    auto& watch = *static_cast<Watch*>(arg);
    if (watch.cancel.stop_requested()) {
        watch.failure = "the request was cancelled";
        return 1;
    }
    auto now = std::chrono::steady_clock::now();
    // The clock starts once, at the first received byte or when the whole body is out, whichever
    // is seen first. A long upload thus does not use up the answer's time, and a redirect does not
    // restart the clock.
    if (!watch.sent && (received > 0 || (to_send > 0 && sent >= to_send))) watch.sent = now;
    if (watch.sent && now - *watch.sent > watch.answer_timeout) {
        watch.failure = "no complete answer within " + std::to_string(watch.answer_timeout.count()) +
                        " seconds of sending the request";
        return 1;
    }
    return 0;
}

// Owns the header lines. curl keeps only the pointer to the list, so this object must outlive the
// transfer.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// Only absolute http and https URLs are sent.
Result<void> check_url(const std::string& url) {
    if (url.find("://") == std::string::npos) return Failure{"invalid URL: relative URL without a base"};
    // The parsed URL is used for checking only; the request itself is given the original string.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
        return Failure{std::string("invalid URL: ") + curl_url_strerror(rc)};
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return Failure{"invalid URL: no scheme"};
    // Copied before curl_free, because the scheme string belongs to curl's allocator.
    std::string lower = scheme;
    curl_free(scheme);
    if (lower != "http" && lower != "https")
        return Failure{"unsupported URL scheme \"" + lower + "\" (only http and https)"};
    return {};
}

// A header line cannot carry these; refused before anything is sent.
Result<void> check_token(std::string_view token) {
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // end before it.
    if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return Failure{"the access token holds a line break or a NUL character, which a header cannot carry"};
    return {};
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    // An empty search text matches at every position, so the loop would not end.
    if (what.empty()) return;
    // The search resumes behind the inserted text, so a replacement is not searched again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

constexpr std::size_t kExcerptBytes = 1024;
// Parameter values shorter than this (an expiry, a flag) are no secret worth hiding.
constexpr std::size_t kSecretValueBytes = 8;

}  // namespace

FileSource::FileSource(FileSource&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

FileSource& FileSource::operator=(FileSource&& other) noexcept {
    // Without this test, assigning an object to itself would close its own descriptor and then
    // lose it.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

Result<FileSource> FileSource::open(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO; the type check below then
    // refuses it. O_CLOEXEC keeps the descriptor out of programs started later.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Failure{os_error_text(errno)};
    // Takes ownership before the checks, so each early return below closes the descriptor.
    FileSource file(fd, 0);
    struct stat info {};
    if (fstat(fd, &info) != 0) return Failure{os_error_text(errno)};
    if (S_ISDIR(info.st_mode)) return Failure{os_error_text(EISDIR)};
    if (!S_ISREG(info.st_mode)) return Failure{"not a regular file"};
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

struct Form::Impl {
    curl_mime* mime;
    std::deque<FileReader> readers;  // stable addresses: the parts point at them
    // The destructor body runs before the members are destroyed, so the mime goes first, while the
    // readers its parts point at still exist.
    ~Impl() { curl_mime_free(mime); }
};

Form::Form(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Form::~Form() = default;
Form::Form(Form&&) noexcept = default;
Form& Form::operator=(Form&&) noexcept = default;

// The part keeps a pointer to the file through its reader, so the FileSource must neither be moved
// nor destroyed before the form has been sent.
Result<void> Form::add_file_part(std::string_view name, std::string_view file_name, std::string_view mime_type,
                                 const FileSource& file) {
    curl_mimepart* part = curl_mime_addpart(impl_->mime);
    if (part == nullptr) return Failure{std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY))};
    FileReader& reader = impl_->readers.emplace_back(FileReader{&file});
    // The views need not end in a NUL, hence the temporary strings; curl copies them.
    CURLcode rc = curl_mime_name(part, std::string(name).c_str());
    if (rc == CURLE_OK) rc = curl_mime_filename(part, std::string(file_name).c_str());
    if (rc == CURLE_OK)
        rc = curl_mime_data_cb(part, static_cast<curl_off_t>(file.size()), read_file, seek_file, nullptr, &reader);
    if (rc != CURLE_OK) return Failure{std::string(curl_easy_strerror(rc))};
    if (CURLcode type_rc = curl_mime_type(part, std::string(mime_type).c_str()); type_rc != CURLE_OK)
        return Failure{std::string(curl_easy_strerror(type_rc))};
    return {};
}

struct Client::Impl {
    CURL* easy = nullptr;
    Limits limits;
    char error[CURL_ERROR_SIZE] = {};

    ~Impl() { curl_easy_cleanup(easy); }

    // Settings shared by every request; each request starts from a clean handle that keeps
    // its open connections.
    void prepare(const std::string& url, HeaderList& headers, BodySink& body, Watch& watch) {
        // Drops the pointers to the previous request's stack objects. Options for one kind of body
        // must be set after this call, or the reset would erase them.
        curl_easy_reset(easy);
        error[0] = '\0';
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // Keeps curl from using signals for its timeouts, which would not suit a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.min_bytes_per_second);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count()));
        // curl calls the progress function only when this is 0; without it neither cancelling nor
        // the answer timeout would work.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, watch_transfer);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &watch);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        // A header name with nothing after the colon removes the header curl would add itself, so
        // no upload waits for a "100 Continue".
        headers.add("Expect:");  // the body follows the headers at once
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    }

    // Runs the prepared request. A file upload passes its reader, a form passes its readers and
    // JSON passes neither, so that a read error can be found afterwards.
    Result<Response> perform(const std::string& url, BodySink& body, Watch& watch, const FileReader* reader,
                             const std::deque<FileReader>* readers) {
        CURLcode rc = curl_easy_perform(easy);
        long status = 0;
        // Stays 0 when no answer arrived, which the refusal case below relies on.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        const bool success = Response{status}.success();
        // A success is believed only for a request whose whole body went out: a service that
        // answered early may not have taken it all.
        curl_off_t stated = -1;
        curl_off_t sent = 0;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &stated);
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        // With 5000 bytes stated and 1200 sent, a 200 becomes a failure, while a 413 is still
        // returned as the answer. An unknown length stays -1 and is not checked.
        if (rc == CURLE_OK && success && stated > 0 && sent < stated)
            return Failure{"the service answered before the whole request was sent (" + std::to_string(sent) + " of " +
                           std::to_string(stated) + " bytes)"};
        if (rc != CURLE_OK) {
            // For a stop made by a callback curl has only a generic error, so the recorded reasons
            // come first: the watch, then the body limit, then the file readers.
            std::optional<std::string> failure = watch.failure;
            if (!failure && body.too_large)
                failure = "the answer is longer than " + std::to_string(body.limit) + " bytes";
            if (reader != nullptr && !failure) failure = reader->failure;
            if (readers != nullptr)
                for (const auto& r : *readers)
                    if (!failure && r.failure) failure = r.failure;
            // A refusal whose body breaks off after its status: the body counts as empty. A success
            // counts only with its whole answer, so a broken one fails the request.
            if (!failure && status != 0 && !success && (rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR))
                return Response{status, ""};
            std::string text = failure ? *failure : std::string(curl_easy_strerror(rc));
            if (!failure && error[0] != '\0' && text != error) text += std::string(": ") + error;
            // The URL may be a credential (a signed link): keep it and its query out of the text.
            return Failure{without_url_secrets(std::move(text), url)};
        }
        return Response{status, lossy_utf8(body.bytes)};
    }

    // Each request gets a fresh sink and watch, so no bytes, start time or failure carry over from
    // the one before.
    BodySink new_sink() const { return BodySink{{}, limits.max_answer_bytes}; }
    Watch new_watch() const { return Watch{limits.cancel, limits.answer_timeout}; }
};

Client::Client(Limits limits) : impl_(std::make_unique<Impl>()) {
    initialise_curl();
    impl_->easy = curl_easy_init();
    impl_->limits = limits;
}

Client::~Client() = default;

Result<Response> Client::post_json(const std::string& url, std::string_view bearer_token, const std::string& json) {
    if (auto checked = check_url(url); !checked) return Failure{checked.error()};
    if (auto checked = check_token(bearer_token); !checked) return Failure{checked.error()};
    HeaderList headers;
    headers.add("Authorization: Bearer " + std::string(bearer_token));
    headers.add("Content-Type: application/json");
    BodySink body = impl_->new_sink();
    Watch watch = impl_->new_watch();
    impl_->prepare(url, headers, body, watch);
    // curl does not copy the body; the string stays valid because the transfer finishes before
    // this method returns. The explicit size below means its length is not searched for with a
    // NUL.
    curl_easy_setopt(impl_->easy, CURLOPT_POSTFIELDS, json.data());
    curl_easy_setopt(impl_->easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
    return impl_->perform(url, body, watch, nullptr, nullptr);
}

Result<Response> Client::put_secret_url(const std::string& url, const FileSource& file, std::string_view content_type) {
    if (auto checked = check_url(url); !checked) return Failure{checked.error()};
    HeaderList headers;
    headers.add("Content-Type: " + std::string(content_type));
    BodySink body = impl_->new_sink();
    Watch watch = impl_->new_watch();
    // Lives on the stack, which is enough because perform returns only after curl has stopped
    // reading.
    FileReader reader{&file};
    impl_->prepare(url, headers, body, watch);
    // Makes the request a PUT whose body comes from the read callback; the size set next gives the
    // exact Content-Length.
    curl_easy_setopt(impl_->easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(impl_->easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file.size()));
    curl_easy_setopt(impl_->easy, CURLOPT_READFUNCTION, read_file);
    curl_easy_setopt(impl_->easy, CURLOPT_READDATA, &reader);
    curl_easy_setopt(impl_->easy, CURLOPT_SEEKFUNCTION, seek_file);
    curl_easy_setopt(impl_->easy, CURLOPT_SEEKDATA, &reader);
    return impl_->perform(url, body, watch, &reader, nullptr);
}

Form Client::new_form() {
    auto impl = std::make_unique<Form::Impl>();
    // The mime is tied to this client's handle, so a form is to be posted by the client that made
    // it.
    impl->mime = curl_mime_init(impl_->easy);
    return Form(std::move(impl));
}

Result<Response> Client::post_form(const std::string& url, std::string_view bearer_token, Form& form) {
    if (auto checked = check_url(url); !checked) return Failure{checked.error()};
    if (auto checked = check_token(bearer_token); !checked) return Failure{checked.error()};
    HeaderList headers;
    headers.add("Authorization: Bearer " + std::string(bearer_token));
    BodySink body = impl_->new_sink();
    Watch watch = impl_->new_watch();
    impl_->prepare(url, headers, body, watch);
    // Sets the method to POST and lets curl write the multipart Content-Type with its boundary,
    // which is why no such header is added above.
    curl_easy_setopt(impl_->easy, CURLOPT_MIMEPOST, form.impl_->mime);
    return impl_->perform(url, body, watch, nullptr, &form.impl_->readers);
}

std::string join_url(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + std::string(path);
}

std::string body_excerpt(std::string_view body) {
    if (body.size() <= kExcerptBytes) return std::string(body);
    // The body is longer than this, so body[end] is a valid index. If a three-byte character fills
    // bytes 1023 to 1025, the cut moves back from 1024 to 1023 and leaves it out whole.
    std::size_t end = kExcerptBytes;
    while (end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80) --end;  // whole characters
    return std::string(body.substr(0, end)) + "… (" + std::to_string(body.size()) + " bytes in all)";
}

std::string without_url_secrets(std::string text, std::string_view url) {
    // Goes from the longest match to the shortest: replacing a value first would change the text
    // so that the full URL no longer matched.
    replace_all(text, url, "<url>");
    std::size_t start = url.find('?');
    if (start == std::string_view::npos) return text;
    std::string_view query = url.substr(start + 1);
    query = query.substr(0, query.find('#'));
    if (query.empty()) return text;
    replace_all(text, query, "<query>");
    while (!query.empty()) {
        std::string_view pair = query.substr(0, query.find('&'));
        // Also removes the "&" behind the pair. For "a=1&b=2" the first step removes 4 bytes; at
        // the last pair the minimum is 3, as no "&" follows.
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
        // Splits at the first "=", so padding at the end of a value such as "abcdefgh==" stays
        // part of it.
        std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        std::string value(pair.substr(equals + 1));
        if (value.size() < kSecretValueBytes) continue;
        replace_all(text, value, "<redacted>");
        // The value as written has been replaced by now. A "+" can stand for a space in a query,
        // and the unescaping below handles only percent sequences.
        std::replace(value.begin(), value.end(), '+', ' ');
        GCharPtr decoded(g_uri_unescape_string(value.c_str(), nullptr));
        // The result is null for a malformed escape such as "%zz"; then only the written form is
        // replaced.
        if (decoded) replace_all(text, decoded.get(), "<redacted>");
    }
    return text;
}

std::string status_text(long status) {
    static const std::pair<long, const char*> phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    // Kept when no entry matches, so 306 gives "306 <unknown status code>".
    const char* phrase = "<unknown status code>";
    for (const auto& [code, text] : phrases)
        if (code == status) phrase = text;
    return std::to_string(status) + " " + phrase;
}

}  // namespace velmora::http
