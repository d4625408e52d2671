// The least-squares polynomial calibration: exact recovery, refusals, curve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "calibration/fit.h"

using calibration::CalPair;
using calibration::Curve;
using calibration::FillCurve;
using calibration::FitPolynomial;
using calibration::PolyFit;

namespace {

double Poly(const std::vector<double>& a, double x) {
    double v = 0;
    for (std::size_t k = a.size(); k-- > 0;) v = v * x + a[k];
    return v;
}

}  // namespace

// Pairs taken from an exact polynomial give back that polynomial, at any
// column range (the variable is centred and scaled) and with more pairs than
// needed; the residuals are zero.
TEST(Fit, RecoversExactPolynomials) {
    struct Case {
        int order;
        std::vector<double> a;  // in powers of the pixel
        std::vector<double> pixels;
        int width;
    };
    const Case cases[] = {
        {1, {400, 0.5}, {10, 700}, 800},
        {1, {380, 0.15}, {100.5, 900.25, 1500, 2999}, 3002},
        {2, {394.9, 0.352, -5.968e-6}, {30, 118, 430, 608, 663}, 800},
        {3, {394.9, 0.352, -5.968e-6, 1.96e-8}, {30, 118, 430, 608, 663}, 800},
        {3, {394.9, 0.352, -5.968e-6, 1.96e-8}, {30, 118, 430, 663}, 800},
        {3, {300, 0.2, 1e-6, -1e-11}, {2900, 2930.5, 2960, 2990, 3001}, 3002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " first pixel " << c.pixels[0]);
        std::vector<CalPair> pairs;
        for (double p : c.pixels) pairs.push_back({p, Poly(c.a, p)});
        const PolyFit f = FitPolynomial(pairs, c.order, c.width);
        ASSERT_TRUE(f.ok) << f.message;
        EXPECT_TRUE(f.message.empty());
        EXPECT_EQ(f.exact, c.pixels.size() == static_cast<std::size_t>(c.order) + 1);
        EXPECT_TRUE(f.increasing);
        EXPECT_LT(f.rms, 1e-9);
        EXPECT_LT(f.worst, 1e-9);
        ASSERT_EQ(f.residuals.size(), pairs.size());
        for (int col = 0; col < c.width; col += 37)
            EXPECT_NEAR(f.Evaluate(col), Poly(c.a, col), 1e-8) << "column " << col;
        const std::vector<double> back = f.PixelCoefficients();
        ASSERT_EQ(back.size(), static_cast<std::size_t>(c.order) + 1);
        for (std::size_t k = 0; k < back.size(); ++k)
            EXPECT_NEAR(back[k], k < c.a.size() ? c.a[k] : 0, 1e-9 * std::max(1.0, std::fabs(c.a[k])));
    }
}

// Noisy pairs: least squares, residuals are fit minus given, RMS as defined.
TEST(Fit, ResidualsAndRms) {
    const std::vector<CalPair> pairs = {{0, 400.1}, {100, 449.9}, {200, 500.1}, {300, 549.9}};
    const PolyFit f = FitPolynomial(pairs, 1, 400);
    ASSERT_TRUE(f.ok);
    EXPECT_FALSE(f.exact);
    double ss = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_NEAR(f.residuals[i], f.Evaluate(pairs[i].pixel) - pairs[i].nm, 1e-12);
        ss += f.residuals[i] * f.residuals[i];
    }
    EXPECT_NEAR(f.rms, std::sqrt(ss / 4), 1e-12);
    EXPECT_NEAR(f.Evaluate(150), 475, 0.1);
}

// Wavelength may fall with the column (red on the left) as long as it does so throughout.
TEST(Fit, DecreasingScaleAccepted) {
    const PolyFit f = FitPolynomial({{0, 700}, {300, 550}, {600, 400}}, 2, 640);
    ASSERT_TRUE(f.ok) << f.message;
    EXPECT_FALSE(f.increasing);
}

TEST(Fit, Refusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<CalPair> pairs;
        int order;
        int width;
        const char* inMessage;
    };
    const Case cases[] = {
        {"no pairs", {}, 1, 800, "at least 2"},
        {"one pair", {{10, 500}}, 1, 800, "at least 2"},
        {"three pairs for a cubic", {{10, 400}, {300, 500}, {600, 600}}, 3, 800, "at least 4"},
        {"same pixel twice", {{10, 400}, {10, 401}, {600, 600}}, 2, 800, "different pixels"},
        {"order 0", {{10, 400}, {600, 600}}, 0, 800, "order"},
        {"order 4", {{1, 400}, {2, 401}, {3, 402}, {4, 403}, {5, 404}}, 4, 800, "order"},
        {"not a number", {{10, 400}, {nan, 500}, {600, 600}}, 1, 800, "numbers"},
        {"negative wavelength", {{10, -400}, {600, 600}}, 1, 800, "positive"},
        {"width 0", {{10, 400}, {600, 600}}, 1, 0, "strip width"},
        {"width too big", {{10, 400}, {600, 600}}, 1, 3003, "strip width"},
        {"turns back", {{0, 400}, {200, 600}, {400, 650}, {600, 500}}, 2, 800, "turns back"},
        {"wavelength below zero at column 0", {{500, 10}, {600, 600}}, 1, 800, "pixel 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PolyFit f = FitPolynomial(c.pairs, c.order, c.width);
        EXPECT_FALSE(f.ok);
        EXPECT_NE(f.message.find(c.inMessage), std::string::npos) << f.message;
        Curve curve{};
        curve.fill(7);
        EXPECT_FALSE(FillCurve(f, 800, curve));
        EXPECT_EQ(curve[0], 7);
    }
}

