// tarnwick-cli: Tarnwick's backups for scripts, servers and terminals.
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "components/utils/FileSizeSignal.h"
#include "shell/settings/QtProfileStore.h"

int main(int argc, char** argv) {
    tkw::IgnoreFileSizeSignal();
    tkw::CQtProfileStore store;
    tkw::SetProfileStore(&store);
    // Only the arguments after the program name reach Run, and its result becomes the exit status.
    const int code = tkw::cli::Run(std::vector<std::string>(argv + 1, argv + argc));
    // The registration is cleared before `store` is destroyed at the end of main, so the
    // registered pointer never outlives it.
    tkw::SetProfileStore(nullptr);
    return code;
}
