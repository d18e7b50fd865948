// Result<T>: a value or the ErrorText that says, in one sentence for the user,
// why there is none. Every operation of ours returns one; nothing throws across
// a module boundary.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quibel {

// One plain sentence meant for the user, and the file it is about where
// there is one (shown beside the sentence when a start stops).
struct ErrorText {
    std::string text;
    std::string file;

    ErrorText() = default;
    explicit ErrorText(std::string sentence) : text(std::move(sentence)) {}
    ErrorText(std::string sentence, std::string about) : text(std::move(sentence)), file(std::move(about)) {}
    friend bool operator==(const ErrorText&, const ErrorText&) = default;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(ErrorText error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const ErrorText& error() const { assert(!ok()); return std::get<1>(state_); }
    ErrorText&& take_error() { assert(!ok()); return std::get<1>(std::move(state_)); }

private:
    std::variant<T, ErrorText> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(ErrorText error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    const ErrorText& error() const { assert(failed_); return error_; }
    ErrorText&& take_error() { assert(failed_); return std::move(error_); }

private:
    ErrorText error_;
    bool failed_ = false;
};

// Builds the failure "Prefix: lower layer's text" that the conventions ask for.
inline ErrorText wrap_error(std::string_view prefix, const ErrorText& inner) {
    std::string sentence(prefix);
    sentence += ": ";
    sentence += inner.text;
    return ErrorText(std::move(sentence), inner.file);
}

}  // namespace quibel
