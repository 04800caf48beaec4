/*
 * Gives tests two local HTTP servers: a node child process steered over a control API, and a raw
 * socket answered on a thread of its own. FakeServices spawns the child, reads the port from its
 * first output line and builds url_ from it, which the control requests then use; its destructor
 * ends and reaps the child. RawHttpService takes a port chosen by the system and serves one
 * connection at a time until its destructor stops the thread. The free functions at the end filter
 * and decode recorded requests.
 */
#include "support/fake_services.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

extern char** environ;

namespace velmora::testing {
namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
    // Any other count than the one handed over would make curl abort the transfer, hence the full
    // product as the return value.
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One control request; the fake answers them at once, apart from /_fake/wait.
Json control(const std::string& url, const std::string* post_body) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    std::string answer;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer);
    // Without a body this is a GET, with one a POST. CURLOPT_POSTFIELDS does not copy, so the
    // caller's string has to live until the transfer is over.
    if (post_body != nullptr) {
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, post_body->c_str());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
    }
    if (CURLcode rc = curl_easy_perform(easy.get()); rc != CURLE_OK)
        throw std::runtime_error(std::string("fake services: ") + curl_easy_strerror(rc));
    // An HTTP error status still counts as CURLE_OK above, so it is checked apart.
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) throw std::runtime_error("fake services answered " + std::to_string(status) + ": " + answer);
    return Json::parse(answer);
}

}  // namespace

FakeServices::FakeServices() {
    int out[2];
    int in[2];
    // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies below lose that
    // flag. If the child inherited in[1], its standard input would not end when the parent closes
    // its side.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    std::string script = std::string(VELMORA_TESTS_DIR) + "/fake-services/server.mjs";
    // The fake stops when its standard input closes, so a test that dies leaves no server behind.
    char* argv[] = {const_cast<char*>("node"), script.data(), const_cast<char*>("--exit-with-stdin"), nullptr};
    int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With out[1] still open here, the fgets below would wait for ever on a child that ended
    // without printing a line.
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    if (rc != 0) {
        close(out[0]);
        close(stdin_);
        throw std::runtime_error("cannot start node for the fake services");
    }
    // The first line is the port.
    std::unique_ptr<FILE, decltype(&fclose)> lines(fdopen(out[0], "r"), &fclose);
    char line[64] = {};
    // atoi answers 0 for text that is no number, so a stray message counts as a failed start.
    if (fgets(line, sizeof line, lines.get()) == nullptr || std::atoi(line) <= 0) {
        // The destructor does not run for a constructor that throws, so the child is stopped and
        // reaped here.
        close(stdin_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the fake services did not report a port");
    }
    url_ = "http://127.0.0.1:" + std::to_string(std::atoi(line));
}

FakeServices::~FakeServices() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

Json FakeServices::requests() const { return control(url_ + "/_fake/requests", nullptr); }

Json FakeServices::wait_for(std::size_t count, std::string_view route) const {
    // The waiting happens inside one request; control sets no time limit of its own, so the bound
    // is sent along.
    std::string url = url_ + "/_fake/wait?timeoutMs=100000&count=" + std::to_string(count);
    if (!route.empty()) url += "&route=" + std::string(route);
    return control(url, nullptr);
}

void FakeServices::behave(const Json& behaviour) const {
    std::string body = to_compact(behaviour);
    control(url_ + "/_fake/behave", &body);
}

void FakeServices::reset() const {
    // The body is what makes this a POST; a null one would send a GET.
    std::string body = "{}";
    control(url_ + "/_fake/reset", &body);
}

RawHttpService::RawHttpService(std::size_t read_bytes, std::string answer)
    : read_bytes_(read_bytes), answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed address asks for port 0, so the system picks a free one; getsockname writes it
    // back into address for url_.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener_ >= 0) close(listener_);
        throw std::runtime_error("cannot open the raw HTTP service's socket");
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    thread_ = std::jthread([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
            pollfd ready{listener_, POLLIN, 0};
            // Waits at most 50 ms at a time, so a stop request is noticed even when no connection
            // comes.
            if (poll(&ready, 1, 50) <= 0) continue;
            int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            serve(connection);
            close(connection);
        }
    });
}

RawHttpService::~RawHttpService() {
    // The thread polls and accepts on listener_, so it has to end before the descriptor is closed.
    thread_.request_stop();
    thread_.join();
    close(listener_);
}

void RawHttpService::serve(int connection) {
    std::string head;
    char buffer[64 * 1024];
    std::size_t head_end = std::string::npos;
    while (head_end == std::string::npos) {
        ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
        head_end = head.find("\r\n\r\n");
    }
    // Header names may come in any case. Cutting at head_end keeps the body out of the search, and
    // the leading line break keeps a longer header name from matching; 17 is the length of the
    // text searched for.
    std::string lower = head.substr(0, head_end);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t length = 0;
    if (std::size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::stoull(lower.substr(at + 17));
    std::size_t wanted = std::min(length, read_bytes_);
    // The last read of the head may have brought body bytes along, after the 4 bytes of the blank
    // line. With 100 bytes read, head_end at 60 and 50 wanted, 36 are here already and 14 are
    // still to be read.
    std::size_t got = std::min(wanted, head.size() - head_end - 4);
    while (got < wanted) {
        ssize_t n = recv(connection, buffer, std::min(sizeof buffer, wanted - got), 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    body_bytes_read_ += got;
    for (std::size_t sent = 0; sent < answer_.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the
        // test process. send may take a part only, hence the loop.
        ssize_t n = send(connection, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

Json requests_of(const Json& requests, std::string_view route) {
    Json out = Json::array();
    for (const auto& r : requests)
        if (r["route"].is_string() && r["route"].get<std::string>() == route) out.push_back(r);
    return out;
}

std::string decoded_body(const Json& request) {
    gsize size = 0;
    // glib allocated the bytes, so g_free releases them; the explicit size below keeps zero bytes
    // in the body.
    std::unique_ptr<guchar, decltype(&g_free)> bytes(
        g_base64_decode(request["bodyBase64"].get<std::string>().c_str(), &size), &g_free);
    return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

}  // namespace velmora::testing
