// orvex colour: the light metrics of a spectrum file.
#include "cli/common.h"
#include "light/metrics.h"
#include "light/spectrumfile.h"

namespace cli {
namespace {

const OptionSpec kColourOptions[] = {
    {"spectrum", "FILE", "The spectrum: a CSV export (its irradiance column, else mean) or nm,value lines."},
};

}  // namespace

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
               "\nOptions:\n") +
           OptionsHelp(kColourOptions) +
           QStringLiteral(
               "\nExit status: 0 done (also when a figure is not defined), 1 the file cannot be read, "
               "2 wrong arguments.\n");
}

CommandResult RunColour(const QStringList& args) {
    QCommandLineParser parser;
    if (auto ended = ParseCommand(parser, "colour", kColourOptions, args, ColourHelp())) return *ended;
    const std::string path = parser.value(QStringLiteral("spectrum")).toStdString();
    if (path.empty()) return UsageError("colour", "--spectrum FILE is required");
    const light::SpectrumFile file = light::ReadSpectrumCsvFile(path);
    if (!file.ok) return Failed({}, "colour", Failure{kExitFailure, "cannot read the spectrum " + file.message});
    return PrintLightMetrics(file.nm, file.values);
}

}  // namespace cli
