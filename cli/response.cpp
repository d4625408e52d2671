// orvex response: the instrument's response from a picture of a lamp of known
// spectrum, printed and, with --save, stored in the configuration for the
// relative irradiance mode.
#include <cmath>
#include <memory>

#include "cli/common.h"
#include "core/numfmt.h"
#include "core/striptables.h"
#include "response/sensitivity.h"

namespace cli {
namespace {

// Option table for this command; ParseCommand uses it to define the accepted options and
// OptionsHelp uses it to print their descriptions.
const OptionSpec kResponseOptions[] = {
    {"config", "FILE",
     "The configuration: strip, wavelength scale and calibration, and the dark it stores (Measurement > Store "
     "Dark), which is subtracted. Read, and written with --save."},
    {"image", "FILE", "A picture of the lamp (PNG, JPEG, BMP, PPM/PGM), measured as orvex measure does."},
    {"dark", "FILE",
     "A picture with the light blocked, measured the same way and subtracted instead of the configuration's "
     "dark; it must come from the same frame size and strip."},
    {"blackbody", "K",
     "The lamp is a blackbody at K kelvin (500 to 20000; a tungsten halogen lamp: its colour temperature, "
     "e.g. 2856 for CIE illuminant A)."},
    {"tungsten", nullptr,
     "With --blackbody: times the emissivity of tungsten (Larrabee 1959), for a bare tungsten filament at "
     "its true temperature."},
    {"spectrum", "FILE",
     "The lamp's spectrum: nm,value lines (one header line allowed), or a .csv spectrum ORVEX wrote (its "
     "irradiance column, else its mean). Columns outside its wavelengths are undefined."},
    {"average", "K", "Average K passes of the picture (1 to 100). Default 1."},
    {"save", nullptr,
     "Store the response in the configuration ([Response], with the strip and the wavelength of every column) "
     "for --mode irradiance and the window's Relative irradiance. The file is written completely or not at all."},
};

// Holds the arguments after RunResponse has checked them. An empty spectrum means the lamp is a
// blackbody at kelvin, and tungsten is set only together with it.
struct ResponseArgs {
    std::string config, image, spectrum, dark;
    double kelvin = 0;
    bool tungsten = false;
    int average = 1;
    bool save = false;
};

// Steps, in order: describe the lamp, load the configuration, measure the averaged picture, choose
// the dark, check that the dark's geometry matches, give each column a wavelength, compute the
// response, then print it and optionally save it. Each failure returns at once through fail, so
// r.out stays empty.
CommandResult Response(kp::State& st, const ResponseArgs& a) {
    CommandResult r;
    const auto fail = [&r](const Failure& f) { return Failed(r, "response", f); };
    response::KnownLamp lamp;
    lamp.kelvin = a.kelvin;
    lamp.tungsten = a.tungsten;
    // A spectrum file takes the place of the blackbody; kelvin is then left at 0 from
    // ResponseArgs.
    if (!a.spectrum.empty()) {
        lamp.fromFile = true;
        lamp.name = a.spectrum;
        lamp.spectrum = response::ReadLampSpectrumFile(a.spectrum);
        if (!lamp.spectrum.ok) return fail(Failure{1, "--spectrum " + lamp.spectrum.message});
    }
    storage::ConfigValues v;
    // The configuration must be loaded first because v is passed to both picture measurements
    // below.
    if (auto f = LoadConfig(st, a.config, v, "response", r.err)) return fail(*f);
    measurement::StoredSpectrum measured;
    if (auto f = AveragedPicture(st, a.image, v, a.average, false,
                                 "move or narrow the strip in the configuration, or use a larger picture", measured,
                                 nullptr))
        return fail(*f);
    const measurement::StripGeometry& now = measured.geometry;
    // Starts as the dark stored in the configuration; --dark replaces it below, and darkName
    // follows so messages name the dark actually used.
    measurement::StoredSpectrum dark = v.measurement.dark;
    std::string darkName = "the dark stored in " + a.config;
    if (!a.dark.empty()) {
        darkName = "--dark " + a.dark;
        // Uses the same averaging count as the lamp picture. Errors are prefixed with darkName so
        // they are not mistaken for errors in the lamp picture.
        if (auto f = AveragedPicture(st, a.dark, v, a.average, false,
                                     "move or narrow the strip in the configuration, or use a larger picture", dark,
                                     nullptr))
            return fail(Failure{f->code, darkName + ": " + f->message});
    }
    // An empty reason means the geometries match. The check also runs for the stored dark, since
    // the configuration may hold a dark from another strip.
    if (const std::string why = measurement::GeometryMismatch(dark, now, "dark"); !why.empty())
        return fail(Failure{1, darkName + ": " + OneLine(why)});
    // One wavelength per strip column, taken from the calibration held in st. For example, a strip
    // 640 columns wide fills nm[0] to nm[639].
    std::vector<double> nm(static_cast<std::size_t>(measured.Width()));
    for (std::size_t k = 0; k < nm.size(); ++k) nm[k] = kp::ColumnToNm(st, static_cast<int>(k));
    const response::ResponseResult result = response::ComputeResponse(
        nm, response::DarkCorrectedMean(measured, dark.present ? &dark : nullptr), measured.saturated, lamp, now);
    if (!result.ok) return fail(Failure{1, result.message});
    std::string out = "nm,response\n";
    // A response of 0 or less marks an undefined column and is skipped. The loop indexes
    // result.response with the positions of nm, so it relies on both having the same length.
    for (std::size_t k = 0; k < nm.size(); ++k)
        if (result.response.values[k] > 0)
            out += numfmt::Format("%.4f,%.6f\n", result.response.nm[k], result.response.values[k]);
    // This is only a warning: the response is still printed and saved.
    if (!dark.present)
        r.err +=
            "orvex response: warning: no dark: the black level is taken as 0, so the camera's black level "
            "biases the response; give --dark FILE or store a dark in the configuration (Measurement > Store "
            "Dark)\n";
    if (a.save) {
        // Saves a copy of the configuration that differs from v only in the response and the strip
        // width taken from st.
        storage::ConfigValues s = v;
        s.measurement.response = result.response;
        s.stripWidth = st.stripWidth;
        const storage::SaveResult saved = storage::SaveConfiguration(a.config, s);
        if (!saved.ok) return fail(Failure{1, saved.message});
    }
    // Set only after any save has succeeded, so a failed save prints nothing on standard output.
    r.out = out;
    return r;
}

}  // namespace

QString ResponseHelp() {
    return QStringLiteral("Usage: ") + Usage("response") +
           QStringLiteral(
               "\nMeasures a picture of a lamp whose spectrum is known with a stored configuration, as orvex "
               "measure does, and prints the instrument's response per strip column: the dark-corrected mean "
               "divided by the lamp's spectrum, smoothed (a second-order Savitzky-Golay fit over 15 nm, at least five "
               "columns) and 1 at "
               "its peak. Prints \"nm,response\" and then one line per column; a column whose response is "
               "undefined (under 5 % of the peak, a saturated column, no light, or outside the lamp's spectrum) "
               "is left out.\n\nOptions:\n") +
           OptionsHelp(kResponseOptions) +
           QStringLiteral(
               "\nGive either --blackbody or --spectrum. Exit status: 0 done, 1 failed (the reason on standard "
               "error), 2 wrong arguments.\n");
}

// Validates every argument before any State is created, and returns a usage error (exit status 2)
// for the first problem it finds.
CommandResult RunResponse(const QStringList& args) {
    QCommandLineParser parser;
    if (auto ended = ParseCommand(parser, "response", kResponseOptions, args, ResponseHelp())) return *ended;
    ResponseArgs a;
    a.config = parser.value(QStringLiteral("config")).toStdString();
    a.image = parser.value(QStringLiteral("image")).toStdString();
    a.spectrum = parser.value(QStringLiteral("spectrum")).toStdString();
    a.dark = parser.value(QStringLiteral("dark")).toStdString();
    // An option given with an empty value would otherwise be read as if it were absent.
    if (parser.isSet(QStringLiteral("dark")) && a.dark.empty())
        return UsageError("response", "--dark needs a file name");
    if (a.config.empty()) return UsageError("response", "--config FILE is required");
    if (a.image.empty()) return UsageError("response", "--image FILE is required");
    // Exactly one lamp source is required: both options given, or neither, fail here.
    const bool blackbody = parser.isSet(QStringLiteral("blackbody")), file = parser.isSet(QStringLiteral("spectrum"));
    if (blackbody == file) return UsageError("response", "give either --blackbody K or --spectrum FILE");
    if (file && a.spectrum.empty()) return UsageError("response", "--spectrum needs a file name");
    a.tungsten = parser.isSet(QStringLiteral("tungsten"));
    if (a.tungsten && !blackbody) return UsageError("response", "--tungsten applies to --blackbody");
    if (blackbody) {
        bool ok = false;
        a.kelvin = parser.value(QStringLiteral("blackbody")).toDouble(&ok);
        // The negated range test also rejects NaN. For example, "abc" fails to convert and sets ok
        // false, and "300" converts but is below 500, so both are refused.
        if (!ok || !(a.kelvin >= response::MinKelvin && a.kelvin <= response::MaxKelvin))
            return UsageError("response", "--blackbody takes a temperature from 500 to 20000 K, not '" +
                                              parser.value(QStringLiteral("blackbody")).toStdString() + "'");
    }
    std::optional<Failure> bad;
    // Accepts 1 to 100 and defaults to 1; on a bad value it sets bad instead of returning a value.
    const auto average = WholeNumber(parser, "average", 1, 100, 1, bad);
    if (bad) return UsageError("response", bad->message);
    a.average = *average;
    a.save = parser.isSet(QStringLiteral("save"));
    // A fresh State is created for each run and passed to Response by reference.
    auto st = std::make_unique<kp::State>();
    return Response(*st, a);
}

}  // namespace cli
