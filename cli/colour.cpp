// orvex colour: the light metrics of a spectrum file, or of a picture measured
// in relative irradiance.
#include <QTemporaryDir>

#include "cli/common.h"
#include "light/metrics.h"
#include "light/spectrumfile.h"

namespace cli {
namespace {

// This table feeds both ParseCommand and OptionsHelp. RunColour checks that --spectrum excludes
// --config and --image, and that --average goes only with --image.
const OptionSpec kColourOptions[] = {
    {"spectrum", "FILE", "The spectrum: a CSV export (its irradiance column, else mean) or nm,value lines."},
    {"config", "FILE",
     "With --image: the configuration, which holds the calibration and the instrument's response (orvex response "
     "--save)."},
    {"image", "FILE", "With --config: a picture of the light, measured as orvex measure --mode irradiance does."},
    {"average", "K", "With --image: passes of the picture averaged, 1 to 1000. Default 10."},
};

// The picture's relative irradiance, measured by orvex measure itself into a
// CSV file that is then read as --spectrum reads one.
CommandResult MeasuredLight(const std::string& config, const std::string& image, int average) {
    // The folder and the CSV in it last until the function returns, after the file has been read
    // back below.
    const QTemporaryDir dir;
    if (!dir.isValid())
        return Failed({}, "colour", Failure{kExitFailure, "cannot make a temporary folder for the measurement"});
    const QString csv = dir.filePath(QStringLiteral("light.csv"));
    // The list starts with "measure", which stands for the program's name just as in the list
    // RunCommand passes to each command.
    CommandResult measured =
        RunMeasure({QStringLiteral("measure"), QStringLiteral("--config"), QString::fromStdString(config),
                    QStringLiteral("--image"), QString::fromStdString(image), QStringLiteral("--mode"),
                    QStringLiteral("irradiance"), QStringLiteral("--average"), QString::number(average),
                    QStringLiteral("--out"), csv});
    // Its messages speak for this command; its one line about the file written is of no use here.
    const std::string from = "orvex measure: ";
    // Every occurrence is replaced, searching from the start each time; the loop ends because the
    // replacement does not contain the searched text. "orvex measure: warning: x" becomes "orvex
    // colour: warning: x".
    for (std::size_t at; (at = measured.err.find(from)) != std::string::npos;)
        measured.err.replace(at, from.size(), "orvex colour: ");
    // On failure, measure's exit code (1 or 2) and its rewritten err are passed on, and its output
    // is dropped.
    if (measured.exitCode != 0) {
        measured.out.clear();
        return measured;
    }
    // The measurement is read back exactly as --spectrum reads a file, so both paths share
    // PrintLightMetrics.
    const light::SpectrumFile file = light::ReadSpectrumCsvFile(csv.toStdString());
    if (!file.ok) return Failed({}, "colour", Failure{kExitFailure, "cannot read the measurement " + file.message});
    CommandResult r = PrintLightMetrics(file.nm, file.values);
    // Measure's warnings come before the metrics' own messages.
    r.err = measured.err + r.err;
    return r;
}

}  // namespace

// The metrics are computed against the CIE tables, and LightMetricsText writes the key,value lines
// to out and its messages to err. Each newline-ended message line is prefixed: "a\nb\n" becomes
// "orvex colour: a\norvex colour: b\n".
CommandResult PrintLightMetrics(const std::vector<double>& nm, const std::vector<double>& values) {
    CommandResult r;
    const light::LightMetrics m = light::MeasureLight(nm, values, light::LoadCieTables());
    std::string err;
    light::LightMetricsText(m, r.out, err);
    std::size_t start = 0;
    for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
        r.err += "orvex colour: " + err.substr(start, end + 1 - start);
    return r;
}

QString ColourHelp() {
    return QStringLiteral("Usage: ") + Usage("colour") +
           QStringLiteral(
               "\nPrints the light metrics of a spectrum as key,value lines:\n"
               "  x, y (CIE 1931 2°), u_prime, v_prime (CIE 1976), cct_k, duv (Ohno 2013), ra and r1 to r14 "
               "(CIE 13.3), rf and rg (ANSI/IES TM-30-20), peak_nm, dominant_nm (against the equal-energy white), "
               "centroid_nm and fwhm_nm of the strongest band, purity (excitation purity), par_fraction (the "
               "power 400-700 nm over the whole spectrum's).\n"
               "The spectrum file is a CSV export of this program (its irradiance column where it has one, "
               "else mean) or lines of wavelength in nm and value, with or without a header line. A figure "
               "that is not defined for the spectrum (colour rendering far from the Planckian locus, "
               "anything needing 380-780 nm of a spectrum that does not cover it) is left out, and standard "
               "error names it with the reason. The CIE tables are read from colord-data "
               "(/usr/share/colord); the TM-30 colour evaluation samples from /usr/share/orvex/TM30-CES.sp.\n"
               "With --config and --image the picture is measured first, as orvex measure --mode irradiance "
               "measures it (the configuration's calibration and stored response, its dark if it has one), "
               "and the metrics are those of that relative irradiance.\n"
               "\nOptions:\n") +
           OptionsHelp(kColourOptions) +
           QStringLiteral(
               "\nExit status: 0 done (also when a figure is not defined), 1 the file cannot be read, "
               "2 wrong arguments.\n");
}

CommandResult RunColour(const QStringList& args) {
    QCommandLineParser parser;
    // ParseCommand returns a finished result when parsing ends the command, for --help or a bad
    // option.
    if (auto ended = ParseCommand(parser, "colour", kColourOptions, args, ColourHelp())) return *ended;
    const std::string path = parser.value(QStringLiteral("spectrum")).toStdString();
    const std::string config = parser.value(QStringLiteral("config")).toStdString();
    const std::string image = parser.value(QStringLiteral("image")).toStdString();
    // A file and a picture are two sources of one spectrum, so giving both is a usage error.
    if (!path.empty() && (!config.empty() || !image.empty()))
        return UsageError("colour",
                          "--spectrum reads a file; --config and --image measure a picture: give one or the "
                          "other");
    if (path.empty() && config.empty() && image.empty())
        return UsageError("colour", "--spectrum FILE, or --config FILE with --image FILE, is required");
    // Without --spectrum, at least one of --config and --image was given here, so the two checks
    // below name the missing one.
    if (path.empty()) {
        if (config.empty()) return UsageError("colour", "--image needs --config FILE");
        if (image.empty()) return UsageError("colour", "--config needs --image FILE");
        std::optional<Failure> bad;
        // When --average is unset, WholeNumber returns the fallback 10. For "--average 0" it sets
        // bad and returns nullopt, so bad must be tested before *average is used.
        const auto average = WholeNumber(parser, "average", 1, 1000, 10, bad);
        if (bad) return UsageError("colour", bad->message);
        return MeasuredLight(config, image, *average);
    }
    // --average is refused rather than ignored when no picture is measured.
    if (parser.isSet(QStringLiteral("average"))) return UsageError("colour", "--average applies to --image");
    const light::SpectrumFile file = light::ReadSpectrumCsvFile(path);
    // An unreadable file exits 1, the status the help text gives for it.
    if (!file.ok) return Failed({}, "colour", Failure{kExitFailure, "cannot read the spectrum " + file.message});
    return PrintLightMetrics(file.nm, file.values);
}

}  // namespace cli
