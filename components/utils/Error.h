#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <variant>

namespace tkw {

// Why something could not be done: the system's error number where a system call failed (0 for a
// check of the program's own), and the words the item's line ends with. Made where the failure is
// seen and carried unchanged to the line, the run's failures and the caption's count.
struct Error {
    int code = 0;
    std::string text;

    Error() = default;
    Error(int errorCode, std::string words) : code(errorCode), text(std::move(words)) {}
    // A check of the program's own that failed, in words: no system error number.
    Error(std::string words) : text(std::move(words)) {}
    Error(const char* words) : text(words) {}

    bool operator==(const Error&) const = default;
    // Whether anything went wrong.
    bool Failed() const { return code != 0 || !text.empty(); }
};

// "text (error N)", or the text alone for a check: for test messages and diagnostics.
std::ostream& operator<<(std::ostream& out, const Error& error);

// The system's words for an error number, e.g. "Permission denied".
Error SystemError(int code);
// A failed system call, said as "<what>: <the system's words for errno>", with errno kept; call it
// at once, before anything else can change errno.
Error SystemFailure(const std::string& what);
// A check of the program's own that failed, e.g. "checksum mismatch".
Error CheckFailed(std::string text);

// A value, or the reason there is none.
template <class T>
class Expected {
public:
    Expected(T value) : m_state(std::move(value)) {}
    Expected(Error error) : m_state(std::move(error)) {}

    bool HasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return HasValue(); }
    T& operator*() { return std::get<0>(m_state); }
    const T& operator*() const { return std::get<0>(m_state); }
    T* operator->() { return &std::get<0>(m_state); }
    const T* operator->() const { return &std::get<0>(m_state); }
    const Error& GetError() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

}  // namespace tkw
