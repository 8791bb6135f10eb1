/*
 * Installs SIG_IGN for SIGXFSZ through sigaction, with zero flags and an empty signal mask.
 */
#include "components/utils/FileSizeSignal.h"

#include <csignal>

namespace tkw {

void IgnoreFileSizeSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace tkw
