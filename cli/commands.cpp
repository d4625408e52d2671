// orvex measure, orvex peaks, orvex calibrate and orvex linearity.
//
// All load a configuration as the windows store it, feed frames of a
// picture (or a camera) through the frame pipeline and read the spectrum
// from the measurement state, exactly as the windows would. Everything the
// user can get wrong in the arguments is found before anything is read, so
// that a usage error (exit 2) never leaves a half-done measurement; a file is
// written only at the end, atomically.
#include "cli/commands.h"

#include "cli/common.h"

namespace cli {

bool IsCommand(const QString& word) {
    return word == QLatin1String("measure") || word == QLatin1String("peaks") || word == QLatin1String("calibrate") ||
           word == QLatin1String("linearity");
}

QString CommandsHelp() {
    return QStringLiteral("Commands (no window, no display needed; \"orvex COMMAND --help\" describes each):\n  ") +
           Usage("measure") +
           QStringLiteral("\n      Measure a picture or a camera and write the spectrum (.txt, .csv, .jdx).\n  ") +
           Usage("peaks") +
           QStringLiteral("\n      Print the peaks of a picture as CSV: pixel,nm,fwhm_nm,height,saturated.\n  ") +
           Usage("calibrate") +
           QStringLiteral(
               "\n      Identify a lamp's lines in a picture, fit a calibration through them and print its "
               "residuals;\n      --save stores it in the configuration.\n  ") +
           Usage("linearity") +
           QStringLiteral(
               "\n      Measure the camera's transfer curve from a lamp at several exposures and print it;\n"
               "      --save stores it in the configuration, to be undone before averaging.\n");
}

CommandResult RunCommand(const QStringList& arguments) {
    // The parser takes the first word as the program's name: the command stands in for it.
    const QStringList args = arguments.mid(1);
    const QString command = args.value(0);
    if (command == QLatin1String("measure")) return RunMeasure(args);
    if (command == QLatin1String("peaks")) return RunPeaks(args);
    if (command == QLatin1String("calibrate")) return RunCalibrate(args);
    if (command == QLatin1String("linearity")) return RunLinearity(args);
    return UsageError("", "unknown command '" + command.toStdString() + "'");
}

}  // namespace cli
