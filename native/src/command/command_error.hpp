#pragma once
#include <stdexcept>
#include <string>

namespace velmora {

// A command failure whose text reaches the page unchanged.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace velmora
