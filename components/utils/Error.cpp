/*
 * Builds Error values from a given error number, from errno, or from a check's own words, and
 * prints one as its text, adding the number only when it is nonzero.
 */
#include "components/utils/Error.h"

#include <cerrno>
#include <ostream>

#include "components/utils/ReportError.h"

namespace tkw {

std::ostream& operator<<(std::ostream& out, const Error& error) {
    out << error.text;
    if (error.code != 0) {
        out << " (error " << error.code << ")";
    }
    return out;
}

Error SystemError(int code) {
    return {code, SystemErrorText(code)};
}

Error SystemFailure(const std::string& what) {
    // errno is copied before SystemErrorText or any string building runs after it.
    const int code = errno;
    return {code, what + ": " + SystemErrorText(code)};
}

Error CheckFailed(std::string text) {
    return {0, std::move(text)};
}

}  // namespace tkw
