// orvex linearity: the camera's transfer curve measured from an exposure
// series of a steady lamp (pictures, or a camera stepped through exposures),
// printed and, with --save, stored.
#include <cmath>
#include <memory>

#include "camera/discovery.h"
#include "cli/common.h"
#include "core/numfmt.h"
#include "measurement/exposure.h"
#include "response/linearityfit.h"
#include "response/transfer.h"

namespace cli {
namespace {

// The one table both registers the options (AddOptions through ParseCommand) and writes their help
// lines; an entry whose value name is nullptr is a switch, so --save takes no value.
const OptionSpec kLinearityOptions[] = {
    {"config", "FILE", "The configuration: the strip the series is read with. Read, and written with --save."},
    {"image", "FILE@EXPOSURE",
     "A picture of the lamp and the exposure it was taken at (any unit proportional to the light collected, "
     "e.g. the camera's exposure value or milliseconds); given once per picture, three at least."},
    {"camera", "N", "Take the series from camera N (/dev/videoN) instead of pictures."},
    {"exposure", "E,E,...",
     "With --camera: the manual exposures (the camera's absolute exposure values) to take a frame at, three at "
     "least."},
    {"frames", "K",
     "With --camera: frames read at each exposure (1 to 100, default 3); the strip of the last is used, so that "
     "the camera has taken the new exposure."},
    {"wait", "S", "With --camera: how long to wait for a frame before giving up, in seconds (1 to 3600, default 10)."},
    {"save", nullptr,
     "Store the curve found in the --config file ([Linearity]), so that the program undoes it before averaging. "
     "The file is written completely or not at all."},
};

// One step of the series: a picture with the exposure it was taken at, or, with an empty image,
// the exposure the camera is set to before its frames are read.
struct Exposed {
    std::string image;  // empty for a camera's exposure
    double exposure = 0;
};

// Filled by RunLinearity; camera stays -1 with pictures, and frames and waitSeconds only matter
// with --camera.
struct LinearityArgs {
    std::string config;
    std::vector<Exposed> series;
    int camera = -1;
    int frames = 3;
    int waitSeconds = kCameraWaitSeconds;
    bool save = false;
};

// "a value above 0", for pictures and camera exposures alike.
std::optional<double> ExposureOf(const QString& text) {
    // Accepts only a finite number above zero: " 2.5 " gives 2.5, while "0", "-3", "inf", "nan"
    // and "" give nothing.
    bool ok = false;
    const double e = text.trimmed().toDouble(&ok);  // C locale: always a point
    if (!ok || !std::isfinite(e) || e <= 0) return std::nullopt;
    return e;
}

// Every printed figure goes through numfmt::Format with the given printf-style format.
std::string Number(double v, const char* format) { return numfmt::Format(format, v); }

// Loads the configuration into st, measures each exposure into st in turn, takes the strip frame
// left in st after each, fits the series, and prints the CSV lines the help describes.
CommandResult Linearity(kp::State& st, const LinearityArgs& a) {
    CommandResult r;
    const auto fail = [&r](const Failure& f) { return Failed(r, "linearity", f); };
    storage::ConfigValues v;
    if (auto f = LoadConfig(st, a.config, v, "linearity", r.err)) return fail(*f);
    std::vector<response::ExposureFrame> series;
    for (const Exposed& e : a.series) {
        // A picture gives the same frame every pass, so one is enough; a camera gets a.frames
        // passes with only the last one averaged, so the strip read below comes from a frame taken
        // after the new exposure.
        Passes passes(st, e.image.empty() ? a.frames : 1, 1, false);
        Source src;
        if (!e.image.empty()) {
            if (auto f = MeasurePicture(st, e.image, v, passes, src)) return fail(*f);
        } else {
            // The stored controls with the exposure set by hand.
            storage::ConfigValues at = v;
            // A copy of the stored controls with the exposure forced to manual; RunLinearity
            // already kept camera exposures whole and at most 1e9, so lround is exact and fits an
            // int.
            at.exposureAuto = measurement::ExposureManual;
            at.exposure = static_cast<int>(std::lround(e.exposure));
            if (auto f = MeasureCamera(st, a.camera, a.waitSeconds, at, passes, src)) return fail(*f);
        }
        // Warnings from every exposure are gathered on standard error, even when the command
        // succeeds.
        r.err += src.warnings;
        // Pairs the strip the state now holds with the exposure it was measured at.
        series.push_back(response::StripFrame(st, e.exposure));
    }
    const response::LinearityFit fit = response::FitLinearity(series);
    // No usable fit ends the command with exit status 1 and the fit's own reason; nothing is
    // printed or saved.
    if (!fit.ok) return fail(Failure{1, fit.problem});
    std::string out = std::string("curve,") + response::CurveWord(fit.best.curve) + "\n";
    // Prints the gamma stored with the best curve when that curve is the power law, and the fitted
    // power otherwise.
    out += "gamma," + Number(fit.best.curve == kp::TransferCurve::Gamma ? fit.best.gamma : fit.gamma, "%.3f") + "\n";
    out += "residual," + Number(fit.residual, "%.4f") + "\n";
    // One residual line for each curve the fit tried, so the best one can be compared with the
    // rest.
    for (const response::CurveResidual& c : fit.tried)
        out += std::string("residual_") + response::CurveWord(c.curve.curve) + "," + Number(c.residual, "%.4f") + "\n";
    out += numfmt::Format("signals,%d\n", fit.usedSignals);
    if (a.save) {
        // Saves a copy of the loaded values with the best curve and the state's current strip
        // width, leaving every other stored value as it was read.
        storage::ConfigValues s = v;
        s.linearity = fit.best;
        s.stripWidth = st.stripWidth;
        const storage::SaveResult saved = storage::SaveConfiguration(a.config, s);
        if (!saved.ok) return fail(Failure{1, saved.message});
    }
    // The CSV goes out only after a requested save has succeeded, so a failed save prints no
    // curve.
    r.out = out;
    return r;
}

}  // namespace

QString LinearityHelp() {
    // Built from the same option table the parser uses, so the options listed are always the ones
    // accepted.
    return QStringLiteral("Usage: ") + Usage("linearity") +
           QStringLiteral(
               "\nMeasures the camera's transfer curve (how its codes follow the light) from pictures of a steady "
               "lamp taken at three exposures or more, read with the configuration's strip. The light is "
               "proportional to the exposure, so the right curve makes every strip column's mean, once "
               "linearised pixel by pixel, a straight line in the exposure. A power law's gamma is fitted, and "
               "the named curves are tried too; prints CSV:\n"
               "  curve,<none|srgb|rec709|gamma: the best fit, a named one when it fits about as well as the "
               "power>\n"
               "  gamma,<the fitted power (the stored one when curve is gamma)>\n"
               "  residual,<of the best curve: root mean square departure from proportional, relative to the "
               "signal>\n"
               "  residual_none,... residual_srgb,... residual_rec709,... residual_gamma,...\n"
               "  signals,<strip columns and channels used>\n"
               "A column's channel counts at an exposure when none of its pixels is at 255 and its mean code is "
               "40 or more (well above the dark noise), and counts only with three such exposures, the largest "
               "at least twice the smallest.\n\nOptions:\n") +
           OptionsHelp(kLinearityOptions) +
           QStringLiteral(
               "\nExit status: 0 done, 1 failed (a picture or camera not read, no column usable, a file not "
               "written: the configuration is then unchanged), 2 wrong arguments.\n");
}

CommandResult RunLinearity(const QStringList& args) {
    QCommandLineParser parser;
    // Help, a parse error or a stray positional argument ends the command here.
    if (auto ended = ParseCommand(parser, "linearity", kLinearityOptions, args, LinearityHelp())) return *ended;
    LinearityArgs a;
    a.config = parser.value(QStringLiteral("config")).toStdString();
    a.save = parser.isSet(QStringLiteral("save"));
    // The configuration is needed even without --save, since it holds the strip the series is read
    // with.
    if (a.config.empty()) return UsageError("linearity", "--config FILE is required");
    const bool images = parser.isSet(QStringLiteral("image")), cam = parser.isSet(QStringLiteral("camera"));
    // True for both or for neither: exactly one source of frames is allowed.
    if (images == cam)
        return UsageError("linearity", "give either --image FILE@EXPOSURE (three or more) or --camera N");
    std::optional<Failure> bad;
    if (images) {
        // Options that only steer a camera are refused with pictures instead of being silently
        // ignored.
        for (const char* name : {"exposure", "frames", "wait"})
            if (parser.isSet(QString::fromLatin1(name)))
                return UsageError("linearity", "--" + std::string(name) + " applies to --camera");
        for (const QString& item : parser.values(QStringLiteral("image"))) {
            const int at = item.lastIndexOf(QLatin1Char('@'));
            const auto exposure = at > 0 ? ExposureOf(item.mid(at + 1)) : std::nullopt;
            if (!exposure)
                return UsageError("linearity", "--image takes FILE@EXPOSURE with an exposure above 0, not '" +
                                                   item.toStdString() + "'");
            a.series.push_back(Exposed{item.left(at).toStdString(), *exposure});
        }
    } else {
        // Ranges are checked here, so a bad value is a usage error (exit 2) before any camera is
        // opened.
        const auto slot = WholeNumber(parser, "camera", 0, camera::DeviceSlotCount - 1, -1, bad);
        if (bad) return UsageError("linearity", bad->message);
        a.camera = *slot;
        const auto frames = WholeNumber(parser, "frames", 1, 100, 3, bad);
        if (bad) return UsageError("linearity", bad->message);
        a.frames = *frames;
        const auto wait = WholeNumber(parser, "wait", 1, 3600, kCameraWaitSeconds, bad);
        if (bad) return UsageError("linearity", bad->message);
        a.waitSeconds = *wait;
        // A camera series has no other source of exposures, so --exposure is required.
        if (!parser.isSet(QStringLiteral("exposure")))
            return UsageError("linearity", "--camera needs --exposure E,E,... (three or more)");
        const QString text = parser.value(QStringLiteral("exposure"));
        for (const QString& word : text.split(QLatin1Char(','))) {
            const auto exposure = ExposureOf(word);
            // Each comma-separated word must be a whole number from 1 to 1e9: "10,,20" (an empty
            // word) and "12.5" are both refused.
            if (!exposure || *exposure != std::floor(*exposure) || *exposure > 1e9)
                return UsageError("linearity",
                                  "--exposure takes whole exposure values above 0 joined by commas, not '" +
                                      text.toStdString() + "'");
            a.series.push_back(Exposed{"", *exposure});
        }
    }
    // Counts entries, not distinct exposures; with fewer than three the fit is never tried.
    if (a.series.size() < 3) return UsageError("linearity", "an exposure series needs three exposures at least");
    // Each run measures into a fresh state of its own, so nothing from another command carries
    // into the fit.
    auto st = std::make_unique<kp::State>();
    return Linearity(*st, a);
}

}  // namespace cli
