// orvex measure, peaks, calibrate, colour, record, stream, response and linearity.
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
           word == QLatin1String("colour") || word == QLatin1String("record") || word == QLatin1String("stream") ||
           word == QLatin1String("response") || word == QLatin1String("linearity");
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
           Usage("colour") +
           QStringLiteral(
               "\n      Print the light metrics of a spectrum file: chromaticity, CCT, colour rendering, "
               "peak.\n  ") +
           Usage("record") +
           QStringLiteral(
               "\n      Record bands of the spectrum of a camera or a series of pictures over time into a CSV "
               "file.\n  ") +
           Usage("stream") +
           QStringLiteral("\n      Write the spectrum of every camera frame to standard output as JSON lines.\n  ") +
           Usage("response") +
           QStringLiteral(
               "\n      Print the instrument's response from a picture of a lamp of known spectrum as CSV: "
               "nm,response;\n      --save stores it in the configuration for --mode irradiance.\n  ") +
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
    if (command == QLatin1String("colour")) return RunColour(args);
    if (command == QLatin1String("record")) return RunRecord(args);
    if (command == QLatin1String("stream")) return RunStream(args);
    if (command == QLatin1String("response")) return RunResponse(args);
    if (command == QLatin1String("linearity")) return RunLinearity(args);
    return UsageError("", "unknown command '" + command.toStdString() + "'");
}

}  // namespace cli
