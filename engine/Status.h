// The result of an engine operation that can fail for more than one reason:
// success, or failure with a short English reason ("the header area has no
// room for another section header") that pages and the command line show as
// it is. No exception crosses the engine's boundary; this carries the reason
// instead.
#pragma once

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

} // namespace vorlith
