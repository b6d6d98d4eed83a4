#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

// Why an operation failed, in words for the user.
struct Error {
    std::string reason;
};

// A value, or what prevented it: the one shape every engine call that can fail returns, so a
// caller never has to learn a second convention. The error is an Error unless a caller needs
// more than words (how a refusal is to be shown, for example). Tested like a pointer:
// `if (!result) return result.error();`. Expected<void> carries no value, only success or the
// error.
template <typename T, typename E = Error>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}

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
    const E& error() const { return std::get<1>(state_); }
    const std::string& reason() const { return error().reason; }

private:
    std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    Expected(E error) : error_(std::move(error)) {}

    bool hasValue() const { return !error_; }
    explicit operator bool() const { return hasValue(); }

    // Only when !hasValue().
    const E& error() const { return *error_; }
    const std::string& reason() const { return error_->reason; }

private:
    std::optional<E> error_;
};
