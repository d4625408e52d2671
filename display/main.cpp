// The program's entry: the command line first (--help and --version need no
// display), then the main window alone and the message loop. The main window
// creates the other windows once it is shown.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThreadPool>

#include "app/appstate.h"
#include "cli/cli.h"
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
    // X11 desktops match a window to its desktop entry by the class in
    // WM_CLASS, which Qt's xcb plugin takes from the application name once,
    // when the first window is made: a name with a leading blank would give
    // the class " ORVEX". The main window is made here under the class that
    // StartupWMClass in packaging/org.fernwick.Orvex.desktop names; the
    // application keeps its name for everything else.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("Orvex"));
    main->winId();
    QCoreApplication::setApplicationName(name);
    main->show();
    const int rc = app.exec();
    DestroyWindows();
    // Pictures are converted on Qt's pool threads: let them end with the program.
    QThreadPool::globalInstance()->waitForDone();
    kp::Release();
    return rc;
}
