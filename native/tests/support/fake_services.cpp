#include "support/fake_services.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

extern char** environ;

namespace velmora::testing {
namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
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
    if (post_body != nullptr) {
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, post_body->c_str());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
    }
    if (CURLcode rc = curl_easy_perform(easy.get()); rc != CURLE_OK)
        throw std::runtime_error(std::string("fake services: ") + curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) throw std::runtime_error("fake services answered " + std::to_string(status) + ": " + answer);
    return Json::parse(answer);
}

}  // namespace

FakeServices::FakeServices() {
    int out[2];
    int in[2];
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
    if (fgets(line, sizeof line, lines.get()) == nullptr || std::atoi(line) <= 0) {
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
    std::string url = url_ + "/_fake/wait?timeoutMs=100000&count=" + std::to_string(count);
    if (!route.empty()) url += "&route=" + std::string(route);
    return control(url, nullptr);
}

void FakeServices::behave(const Json& behaviour) const {
    std::string body = to_compact(behaviour);
    control(url_ + "/_fake/behave", &body);
}

void FakeServices::reset() const {
    std::string body = "{}";
    control(url_ + "/_fake/reset", &body);
}

Json requests_of(const Json& requests, std::string_view route) {
    Json out = Json::array();
    for (const auto& r : requests)
        if (r["route"].is_string() && r["route"].get<std::string>() == route) out.push_back(r);
    return out;
}

std::string decoded_body(const Json& request) {
    gsize size = 0;
    std::unique_ptr<guchar, decltype(&g_free)> bytes(
        g_base64_decode(request["bodyBase64"].get<std::string>().c_str(), &size), &g_free);
    return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

}  // namespace velmora::testing
