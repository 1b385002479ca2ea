// The one error type of everything that touches files, options and
// parsing: what failed, the path or option it concerns, and the system's
// reason. Expected<T> carries either a value or an Error. Messages for the
// user are made from an Error in one place per front end (message()).
#pragma once

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace pellanor {

struct Error {
    std::string what;    // what failed, for the user: "cannot write the export file"
    std::string subject; // the path or option it concerns; may be empty
    std::string reason;  // the system's reason (strerror of errno) or a detail; may be empty
    int code = 0;        // errno of the failure, 0 when none

    // An error from a failed system call: its errno and strerror.
    static Error from_errno(std::string what, std::string subject, int errno_value) {
        return Error{std::move(what), std::move(subject),
                     errno_value != 0 ? std::string(std::strerror(errno_value)) : std::string(), errno_value};
    }

    // "what: subject: reason", leaving out the empty parts; "subject: what"
    // forms are built by the front ends from the fields.
    std::string message() const {
        std::string text = what;
        if (!subject.empty()) text += (text.empty() ? "" : ": ") + subject;
        if (!reason.empty()) text += (text.empty() ? "" : ": ") + reason;
        return text;
    }
};

// A value or the Error that kept it from being made. Expected<void> is
// success or an Error.
template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

}  // namespace pellanor
