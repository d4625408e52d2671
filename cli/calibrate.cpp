// orvex calibrate: a lamp's lines identified in a picture, a calibration
// fitted through them, its residuals printed and, with --save, stored.
#include <algorithm>
#include <cmath>
#include <memory>

#include "calibration/autocalibrate.h"
#include "cli/common.h"
#include "core/numfmt.h"

namespace cli {
namespace {

// RunCalibrate parses the arguments of orvex calibrate into CalibrateArgs. Calibrate loads the
// configuration, measures the picture once for its mean wave, and builds a request from the
// state's scale together with the lamps, order, chosen lines and force flag. It passes that
// request to calibration::AutoCalibrate. A refusal ends with a Failure of code 1 and a message.
// Otherwise the CSV rows, the RMS and the leave-one-out lines are built, and --save writes a copy
// of the loaded configuration with the calibration added. r.out is set only after the save
// succeeds, so a failed save prints no table. kCalibrateOptions feeds both ParseCommand and
// OptionsHelp.
const OptionSpec kCalibrateOptions[] = {
    {"config", "FILE",
     "The configuration: strip and the wavelength scale to start from. Read, and written with --save."},
    {"image", "FILE", "A picture of the lamp."},
    {"lamp", "LAMP",
     "The lamp's reference lines: cfl (fluorescent lamp), hg, ne, ar, he, na, hps (high-pressure sodium: Na "
     "with Hg) or hene (He-Ne laser); several joined by commas (he,ne) for a tube that holds a gas mix."},
    {"order", "N",
     "Order of the fitted polynomial, 1 to 3. Default: the order whose fits predict the pairs left out best "
     "(leave-one-out); a higher order only when it is clearly better, 1 when the pairs cannot tell."},
    {"lines", "NM,...",
     "Fit only through the identified lines at these reference wavelengths (each within 0.5 nm of one), "
     "e.g. to keep other lines for checking the result."},
    {"force", nullptr,
     "Fit through the matched lines even when the identification was refused as loose (a likely wrong lamp). "
     "The output then ends in a line forced,1 and standard error warns."},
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
    bool force = false;  // take a loose identification's pairs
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
            // Words are trimmed and compared case-insensitively, so "He, NE" is accepted.
            return word.trimmed().compare(QLatin1String(n.first), Qt::CaseInsensitive) == 0;
        });
        // One unknown word rejects the whole list.
        if (it == std::end(kNames)) return std::nullopt;
        // Repeats are dropped and first-appearance order is kept: "ne,he,ne" gives Neon, Helium.
        if (std::find(lamps.begin(), lamps.end(), it->second) == lamps.end()) lamps.push_back(it->second);
    }
    return lamps;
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

    // From the configuration's own scale, as the calibration window starts
    // from the scale in use.
    calibration::AutoCalibrationRequest request = calibration::RequestFor(st);
    request.lamps = a.lamps;
    request.order = a.order;
    request.onlyLines = a.onlyLines;
    request.force = a.force;
    const calibration::AutoCalibration cal = calibration::AutoCalibrate(request);
    switch (cal.refusal) {
        case calibration::Refusal::None:
            break;
        case calibration::Refusal::LooseMatch:
            return fail(
                Failure{1, cal.message + " Try another --lamp, or --force to fit through these matches all the same."});
        case calibration::Refusal::NamedLineMissing:
            return fail(Failure{1, "the line at " + numfmt::FloatToStr(cal.missingNm) +
                                       " nm (--lines) was not identified in the picture"});
        // Any other refusal passes on the library's own message.
        default:
            return fail(Failure{1, cal.message});
    }

    const calibration::GridFit& g = cal.fit;
    std::string out = "pixel,nm_reference,nm_fit,residual_nm,saturated,kind\n";
    for (std::size_t i = 0; i < g.pairs.size(); ++i) {
        const calibration::CalPair& p = g.pairs[i];
        // saturated and kinds are bounds-checked. A pair beyond them prints 0 and "line".
        const bool saturated = i < cal.saturated.size() && cal.saturated[i];
        // The pixel is printed to 0.01 column, and the fitted wavelength and residual to 0.001 nm.
        out += numfmt::Format("%.2f,", p.pixel) + numfmt::FloatToStr(p.nm) +
               numfmt::Format(",%.3f,%.3f,%d,", g.fit.Evaluate(p.pixel), g.fit.residuals[i], saturated ? 1 : 0) +
               (i < cal.kinds.size() ? calibration::RefKindName(cal.kinds[i]) : "line") + "\n";
    }
    out += numfmt::Format("rms_nm,%.3f\n", g.fit.rms);
    // Each pair read on a fit through the others: what the fit's own RMS
    // cannot say. Through no more pairs than parameters nothing is left over.
    const calibration::FitCheck& check = g.fit.check;
    // The leave-one-out figures are printed only when the check could be made and the fit does not
    // pass exactly through its pairs.
    if (check.checkable && !g.fit.exact)
        out += numfmt::Format("loo_rms_nm,%.3f\nloo_worst_nm,%.3f\n", check.rms, check.worst);
    else
        out += "loo_rms_nm,cannot be checked\nloo_worst_nm,cannot be checked\n";
    // A forced fit still returns normally. The forced line goes to standard output and the warning
    // to r.err.
    if (cal.forced) {
        out += "forced,1\n";
        r.err += "orvex calibrate: warning: the pairs were forced (--force) through a refused identification: " +
                 cal.identification.message + "\n";
    }

    if (a.save) {
        // What the calibration window's save stores after Generate: the
        // table, the fit with its pairs and the fitted curve per column.
        storage::ConfigValues s = v;
        // s starts as the loaded configuration, so settings the calibration does not touch are
        // saved unchanged.
        s.nmsg.assign(cal.grid.begin(), cal.grid.end());
        s.calibratedNm = cal.curve;
        s.calFit = cal.Stored();
        // The strip's left edge and width are stored with the curve they belong to.
        s.calibrationLeft = st.stripLeft;
        s.usecalcumn = true;
        s.stripWidth = st.stripWidth;
        const storage::SaveResult saved = storage::SaveConfiguration(a.config, s);
        // On a failed save, r.out stays empty and no table is printed.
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
               "  pixel,nm_reference,nm_fit,residual_nm,saturated,kind\n"
               "one line per pair in pixel order (the line centre to 0.01 column, the reference wavelength, "
               "the fit's wavelength there, the difference, 1 when the line's core is clipped (its centre "
               "then the midpoint of its half-height crossings) else 0, and what the reference is: line (one "
               "atomic line), blend (lines closer than the strip resolves, at their weighted wavelength) or band "
               "(a phosphor's band, whose peak depends on the lamp)), then\n"
               "  rms_nm,<root mean square of the residuals>\n"
               "  loo_rms_nm,<root mean square of the leave-one-out residuals>\n"
               "  loo_worst_nm,<the largest of them>\n"
               "where a leave-one-out residual is a pair read on a fit of the same order through the other pairs "
               "minus its reference. With no more pairs than the fit has parameters both say \"cannot be "
               "checked\" (rms_nm is then 0 and means nothing). After --force on a refused identification a last "
               "line says\n"
               "  forced,1\n\nOptions:\n") +
           OptionsHelp(kCalibrateOptions) +
           QStringLiteral(
               "\nA lamp whose matched lines do not hold (one of its strongest lines left unexplained, too few of "
               "its lines seen, or pairs that stray from a fit through the other pairs more than a right pair "
               "does) is refused as likely another lamp, with or without --lines; --force fits through its "
               "matches all the same.\n"
               "\nExit status: 0 done, 1 failed (no lines identified, a wrong lamp, a fit refused, a file not "
               "written: the configuration is then unchanged), 2 wrong arguments.\n");
}

