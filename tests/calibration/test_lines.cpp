// Line centres, widths and heights on synthetic waves, and safety on bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "calibration/lines.h"

using calibration::CentreMethod;
using calibration::FindLines;
using calibration::Line;
using calibration::LineOptions;

namespace {

struct Gauss {
    double centre, sigma, height;
};

std::vector<double> Wave(int n, double base, const std::vector<Gauss>& lines, double noise = 0) {
    std::vector<double> w(static_cast<std::size_t>(n), base);
    std::uint32_t seed = 12345;
    for (int i = 0; i < n; ++i) {
        for (const Gauss& g : lines)
            w[static_cast<std::size_t>(i)] += g.height * std::exp(-0.5 * std::pow((i - g.centre) / g.sigma, 2));
        if (noise > 0) {
            seed = seed * 1664525u + 1013904223u;
            w[static_cast<std::size_t>(i)] += noise * ((seed >> 8) / double(1u << 24) - 0.5) * 2;
        }
    }
    return w;
}

std::vector<Line> Find(const std::vector<double>& w, CentreMethod m = CentreMethod::Gaussian) {
    LineOptions o;
    o.method = m;
    return FindLines(w.data(), static_cast<int>(w.size()), o);
}

}  // namespace

// The default (log-parabola) centre is exact for a Gaussian line wherever it
// falls between columns; the width comes from interpolated half-height crossings.
TEST(Lines, GaussianCentreWidthAndHeight) {
    for (double sigma : {0.8, 1.2, 2.0, 4.0}) {
        for (double c : {100.0, 100.25, 100.5, 100.73, 100.99}) {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << " centre " << c);
            const auto lines = Find(Wave(200, 10, {{c, sigma, 200}}));
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NEAR(lines[0].centre, c, 0.01);
            EXPECT_NEAR(lines[0].height, 200 * std::exp(-0.5 * std::pow((lines[0].column - c) / sigma, 2)), 1e-6);
            EXPECT_NEAR(lines[0].baseline, 10, 1e-6);
            EXPECT_NEAR(lines[0].fwhm, 2.3548 * sigma, sigma < 1 ? 0.4 : 0.2);
            EXPECT_FALSE(lines[0].blended);
        }
    }
}

// A line on a sloping background (a band's flank, a broad wing) is centred
// on the line, not pulled up the slope: the background under it is the
// straight line between its valleys.
TEST(Lines, LineOnASlopeNotPulledUpIt) {
    struct Case {
        double base, slope, centre, sigma, height;
    };
    const Case cases[] = {
        {10, 0.5, 100.3, 2.5, 20},
        {10, 1.0, 100.3, 2.0, 30},
        {220, -0.5, 100.7, 2.5, 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "slope " << k.slope << " centre " << k.centre);
        std::vector<double> w = Wave(200, 0, {{k.centre, k.sigma, k.height}});
        for (std::size_t i = 0; i < w.size(); ++i) w[i] += k.base + k.slope * static_cast<double>(i);
        const auto lines = Find(w);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NEAR(lines[0].centre, k.centre, 0.02);
    }
}

// The other two methods stay within a few hundredths of a column.
TEST(Lines, CentroidAndParabolaCloseOnGaussians) {
    for (CentreMethod m : {CentreMethod::Centroid, CentreMethod::Parabola}) {
        for (double c : {50.1, 50.37, 50.5, 50.81}) {
            const auto lines = Find(Wave(100, 0, {{c, 1.5, 100}}), m);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NEAR(lines[0].centre, c, 0.1) << "method " << static_cast<int>(m) << " centre " << c;
        }
    }
}

// Two lines a few columns apart are two lines when the wave dips between
// them; each centre stays on its own line.
TEST(Lines, CloseLinesSeparated) {
    struct Case {
        double a, b, sigma, ha, hb, tol;
    };
    const Case cases[] = {
        {100, 104, 1.0, 100, 100, 0.05},  // 4 columns apart
        {100, 105.5, 1.5, 100, 60, 0.2},  // unequal heights
        {100, 109, 2.0, 50, 100, 0.05},   // 9 columns apart
        {200.3, 203.6, 0.9, 80, 80, 0.1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a << " and " << k.b);
        const auto lines = Find(Wave(300, 5, {{k.a, k.sigma, k.ha}, {k.b, k.sigma, k.hb}}));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NEAR(lines[0].centre, k.a, k.tol);
        EXPECT_NEAR(lines[1].centre, k.b, k.tol);
    }
}

// Noise ripples on a line or on the background are not lines of their own.
TEST(Lines, NoiseDoesNotSplitLines) {
    for (double noise : {0.5, 2.0, 4.0}) {
        SCOPED_TRACE(testing::Message() << "noise " << noise);
        const auto lines = Find(Wave(800, 20, {{200.4, 3, 150}, {500.7, 6, 100}}, noise));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NEAR(lines[0].centre, 200.4, 0.1);
        EXPECT_NEAR(lines[1].centre, 500.7, 0.3);
    }
}

// A clipped (saturated) line: the centre is the middle of the flat top.
TEST(Lines, SaturatedTopCentred) {
    auto w = Wave(100, 0, {{40.5, 3, 400}});
    for (double& v : w) v = std::min(v, 255.0);
    const auto lines = Find(w);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].saturated);
    EXPECT_NEAR(lines[0].centre, 40.5, 0.01);
}

