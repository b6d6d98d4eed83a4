#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

// Why an operation failed, in words for the user. The one shape every engine call that can fail
// returns (through Expected), so a caller never has to learn a second convention.
struct Error {
    std::string reason;
};

// A value, or the Error that prevented it. Tested like a pointer: `if (!result) return
// result.error();`. Expected<void> carries no value, only success or the error.
template <typename T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    // Only when hasValue().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only when !hasValue().
    const Error& error() const { return std::get<1>(state_); }
    const std::string& reason() const { return error().reason; }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Error error) : error_(std::move(error)) {}

    bool hasValue() const { return !error_; }
    explicit operator bool() const { return hasValue(); }

    // Only when !hasValue().
    const Error& error() const { return *error_; }
    const std::string& reason() const { return error_->reason; }

private:
    std::optional<Error> error_;
};
