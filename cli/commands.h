// The commands of the command line: "orvex measure", "orvex peaks",
// "orvex calibrate", "orvex colour", "orvex record", "orvex stream", "orvex response" and "orvex linearity".
// They open no window and need no display; results go to
// standard output, messages to standard error, one line each.
//
// A command runs inside the program's process with the measurement state of
// the windows (kp::), which it prepares itself: no window may exist at the
// same time. The caller provides a QCoreApplication (the camera's frames
// arrive through its event loop).
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "core/konstatyapremenne.h"

namespace cli {

constexpr int kExitFailure = 1;

// The commands' names: "measure", "peaks", "calibrate", "colour", "record", "stream", "response",
// "linearity".
bool IsCommand(const QString& word);

struct CommandResult {
    int exitCode = 0;  // 0 done, 1 failed (one line on err), 2 usage error (one line on err)
    std::string out;
    std::string err;
};

// arguments[0] is the program's path, arguments[1] the command, the rest its
// options. "--help" describes the command and exits 0.
CommandResult RunCommand(const QStringList& arguments);

// The commands' part of the program's help text.
QString CommandsHelp();

}  // namespace cli
