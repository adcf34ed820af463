// How the engine reports failure, one way for each kind of call:
//
//   Status     an operation: success, or failure with its reason;
//   Result<T>  a read that can fail: the value, or the reason there is none.
//
// A reason is a short English sentence ("the header area has no room for
// another section header") that pages and the command line show as it is.
// No exception crosses the engine's boundary; these carry the reason instead.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace vorlith {

class [[nodiscard]] Status {
  public:
    // Success.
    Status() = default;
    static Status Ok() { return Status(); }
    static Status Failed(std::string reason) { return Status(std::move(reason)); }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    // Why it failed; empty on success.
    const std::string& message() const { return m_message; }

  private:
    explicit Status(std::string reason) : m_ok(false), m_message(std::move(reason)) {}

    bool m_ok = true;
    std::string m_message;
};

template <typename T> class [[nodiscard]] Result {
  public:
    Result(T value) : m_value(std::move(value)) {}
    // A failure, from a Status that is one. A success passed here without a
    // value still makes a failure, so that no caller takes it for a value.
    Result(Status failure) : m_failure(std::move(failure)) {
        assert(!m_failure.ok());
        if (m_failure.ok()) m_failure = Status::Failed("no value and no reason given");
    }
    static Result Failed(std::string reason) { return Result(Status::Failed(std::move(reason))); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // Why there is no value; empty on success.
    const std::string& message() const { return m_failure.message(); }
    // Success, or the failure with its reason: for passing the failure on.
    Status status() const { return ok() ? Status::Ok() : m_failure; }

    // The value; only on success.
    T& operator*() & {
        assert(ok());
        return *m_value;
    }
    const T& operator*() const& {
        assert(ok());
        return *m_value;
    }
    T&& operator*() && {
        assert(ok());
        return std::move(*m_value);
    }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }

  private:
    std::optional<T> m_value;
    Status m_failure;
};

} // namespace vorlith
