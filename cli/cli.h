// The program's command line, read before any window or display exists, so
// that "orvex --help" and "orvex --version" work on a machine without a
// desktop.
//
// Options of Qt's own (-platform, -style, -session, ...) are known here and
// left for the application object, which takes them out of the arguments.
#pragma once

#include <QString>
#include <QStringList>

namespace cli {

// Exit codes of the command line.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

// What the arguments ask for. When runWindows is false the program writes
// out to standard output and err to standard error and ends with exitCode.
struct Outcome {
    bool runWindows = true;
    bool command = false;  // a command ("measure", "peaks", "calibrate", "colour") follows: HandleCommandLine runs it
    int exitCode = kExitOk;
    QString out;
    QString err;
};

// Reads the arguments (arguments[0] is the program's path). A command as the
// first argument: command is set and its options are left to it. No option:
// run the windows. --help, -h: the usage text; --version, -v: "orvex
// <version>"; both exit 0. An unknown option or an argument the program does
// not take: one line naming it on err, exit 2.
Outcome ParseCommandLine(const QStringList& arguments);

// ParseCommandLine on main's arguments, writing its texts, and runs a command
// (cli/commands.h) under a QCoreApplication. Returns the exit code when the
// program is to end here, -1 when it is to open the windows.
int HandleCommandLine(int argc, char** argv);

}  // namespace cli
