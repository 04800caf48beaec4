#pragma once
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/result.hpp"

namespace velmora {

// A command failure whose text reaches the page unchanged.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

// The value of a domain operation; its failure becomes a command failure with the same text.
template <class T>
T checked(Result<T> result) {
    if (!result) throw CommandError(result.error());
    return std::move(*result);
}
inline void checked(const Result<void>& result) {
    if (!result) throw CommandError(result.error());
}

// Runs a domain operation; a failure of the module's own error types becomes a command failure
// with the same text.
template <class Error, class... More, class Operation>
auto page_errors(Operation&& operation) {
    try {
        if constexpr (sizeof...(More) == 0)
            return operation();
        else
            return page_errors<More...>(operation);
    } catch (const Error& e) {
        throw CommandError(e.what());
    }
}

}  // namespace velmora
