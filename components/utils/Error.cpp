#include "components/utils/Error.h"

#include "components/utils/ReportError.h"

namespace tkw {

Error SystemError(int code) {
    return {code, SystemErrorText(code)};
}

Error CheckFailed(std::string text) {
    return {0, std::move(text)};
}

}  // namespace tkw
