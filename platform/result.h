// The one error vocabulary of the programs: an operation returns a value or
// the system error that stopped it (errno and the call that failed). Callers
// decide whether to go on; nothing is thrown.
#pragma once

#include <cerrno>
#include <concepts>
#include <string>
#include <utility>
#include <variant>

namespace tarnbrook {

struct SystemError {
    int code = 0;           // errno value
    const char* call = "";  // the system call or step that failed, e.g. "open"
    // "open: No such file or directory"
    std::string Text() const;
    // The same literal may sit at different addresses in different objects,
    // so the call is compared by its text.
    bool operator==(const SystemError& other) const;
};

// The error of the system call that just failed (errno as it stands).
inline SystemError LastError(const char* call) {
    return SystemError{errno, call};
}

template <typename T>
class Result;

// A value a Result<T> can be compared with: neither an error nor a Result.
template <typename U, typename T>
concept PlainValueComparableWith = !std::same_as<U, SystemError> && !std::same_as<U, Result<T>> &&
                                   requires(const T& t, const U& u) {
    { t == u } -> std::convertible_to<bool>;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(SystemError error) : state_(std::in_place_index<1>, error) {}

    bool HasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return HasValue(); }

    T& Value() & { return std::get<0>(state_); }
    const T& Value() const& { return std::get<0>(state_); }
    T&& Value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }
    T&& operator*() && { return std::move(*this).Value(); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    // The value, or fallback on an error.
    T ValueOr(T fallback) const& { return HasValue() ? Value() : std::move(fallback); }
    T ValueOr(T fallback) && { return HasValue() ? std::move(*this).Value() : std::move(fallback); }

    const SystemError& Error() const { return std::get<1>(state_); }

    // As for std::expected: equal to a value only when holding an equal one,
    // to an error only when holding that error.
    template <PlainValueComparableWith<T> U>
    friend bool operator==(const Result& result, const U& value) {
        return result.HasValue() && result.Value() == value;
    }
    friend bool operator==(const Result& result, const SystemError& error) {
        return !result.HasValue() && result.Error() == error;
    }
    friend bool operator==(const Result& a, const Result& b) { return a.state_ == b.state_; }

  private:
    std::variant<T, SystemError> state_;
};

// A step that gives no value: success, or the error.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(SystemError error) : error_(error), failed_(true) {}

    bool HasValue() const { return !failed_; }
    explicit operator bool() const { return HasValue(); }
    const SystemError& Error() const { return error_; }

    friend bool operator==(const Result& result, const SystemError& error) {
        return !result.HasValue() && result.Error() == error;
    }
    friend bool operator==(const Result& a, const Result& b) {
        return a.failed_ == b.failed_ && (!a.failed_ || a.error_ == b.error_);
    }

  private:
    SystemError error_;
    bool failed_ = false;
};

}  // namespace tarnbrook