CommandResult RunCalibrate(const QStringList& args) {
    QCommandLineParser parser;
    // ParseCommand returns a result when parsing ends the command itself, as for help or an error.
    if (auto ended = ParseCommand(parser, "calibrate", kCalibrateOptions, args, CalibrateHelp())) return *ended;
    CalibrateArgs a;
    a.config = parser.value(QStringLiteral("config")).toStdString();
    a.image = parser.value(QStringLiteral("image")).toStdString();
    a.save = parser.isSet(QStringLiteral("save"));
    a.force = parser.isSet(QStringLiteral("force"));
    // The required options are checked in the order config, image, lamp, and only the first
    // missing one is reported.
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
    // A bad --order sets bad, so *order is read only after that check.
    if (bad) return UsageError("calibrate", bad->message);
    a.order = *order;
    if (parser.isSet(QStringLiteral("lines"))) {
        const QString text = parser.value(QStringLiteral("lines"));
        for (const QString& word : text.split(QLatin1Char(','))) {
            bool ok = false;
            const double nm = word.trimmed().toDouble(&ok);  // C locale: always a point
            // One unparsable, non-finite or non-positive word rejects all of --lines, and the
            // message quotes the whole text.
            if (!ok || !std::isfinite(nm) || nm <= 0)
                return UsageError("calibrate",
                                  "--lines takes wavelengths in nm joined by commas, not '" + text.toStdString() + "'");
            a.onlyLines.push_back(nm);
        }
    }
    // Each run measures into its own fresh State.
    auto st = std::make_unique<kp::State>();
    return Calibrate(*st, a);
}

}  // namespace cli
