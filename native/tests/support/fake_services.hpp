#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

#include "platform/json.hpp"

namespace velmora::testing {

// The fake sign-in, storage and summary services (tests/fake-services/server.mjs), started for
// one test and stopped with the object. Its control API is described at the top of that file.
class FakeServices {
public:
    FakeServices();
    ~FakeServices();
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    // "http://127.0.0.1:<port>"
    const std::string& url() const { return url_; }
    std::string storage_base() const { return url_ + "/storage-api/api/v1"; }
    std::string summary_base() const { return url_ + "/summary-api/api/v1"; }

    // Every request received so far, oldest first.
    Json requests() const;
    // The requests once `count` of them (of `route`, when given) have arrived.
    Json wait_for(std::size_t count, std::string_view route = {}) const;
    // Queues a behaviour for a route: {"route":..., "status":..., "body":..., "stall":true, ...}.
    void behave(const Json& behaviour) const;
    void reset() const;

private:
    pid_t pid_ = -1;
    int stdin_ = -1;  // the fake's standard input; closing it stops the fake
    std::string url_;
};

// An HTTP service on a raw socket, for answers that no proper server sends. Each request it takes:
// its head is read, then up to `read_bytes` of its body, then `answer` is written as it stands
// (nothing, a status line with a body shorter than its Content-Length, ...) and the connection
// closes, unread body bytes and all.
class RawHttpService {
public:
    static constexpr std::size_t kWholeBody = std::numeric_limits<std::size_t>::max();

    RawHttpService(std::size_t read_bytes, std::string answer);
    ~RawHttpService();
    RawHttpService(const RawHttpService&) = delete;
    RawHttpService& operator=(const RawHttpService&) = delete;

    // "http://127.0.0.1:<port>"
    const std::string& url() const { return url_; }
    // The body bytes read so far, over every request.
    std::size_t body_bytes_read() const { return body_bytes_read_; }

private:
    void serve(int connection);

    int listener_ = -1;
    std::size_t read_bytes_;
    std::string answer_;
    std::string url_;
    std::atomic<std::size_t> body_bytes_read_{0};
    std::jthread thread_;
};

// The requests of one route, oldest first.
Json requests_of(const Json& requests, std::string_view route);

// The body of a recorded request, decoded.
std::string decoded_body(const Json& request);

}  // namespace velmora::testing
