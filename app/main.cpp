#include "app/TarnwickApp.h"
#include "components/utils/FileSizeSignal.h"

int main(int argc, char** argv) {
    tkw::IgnoreFileSizeSignal();
    tkw::CTarnwickApp app(argc, argv);
    return app.Run();
}
