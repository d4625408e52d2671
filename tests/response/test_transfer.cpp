// The transfer curves' tables and the words and values they are stored as.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "response/transfer.h"
#include "tests/support/ownstate.h"

namespace {

using response::Linearity;
using response::TransferCurve;

TEST(TransferCurve, TablesKeepTheEndsAndDecodeKnownValues) {
    struct Case {
        Linearity curve;
        double at10, at128;  // the linear values of the codes 10 and 128
    };
    const Case cases[] = {
        {{TransferCurve::None, 2.2}, 10.0, 128.0},
        {{TransferCurve::Srgb, 2.2}, 0.7739938, 55.0444275},
        {{TransferCurve::Rec709, 2.2}, 2.2222222, 66.6777843},
        {{TransferCurve::Gamma, 2.2}, 0.2051879, 55.9775281},
        {{TransferCurve::Gamma, 0.5}, 50.4975247, 180.6654367},
    };
    // Both ends must stay fixed, at 0 and 255, whatever the curve.
    for (const Case& c : cases) {
        SCOPED_TRACE(response::CurveLabel(c.curve));
        const auto t = response::LinearTable(c.curve);
        EXPECT_EQ(t[0], 0.0);
        EXPECT_EQ(t[255], 255.0);
        EXPECT_NEAR(t[10], c.at10, 1e-6);
        EXPECT_NEAR(t[128], c.at128, 1e-6);
        for (int i = 1; i < 256; ++i) ASSERT_GT(t[i], t[i - 1]) << i;  // rising, so 255 alone is full scale
        // Encoding is the inverse.
        for (int i : {0, 1, 10, 128, 254, 255}) EXPECT_NEAR(response::ToCode(c.curve, t[i]), i, 1e-9);
    }
}

// Gammas of 0, -2, 0.1, 5.5, NaN and infinity fall back to the default, while 0.5 is accepted
// above.
TEST(TransferCurve, OddValuesBecomeDefaults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double g : {0.0, -2.0, 0.1, 5.5, nan, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(response::Sanitised({TransferCurve::Gamma, g}).gamma, response::DefaultGamma) << g;
    // An enum value outside the four known curves reads as no curve.
    EXPECT_EQ(response::Sanitised({static_cast<TransferCurve>(7), 1.0}).curve, TransferCurve::None);
    // ToLinear sanitises its curve itself, so a NaN gamma decodes as the default of 2.2 does.
    EXPECT_EQ(response::ToLinear({TransferCurve::Gamma, nan}, 128),
              response::ToLinear({TransferCurve::Gamma, 2.2}, 128));
    EXPECT_EQ(response::ToLinear({TransferCurve::Srgb, 2.2}, 300), 255.0);  // clamped
    // Codes below 0 clamp to 0, as those above 255 clamp to 255.
    EXPECT_EQ(response::ToLinear({TransferCurve::Srgb, 2.2}, -4), 0.0);

    // Every curve's stored word parses back to the same curve.
    for (TransferCurve c : {TransferCurve::None, TransferCurve::Srgb, TransferCurve::Rec709, TransferCurve::Gamma})
        EXPECT_EQ(response::CurveFromWord(response::CurveWord(c)), c);
    EXPECT_EQ(response::CurveFromWord("sRGB"), TransferCurve::Srgb);
    // An unknown or empty word yields no curve rather than a default.
    EXPECT_FALSE(response::CurveFromWord("log"));
    EXPECT_FALSE(response::CurveFromWord(""));
}

TEST(TransferCurve, SetLinearitySwitchesThePipelinesTable) {
    auto own = NewState();
    kp::State& st = *own;
    EXPECT_FALSE(st.pipeline.linear);
    // A gamma of 9 is sanitised before storing, so both the kept linearity and the pipeline's
    // table are those of gamma 2.2.
    response::SetLinearity(st, {TransferCurve::Gamma, 9.0});
    EXPECT_TRUE(st.pipeline.linear);
    EXPECT_EQ(st.linearity.gamma, response::DefaultGamma);
    EXPECT_EQ(st.pipeline.linearTable, response::LinearTable({TransferCurve::Gamma, 2.2}));
    // Choosing no curve turns the linear flag off again.
    response::SetLinearity(st, {TransferCurve::None, 2.2});
    EXPECT_FALSE(st.pipeline.linear);
}

}  // namespace