// No input can make it read out of bounds, loop or return nonsense.
TEST(Lines, SafeOnAnyInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(FindLines(nullptr, 10).empty());
    const std::vector<double> three = {1, 5, 1};
    EXPECT_TRUE(FindLines(three.data(), 0).empty());
    EXPECT_TRUE(FindLines(three.data(), -5).empty());
    EXPECT_TRUE(FindLines(three.data(), 2).empty());
    EXPECT_LE(FindLines(three.data(), 3).size(), 1u);  // too short to tell noise from lines
    LineOptions any;
    any.noiseFactor = 0;
    EXPECT_EQ(FindLines(three.data(), 3, any).size(), 1u);

    const std::vector<std::vector<double>> noLines = {
        std::vector<double>(3002, 0.0), std::vector<double>(3002, 255.0), std::vector<double>(3002, nan),
        std::vector<double>(3002, inf), {0, 1, 2, 3, 4, 5, 6, 7},  // a ramp: its top is at the end
        {nan, inf, -inf, nan},
    };
    for (const auto& w : noLines) EXPECT_TRUE(FindLines(w.data(), static_cast<int>(w.size())).empty());

    // Non-finite values are the lowest value: the lines around them survive.
    auto w = Wave(3002, 10, {{1000, 2, 100}, {2000.5, 2, 100}});
    w[1500] = nan;
    w[1501] = -inf;
    w[1502] = inf;
    const auto lines = Find(w);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[1].centre, 2000.5, 0.01);

    // A zigzag over the widest strip: every result finite and inside the wave.
    std::vector<double> zig(3002);
    std::uint32_t seed = 7;
    for (double& v : zig) {
        seed = seed * 1664525u + 1013904223u;
        v = (seed >> 16) & 0xff;
    }
    for (CentreMethod m : {CentreMethod::Centroid, CentreMethod::Parabola, CentreMethod::Gaussian}) {
        LineOptions o;
        o.method = m;
        o.noiseFactor = 0;
        o.minFraction = 0;
        const auto all = FindLines(zig.data(), 3002, o);
        EXPECT_LE(all.size(), 200u);
        for (const Line& l : all) {
            ASSERT_TRUE(std::isfinite(l.centre) && std::isfinite(l.fwhm) && std::isfinite(l.height));
            EXPECT_GE(l.centre, 0);
            EXPECT_LE(l.centre, 3001);
            EXPECT_GE(l.fwhm, 0);
        }
    }
}

// A bright (or dark) first or last column is no background: the line next to
// it keeps its centre (a line at 12.30 was read at 12.00 beside a first
// column of 300, at 12.47 beside one of 130).
TEST(Lines, EdgeColumnDoesNotPullALine) {
    for (double edge : {0.0, 130.0, 300.0}) {
        for (bool last : {false, true}) {
            SCOPED_TRACE(testing::Message() << "edge column " << edge << (last ? " at the end" : " at the start"));
            std::vector<double> w = Wave(60, 10, {{last ? 60 - 1 - 12.3 : 12.3, 1.5, 100}, {30.6, 2, 80}});
            (last ? w.back() : w.front()) = edge;
            const auto lines = Find(w);
            ASSERT_EQ(lines.size(), 2u);
            const Line& near = last ? lines[1] : lines[0];
            EXPECT_NEAR(near.centre, last ? 60 - 1 - 12.3 : 12.3, 0.02);
            EXPECT_NEAR(near.height, 100 * std::exp(-0.5 * std::pow(0.3 / 1.5, 2)), 0.5);
        }
    }
}

namespace {

// A green line of a colour camera as the grey mean (r + g + b) / 3 shows it:
// green from a Gaussian clipped at 255, red and blue a weaker Gaussian with
// the colour fringes a camera's colour filter and compression add at its
// edges; clipped[i] where a channel reaches 255.
struct ColourLine {
    std::vector<double> mean;
    std::vector<std::uint8_t> clipped;
};

ColourLine GreenLine(double centre, double sigma, double green, double redBlue,
                     const std::vector<std::pair<int, double>>& fringes) {
    ColourLine c;
    for (int i = 0; i < 100; ++i) {
        const double g = std::min(255.0, 5 + green * std::exp(-0.5 * std::pow((i - centre) / sigma, 2)));
        double rb = 5 + redBlue * std::exp(-0.5 * std::pow((i - centre) / sigma, 2));
        for (const auto& [column, extra] : fringes)
            if (column == i) rb += extra;
        c.mean.push_back((g + 2 * rb) / 3);
        c.clipped.push_back(g >= 255 ? 1 : 0);
    }
    return c;
}

}  // namespace

// A broad line whose top colour fringes split into humps, and a clipped line
// with a fringe ripple beside its top: one line each, centred between its
// half-height crossings, the clipped one flagged saturated. (The log-parabola
// on the highest hump read the first 1.4 columns off, and both gave a second
// line at the ripple.)
TEST(Lines, FringedAndClippedLinesOneLineEach) {
    struct Case {
        const char* what;
        ColourLine line;
        double centre;
        bool saturated;
    };
    const Case cases[] = {
        {"broad line with fringe humps", GreenLine(50.7, 2.6, 220, 10, {{49, 30}, {52, 18}}), 50.7, false},
        {"clipped line, ripple on its flank", GreenLine(50.4, 3, 400, 150, {{53, -60}, {54, 60}}), 50.4, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LineOptions o;
        o.clipped = k.line.clipped.data();
        const auto lines = FindLines(k.line.mean.data(), static_cast<int>(k.line.mean.size()), o);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NEAR(lines[0].centre, k.centre, 0.25);
        EXPECT_EQ(lines[0].saturated, k.saturated);
        // Without the clipped columns a clipped line whose mean is not flat is not known as one.
        const auto blind = FindLines(k.line.mean.data(), static_cast<int>(k.line.mean.size()));
        ASSERT_FALSE(blind.empty());
        EXPECT_FALSE(blind[0].saturated);
    }
}
