#include <cstdio>
#include <cstring>

#include "app/TarnwickApp.h"
#include "components/utils/FileSizeSignal.h"
#include "components/utils/FileVersionInfo.h"

int main(int argc, char** argv) {
    // Answered before anything else: it needs neither a display nor root.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", tkw::ProgramNameAndVersion().c_str());
        return 0;
    }
    tkw::IgnoreFileSizeSignal();
    tkw::CTarnwickApp app(argc, argv);
    return app.Run();
}
