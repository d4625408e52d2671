// orvex calibrate: a lamp's lines identified in a picture, a calibration
// fitted through them, its residuals printed and, with --save, stored.
#include <algorithm>
#include <cmath>
#include <memory>

#include "calibration/fit.h"
#include "calibration/lamps.h"
#include "calibration/lines.h"
#include "cli/common.h"
#include "core/numfmt.h"
#include "core/striptables.h"

namespace cli {
namespace {

const OptionSpec kCalibrateOptions[] = {
    {"config", "FILE",
     "The configuration: strip and the wavelength scale to start from. Read, and written with --save."},
    {"image", "FILE", "A picture of the lamp."},
    {"lamp", "LAMP",
     "The lamp's reference lines: cfl (fluorescent lamp), hg, ne, ar, he, na, hps (high-pressure sodium: Na "
     "with Hg) or hene (He-Ne laser); several joined by commas (he,ne) for a tube that holds a gas mix."},
    {"order", "N", "Order of the fitted polynomial, 1 to 3. Default: 3 from five pairs on, 2 from four, else 1."},
    {"lines", "NM,...",
     "Fit only through the identified lines at these reference wavelengths (each within 0.5 nm of one), "
     "e.g. to keep other lines for checking the result."},
    {"save", nullptr,
     "Store the calibration in the --config file (the table, the fit and the curve, as the calibration "
     "window saves them) and switch on \"Use calibration curve\". The file is written completely or not at all."},
};

struct CalibrateArgs {
    std::string config, image;
    std::vector<calibration::Lamp> lamps;
    int order = 0;                  // 0: as many as the pairs support
    std::vector<double> onlyLines;  // empty: every identified line
    bool save = false;
};

// "cfl", "he,ne", ...: the lamps, or nothing when a name is unknown.
std::optional<std::vector<calibration::Lamp>> LampsOf(const QString& text) {
    using calibration::Lamp;
    static const std::pair<const char*, Lamp> kNames[] = {
        {"cfl", Lamp::Fluorescent},
        {"hg", Lamp::Mercury},
        {"ne", Lamp::Neon},
        {"ar", Lamp::Argon},
        {"he", Lamp::Helium},
        {"na", Lamp::Sodium},
        {"hps", Lamp::HighPressureSodium},
        {"hene", Lamp::HeNeLaser},
    };
    std::vector<Lamp> lamps;
    for (const QString& word : text.split(QLatin1Char(','))) {
        const auto it = std::find_if(std::begin(kNames), std::end(kNames), [&](const auto& n) {
            return word.trimmed().compare(QLatin1String(n.first), Qt::CaseInsensitive) == 0;
        });
        if (it == std::end(kNames)) return std::nullopt;
        if (std::find(lamps.begin(), lamps.end(), it->second) == lamps.end()) lamps.push_back(it->second);
    }
    return lamps;
}

// The configuration's own scale, column to nm, to start the identification
// from (the calibration window starts from the scale in use the same way);
// empty when the configuration has none.
calibration::ColumnToNm ConfigScale(kp::State& st) {
    const bool calibrated = st.menuChecks.usecalcumn;
    if (calibrated ? !(st.calibratedNm[0] > 0) : st.nmMax == st.nmMin) return {};
    return [&st](double c) { return kp::ColumnToNmAt(st, c); };
}

CommandResult Calibrate(kp::State& st, const CalibrateArgs& a) {
    CommandResult r;
    const auto fail = [&r](const Failure& f) { return Failed(r, "calibrate", f); };
    storage::ConfigValues v;
    if (auto f = LoadConfig(st, a.config, v, "calibrate", r.err)) return fail(*f);
    // The mean wave has no running filter: one pass of the picture gives it.
    Passes passes(st, 1, 1, false);
    Source src;
    if (auto f = MeasurePicture(st, a.image, v, passes, src)) return fail(*f);

    const int w = std::clamp(st.stripWidth, 0, static_cast<int>(st.spectrum.size()));
    std::vector<double> mean(static_cast<std::size_t>(w));
    for (int c = 0; c < w; ++c) mean[static_cast<std::size_t>(c)] = st.spectrum[static_cast<std::size_t>(c)][kp::mean];
    const std::vector<calibration::Line> lines = calibration::FindLines(mean.data(), w);
    std::vector<calibration::RefLine> reference;
    for (calibration::Lamp lamp : a.lamps) {
        const std::vector<calibration::RefLine>& list = calibration::ReferenceLines(lamp);
        reference.insert(reference.end(), list.begin(), list.end());
    }
    std::sort(reference.begin(), reference.end(),
              [](const calibration::RefLine& x, const calibration::RefLine& y) { return x.nm < y.nm; });
    calibration::IdentifyOptions options;
    options.columns = w;
    const calibration::Identification id =
        calibration::IdentifyFromScaleOrPattern(lines, reference, options, ConfigScale(st));
    // Lines named with --lines are the user's choice: a loose match of the
    // whole list does not stop a fit through them.
    if (!id.ok && !(id.loose && !a.onlyLines.empty()))
        return fail(Failure{1, id.loose
                                   ? id.message + " Try another --lamp, or name the lines to fit through with --lines."
                                   : id.message});

    // The table the window's Identify lines fills, then its Generate.
    calibration::GridRows grid{{"pixel", "nm"}};
    std::vector<double> unused = a.onlyLines;
    for (const calibration::LineMatch& m : id.matches) {
        if (!a.onlyLines.empty()) {
            const auto it =
                std::find_if(unused.begin(), unused.end(), [&](double nm) { return std::fabs(nm - m.nm) <= 0.5; });
            if (it == unused.end()) continue;
            unused.erase(it);
        }
        grid.push_back({numfmt::Format("%.2f", m.column), numfmt::FloatToStr(m.nm)});
    }
    if (!unused.empty())
        return fail(Failure{1, "the line at " + numfmt::FloatToStr(unused.front()) +
                                   " nm (--lines) was not identified in the picture"});
    const int pairs = static_cast<int>(grid.size()) - 1;
    const int order = a.order > 0 ? a.order : calibration::SuggestedOrder(static_cast<std::size_t>(pairs));
    const calibration::GridFit g = calibration::FitGrid(grid, order, st.stripWidth);
    if (!g.ok) return fail(Failure{1, g.message});

    std::string out = "pixel,nm_reference,nm_fit,residual_nm\n";
    for (std::size_t i = 0; i < g.pairs.size(); ++i) {
        const calibration::CalPair& p = g.pairs[i];
        out += numfmt::Format("%.2f,", p.pixel) + numfmt::FloatToStr(p.nm) +
               numfmt::Format(",%.3f,%.3f\n", g.fit.Evaluate(p.pixel), g.fit.residuals[i]);
    }
    out += numfmt::Format("rms_nm,%.3f\n", g.fit.rms);

    if (a.save) {
        // What the calibration window's save stores after Generate: the
        // table, the fit with its pairs and the fitted curve per column.
        storage::ConfigValues s = v;
        s.nmsg.assign(grid.begin(), grid.end());
        if (!calibration::FillCurve(g.fit, st.stripWidth, s.calibratedNm))
            return fail(Failure{1, "the fitted curve cannot be written for this strip"});
        s.calibrationLeft = st.stripLeft;
        s.calFit = storage::CalFitValues{};
        s.calFit.order = g.fit.order;
        s.calFit.centre = g.fit.centre;
        s.calFit.scale = g.fit.scale;
        s.calFit.coef = g.fit.coef;
        for (const calibration::CalPair& p : g.pairs) s.calFit.pairs.push_back({p.pixel, p.nm});
        s.usecalcumn = true;
        s.stripWidth = st.stripWidth;
        const storage::SaveResult saved = storage::SaveConfiguration(a.config, s);
        if (!saved.ok) return fail(Failure{1, saved.message});
    }
    r.out = out;
    return r;
}

}  // namespace

QString CalibrateHelp() {
    return QStringLiteral("Usage: ") + Usage("calibrate") +
           QStringLiteral(
               "\nFinds the lines of a lamp picture on the mean wave (read as \"orvex measure\" reads it), "
               "matches them to the lamp's reference lines as Identify lines in the calibration window does "
               "(from the configuration's scale when it is within about 30 nm, else by the pattern of "
               "spacings), fits a least-squares polynomial through them and prints CSV:\n"
               "  pixel,nm_reference,nm_fit,residual_nm\n"
               "one line per pair in pixel order (the line centre to 0.01 column, the reference wavelength, "
               "the fit's wavelength there and the difference), then\n"
               "  rms_nm,<root mean square of the residuals>\n\nOptions:\n") +
           OptionsHelp(kCalibrateOptions) +
           QStringLiteral(
               "\nA lamp whose matched lines stray from the fitted scale more than the right lamp's do (more "
               "than 0.8 column for an atomic line or 1 nm for a phosphor band, in root mean square over the "
               "pairs the fit leaves free) is refused as likely another lamp; lines named with --lines are "
               "fitted all the same.\n"
               "\nExit status: 0 done, 1 failed (no lines identified, a wrong lamp, a fit refused, a file not "
               "written: the configuration is then unchanged), 2 wrong arguments.\n");
}

CommandResult RunCalibrate(const QStringList& args) {
    QCommandLineParser parser;
    if (auto ended = ParseCommand(parser, "calibrate", kCalibrateOptions, args, CalibrateHelp())) return *ended;
    CalibrateArgs a;
    a.config = parser.value(QStringLiteral("config")).toStdString();
    a.image = parser.value(QStringLiteral("image")).toStdString();
    a.save = parser.isSet(QStringLiteral("save"));
    if (a.config.empty()) return UsageError("calibrate", "--config FILE is required");
    if (a.image.empty()) return UsageError("calibrate", "--image FILE is required");
    if (!parser.isSet(QStringLiteral("lamp"))) return UsageError("calibrate", "--lamp LAMP is required");
    const QString lampText = parser.value(QStringLiteral("lamp"));
    const auto lamps = LampsOf(lampText);
    if (!lamps)
        return UsageError("calibrate",
                          "--lamp takes cfl, hg, ne, ar, he, na, hps or hene (or several joined by "
                          "commas), not '" +
                              lampText.toStdString() + "'");
    a.lamps = *lamps;
    std::optional<Failure> bad;
    const auto order = WholeNumber(parser, "order", 1, calibration::MaxFitOrder, 0, bad);
    if (bad) return UsageError("calibrate", bad->message);
    a.order = *order;
    if (parser.isSet(QStringLiteral("lines"))) {
        const QString text = parser.value(QStringLiteral("lines"));
        for (const QString& word : text.split(QLatin1Char(','))) {
            bool ok = false;
            const double nm = word.trimmed().toDouble(&ok);  // C locale: always a point
            if (!ok || !std::isfinite(nm) || nm <= 0)
                return UsageError("calibrate",
                                  "--lines takes wavelengths in nm joined by commas, not '" + text.toStdString() + "'");
            a.onlyLines.push_back(nm);
        }
    }
    auto st = std::make_unique<kp::State>();
    return Calibrate(*st, a);
}

}  // namespace cli
