#pragma once
#include <sys/types.h>
#include <string>
#include <string_view>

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

// The requests of one route, oldest first.
Json requests_of(const Json& requests, std::string_view route);

// The body of a recorded request, decoded.
std::string decoded_body(const Json& request);

}  // namespace velmora::testing
