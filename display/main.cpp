// The program's entry: the main window alone, then the message loop. The
// main window creates the other windows once it is shown.
#include "core/konstatyapremenne.h"
#include "display/hlavneOkno.h"
#include "platform/application.h"

int main(int argc, char** argv) {
    PrepareApplication();
    platform::TApplication app(argc, argv);
    Thlokno* main = StartApplication();
    main->show();
    const int rc = app.exec();
    DestroyWindows();
    kp::Release();
    return rc;
}
