#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velmora {

// The one-line English text of an operation's failure.
struct Failure {
    std::string text;
};

// The value of an operation, or the text of its failure.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(state_).text; }

private:
    std::variant<T, Failure> state_;
};

// Nothing, or the text of a failure: for operations that only answer whether they worked.
// `return {};` is success. Not [[nodiscard]] as a type: some operations (an event sent to the page)
// may be left unchecked; those whose answer matters say so themselves.
template <>
class Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_.has_value(); }
    explicit operator bool() const { return ok(); }

    const std::string& error() const { return failure_->text; }

private:
    std::optional<Failure> failure_;
};

}  // namespace velmora