TEST(Fit, FillCurve) {
    const PolyFit f = FitPolynomial({{0, 400}, {799, 799.5}}, 1, 800);
    ASSERT_TRUE(f.ok);
    Curve curve{};
    ASSERT_TRUE(FillCurve(f, 800, curve));
    EXPECT_NEAR(curve[0], 400, 1e-9);
    EXPECT_NEAR(curve[400], 600, 1e-9);
    EXPECT_NEAR(curve[799], 799.5, 1e-9);
    for (std::size_t c = 800; c < curve.size(); ++c) EXPECT_EQ(curve[c], curve[799]);
    Curve keep{};
    keep.fill(3);
    EXPECT_FALSE(FillCurve(f, 0, keep));
    EXPECT_FALSE(FillCurve(f, calibration::MaxCurveWidth + 1, keep));
    EXPECT_EQ(keep[5], 3);
    ASSERT_TRUE(FillCurve(f, calibration::MaxCurveWidth, curve));
    EXPECT_NEAR(curve[3002], f.Evaluate(3001), 1e-9);
}

// Each pair read on a fit through the others: the figures a fit's own RMS
// cannot give. Through as many pairs as the fit has parameters the fit says
// nothing about its accuracy, and the summary says so instead of an RMS.
TEST(Fit, LeaveOneOutFigures) {
    // A straight scale read with a small error at one pair.
    const std::vector<CalPair> pairs = {{0, 400}, {100, 450}, {200, 500.3}, {300, 550}, {400, 600}};
    const calibration::FitCheck c = calibration::LeaveOneOut(pairs, 1, 401);
    ASSERT_TRUE(c.checkable);
    ASSERT_EQ(c.residuals.size(), pairs.size());
    // The middle pair, left out, is predicted at 500 by the four others.
    EXPECT_NEAR(c.residuals[2], -0.3, 1e-9);
    EXPECT_EQ(c.worstPair, 2);
    EXPECT_NEAR(c.worst, 0.3, 1e-9);
    const PolyFit f = FitPolynomial(pairs, 1, 401);
    ASSERT_TRUE(f.ok);
    EXPECT_GT(f.check.rms, f.rms);  // the fit's own residuals flatter it
    EXPECT_NEAR(f.check.rms, c.rms, 1e-12);

    // Three lines, three parameters: exact, and nothing to check.
    const std::vector<CalPair> three = {{115.3, 435.8335}, {194.3, 546.075}, {240.8, 611.6}};
    const PolyFit exact = FitPolynomial(three, 2, 640);
    ASSERT_TRUE(exact.ok) << exact.message;
    EXPECT_FALSE(exact.check.checkable);
    const std::string summary = calibration::FitSummary(exact, 3, 640);
    EXPECT_NE(summary.find("cannot be checked"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("RMS"), std::string::npos) << summary;
    // One more pair and it can be.
    std::vector<CalPair> four = three;
    four.push_back({153.5, 487.7});
    const PolyFit checked = FitPolynomial(four, 2, 640);
    ASSERT_TRUE(checked.ok);
    EXPECT_TRUE(checked.check.checkable);
    EXPECT_NE(calibration::FitSummary(checked, 4, 640).find("leave-one-out RMS"), std::string::npos);
}

// The default order is the one whose leave-one-out error is smallest, a
// higher one only when clearly better: an exactly straight scale read with
// the usual error of a line centre keeps order 1 (a cubic through five such
// lines follows the errors and runs nm off at the ends), a bent one gets
// the order it needs. A curve fitted far beyond its outermost pairs says so.
TEST(Fit, OrderByLeaveOneOut) {
    const double noise[] = {0.04, -0.05, 0.03, -0.02, 0.05, -0.04, 0.02};
    std::vector<CalPair> straight, bent;
    for (int i = 0; i < 5; ++i) {
        const double px = 60 + 160.0 * i + noise[i] * 5;
        straight.push_back({px, 380 + 0.36 * (60 + 160.0 * i)});
    }
    for (int i = 0; i < 7; ++i) {
        const double x = 30 + 120.0 * i;
        bent.push_back({x, 394.9 + 0.352 * x - 5.968e-5 * x * x + noise[i] * 0.1});
    }
    EXPECT_EQ(calibration::OrderByLeaveOneOut(straight, 800), 1);
    EXPECT_EQ(calibration::OrderByLeaveOneOut(bent, 800), 2);
    EXPECT_EQ(calibration::OrderByLeaveOneOut({{10, 400}, {700, 650}}, 800), 1);  // nothing to check: straight

    const std::vector<CalPair> middle = {{300, 500}, {350, 518}, {400, 536.2}, {450, 554}, {500, 572.1}};
    const PolyFit cubic = FitPolynomial(middle, 3, 800);
    ASSERT_TRUE(cubic.ok) << cubic.message;
    EXPECT_TRUE(cubic.check.extrapolates);
    EXPECT_NE(calibration::FitSummary(cubic, 5, 800).find("extrapolated"), std::string::npos);
    const PolyFit line = FitPolynomial(middle, 1, 800);
    EXPECT_FALSE(line.check.extrapolates);  // a straight line is what the pairs say everywhere
    EXPECT_EQ(calibration::FitSummary(line, 5, 800).find("extrapolated"), std::string::npos);
}
