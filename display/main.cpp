// The program's entry: the command line first (--help and --version need no
// display), then the main window alone and the message loop. The main window
// creates the other windows once it is shown.
#include <QGuiApplication>

#include "cli/cli.h"
#include "core/konstatyapremenne.h"
#include "display/hlavneOkno.h"
#include "platform/application.h"

int main(int argc, char** argv) {
    const int cliExit = cli::HandleCommandLine(argc, argv);
    if (cliExit >= 0) return cliExit;

    // Ties the windows to the installed desktop entry (its icon and name in
    // task bars that go by the entry rather than the window class).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.fernwick.Orvex"));
    PrepareApplication();
    platform::TApplication app(argc, argv);
    Thlokno* main = StartApplication();
    main->show();
    const int rc = app.exec();
    DestroyWindows();
    kp::Release();
    return rc;
}
