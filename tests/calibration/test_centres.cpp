// Which centre estimator FindLines uses, chosen by its error on real lamp
// pictures, and the faults of the others that made the choice: a bright edge
// column, a clipped line with a colour-fringe ripple on its top.
//
// The error of an estimator on a picture: every atomic line of known
// wavelength is predicted from a polynomial through the other lines' centres
// (leave one out), and the RMS and worst of those residuals are taken. The
// estimator was chosen on the pictures the calibration was first built with
// (pointsadded, high-pressure-sodium, henespectrum) and is confirmed on
// pictures that played no part in that (test-spectrum-9, sample-image and a
// Spectracle fluorescent-lamp record). The pictures are read beside the
// repository; a missing one skips.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/fit.h"
#include "calibration/lines.h"
#include "real_spectra.h"

using calibration::CentreMethod;
using calibration::FindLines;
using calibration::Line;
using calibration::LineOptions;

namespace {

struct Wave {
    std::vector<double> mean;
    std::vector<std::uint8_t> clipped;
};

// The grey mean of rows row0..row1 and columns x0..x1, and which columns hold
// a 255 in any channel of those rows.
Wave PictureWave(const std::string& picture, int row0, int row1, int x0, int x1) {
    const QImage img(QString::fromStdString(realspectra::PictureDir() + "/" + picture));
    Wave w;
    if (img.isNull() || img.width() <= x1 || img.height() <= row1) return w;
    for (int x = x0; x <= x1; ++x) {
        double sum = 0;
        bool clip = false;
        for (int y = row0; y <= row1; ++y) {
            const QRgb p = img.pixel(x, y);
            sum += (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
            clip = clip || qRed(p) == 255 || qGreen(p) == 255 || qBlue(p) == 255;
        }
        w.mean.push_back(sum / (row1 - row0 + 1));
        w.clipped.push_back(clip ? 1 : 0);
    }
    return w;
}

// The raw intensity column of a Spectracle record (index,wavelength,intensityRaw,...).
Wave SpectracleWave(const std::string& file) {
    std::ifstream in(realspectra::PictureDir() + "/" + file);
    Wave w;
    std::string row;
    std::getline(in, row);
    while (std::getline(in, row)) {
        std::stringstream ss(row);
        std::string cell;
        for (int k = 0; k < 3 && std::getline(ss, cell, ','); ++k)
            if (k == 2) w.mean.push_back(255 * std::stod(cell));
    }
    w.clipped.assign(w.mean.size(), 0);
    return w;
}

struct KnownLine {
    double nm, column;  // column: where the line is, to within a few columns
};

struct Picture {
    const char* name;
    bool chosenOn;  // used to choose the estimator (else only to confirm it)
    Wave (*load)();
    std::vector<KnownLine> lines;
    double reach;  // a detected line counts as the known one within this many columns
    int order;     // of the polynomial the others predict a line with
};

std::vector<Picture> Pictures() {
    return {
        {"pointsadded.png",
         true,
         [] { return PictureWave("pointsadded.png", 119, 121, 0, 799); },
         {{404.6565, 30}, {435.8335, 118}, {546.0750, 429}, {576.9610, 515}},
         3,
         2},
        {"high-pressure-sodium.png",
         true,
         [] { return PictureWave("high-pressure-sodium.png", 119, 121, 0, 799); },
         {{435.8335, 182}, {546.0750, 471.5}, {576.9610, 552}, {579.0670, 557}},
         2.5,
         2},
        {"henespectrum.png",
         true,
         [] { return PictureWave("henespectrum.png", 130, 153, 330, 645); },
         {{388.8648, 12},
          {447.1479, 76},
          {471.3146, 101},
          {492.1931, 124},
          {501.5678, 133},
          {594.4834, 227.4},
          {602.9997, 236.3},
          {609.6163, 242.9},
          {614.3063, 248},
          {621.7281, 255.3},
          {626.6495, 260.5},
          {633.4428, 267.2},
          {640.2248, 274},
          {650.6528, 285},
          {659.8953, 294},
          {667.8277, 303}},
         2,
         3},
        {"test-spectrum-9.png",
         false,
         [] { return PictureWave("test-spectrum-9.png", 0, 0, 0, 799); },
         {{404.6565, 153}, {435.8335, 193}, {546.0750, 321}},
         3,
         1},
        {"sample-image.png",
         false,
         [] { return PictureWave("sample-image.png", 60, 89, 0, 639); },
         {{435.8335, 115}, {487.7, 154}, {546.0750, 194.3}, {611.6, 241}},
         3,
         1},
        {"fluorescent_lamp_good_calibration.csv",
         false,
         [] { return SpectracleWave("fluorescent_lamp_good_calibration.csv"); },
         {{404.6565, 337}, {435.8335, 470}, {546.0750, 927}},
         6,
         2},
    };
}

constexpr int kCount = 6;
const char* const kNames[kCount] = {"centroid",     "parabola", "log-parabola", "half-height midpoint",
                                    "gaussian fit", "adaptive"};
const CentreMethod kMethods[kCount] = {CentreMethod::Centroid, CentreMethod::Parabola,    CentreMethod::Gaussian,
                                       CentreMethod::Midpoint, CentreMethod::GaussianFit, CentreMethod::Adaptive};

struct Error {
    int found = 0, known = 0;
    double rms = 0, worst = 0;  // nm, leave one out
};

Error LeaveOneOut(const Picture& p, const Wave& w, CentreMethod m) {
    LineOptions o;
    o.method = m;
    o.clipped = w.clipped.data();
    const std::vector<Line> lines = FindLines(w.mean.data(), static_cast<int>(w.mean.size()), o);
    std::vector<calibration::CalPair> pairs;
    for (const KnownLine& k : p.lines) {
        const Line* best = nullptr;
        for (const Line& l : lines)
            if (std::fabs(l.centre - k.column) <= p.reach &&
                (best == nullptr || std::fabs(l.centre - k.column) < std::fabs(best->centre - k.column)))
                best = &l;
        if (best != nullptr) pairs.push_back({best->centre, k.nm});
    }
    Error e;
    e.known = static_cast<int>(p.lines.size());
    e.found = static_cast<int>(pairs.size());
    double ss = 0;
    int held = 0;
    for (std::size_t i = 1; i + 1 < pairs.size(); ++i) {
        std::vector<calibration::CalPair> others = pairs;
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
        const calibration::PolyFit fit = calibration::FitPolynomial(
            others, std::min(p.order, static_cast<int>(others.size()) - 1), static_cast<int>(w.mean.size()));
        if (!fit.ok) continue;
        const double r = fit.Evaluate(pairs[i].pixel) - pairs[i].nm;
        ss += r * r;
        ++held;
        e.worst = std::max(e.worst, std::fabs(r));
    }
    e.rms = held == 0 ? 0 : std::sqrt(ss / held);
    return e;
}

}  // namespace

// The default estimator has the smallest error summed over the pictures it
// was chosen on, finds every known line there, and on the pictures kept for
// confirmation it finds every line and is no worse than the log-parabola the
// program used before.
TEST(Centres, DefaultEstimatorChosenByMeasuredError) {
    const CentreMethod chosen = LineOptions{}.method;
    double sum[kCount] = {};
    int pictures = 0;
    for (const Picture& p : Pictures()) {
        const Wave w = p.load();
        if (w.mean.empty()) {
            std::printf("%-40s not found, skipped\n", p.name);
            continue;
        }
        ++pictures;
        Error errors[kCount];
        for (int k = 0; k < kCount; ++k) {
            errors[k] = LeaveOneOut(p, w, kMethods[k]);
            std::printf("%-40s %-6s %-21s %d/%d lines  rms %.3f  worst %.3f nm\n", p.name,
                        p.chosenOn ? "choose" : "check", kNames[k], errors[k].found, errors[k].known, errors[k].rms,
                        errors[k].worst);
            if (p.chosenOn) sum[k] += errors[k].found == errors[k].known ? errors[k].rms : 1e9;
        }
        const Error& c = errors[static_cast<int>(chosen)];
        EXPECT_EQ(c.found, c.known) << p.name;
        if (!p.chosenOn) {
            EXPECT_LE(c.rms, errors[static_cast<int>(CentreMethod::Gaussian)].rms + 0.02) << p.name;
        }
    }
    if (pictures == 0) GTEST_SKIP() << "no picture at " << realspectra::PictureDir();
    for (int k = 0; k < kCount; ++k) std::printf("sum over the choosing pictures, %-21s %.3f nm\n", kNames[k], sum[k]);
    for (int k = 0; k < kCount; ++k) EXPECT_LE(sum[static_cast<int>(chosen)], sum[k]) << kNames[k];
}

// Hg 546.07 on the end of the Tb 543.5 band of a fluorescent lamp, whose own
// weak hump (3 counts) is far below the mercury line's top: the line is
// centred on its top (column 429.5 as read off the picture), not between the
// band's half-height crossings (425.5: the hump was taken for a colour fringe
// on a rough top). Its top is three columns wide in this strip, so within
// about a column is what the shape tells.
TEST(Centres, MercuryLineOnAPhosphorBandCentredOnItsTop) {
    const Wave w = PictureWave("pointsadded.png", 123, 132, 0, 799);
    if (w.mean.empty()) GTEST_SKIP() << "pointsadded.png not found";
    LineOptions o;
    o.clipped = w.clipped.data();
    const std::vector<Line> lines = FindLines(w.mean.data(), static_cast<int>(w.mean.size()), o);
    const auto near = std::min_element(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return std::fabs(a.centre - 429.5) < std::fabs(b.centre - 429.5);
    });
    ASSERT_NE(near, lines.end());
    EXPECT_NEAR(near->centre, 429.5, 1.1);
}
