// The frame pipeline with a transfer curve: it averages linear values, not codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "frame_fixture.h"
#include "response/transfer.h"
#include "tests/support/ownstate.h"

namespace {

using response::Linearity;
using response::TransferCurve;

// Rows alternate between two colours, so every strip column of an even
// height holds both equally often.
TestFrame TwoRowFrame() {
    TestFrame f(64, 48);
    for (int y = 0; y < f.FH; ++y)
        for (int x = 0; x < f.FW; ++x)
            if (y % 2)
                f.Set(x, y, 200, 60, 255);
            else
                f.Set(x, y, 0, 120, 250);
    return f;
}

TEST(LinearPipeline, AveragesTheLinearValuesOfEveryStripType) {
    const TestFrame frame = TwoRowFrame();
    for (const Linearity curve : {Linearity{TransferCurve::Srgb, 2.2}, Linearity{TransferCurve::Gamma, 1.8}}) {
        const auto t = response::LinearTable(curve);
        for (int type : {kp::stStrip, kp::stLineUp, kp::stLineDown}) {
            SCOPED_TRACE(response::CurveLabel(curve) + " type " + std::to_string(type));
            auto own = NewState();
            kp::State& st = *own;
            response::SetLinearity(st, curve);
            PlaceStrip(st, 5, 10, 40, 8, type, frame.FW);
            st.totaliserActive = true;
            const kp::FrameResult r = kp::ProcessFrame(st, frame.Input(), NoOptions());
            ASSERT_TRUE(r.postMainCommand);
            double total = 0;
            for (int k = 0; k < st.stripWidth; ++k) {
                const kp::SpectrumColumn& c = st.spectrum[static_cast<std::size_t>(k)];
                if (type == kp::stStrip) {
                    EXPECT_NEAR(c[kp::blue], (t[0] + t[200]) / 2, 1e-9);
                    EXPECT_NEAR(c[kp::green], (t[120] + t[60]) / 2, 1e-9);
                    EXPECT_NEAR(c[kp::red], (t[250] + t[255]) / 2, 1e-9);
                } else {  // one pixel per column, from either row
                    const bool even = std::abs(c[kp::blue] - t[0]) < 1e-9;
                    EXPECT_NEAR(c[kp::blue], even ? t[0] : t[200], 1e-9);
                    EXPECT_NEAR(c[kp::green], even ? t[120] : t[60], 1e-9);
                }
                EXPECT_NEAR(c[kp::mean], (c[kp::blue] + c[kp::green] + c[kp::red]) / 3, 1e-6);
                total += c[kp::blue] * st.stripHeight;
            }
            // The strip keeps its codes (saturation is judged on them), the totals count linear light.
            if (type == kp::stStrip) {
                EXPECT_EQ(st.stripPixels[0][3].r + st.stripPixels[1][3].r, 255 + 250);
            }
            EXPECT_NEAR(st.totalBlue, total, 1.0);
        }
    }
}

TEST(LinearPipeline, NoiseFloorIsTakenOffInLinearValues) {
    TestFrame frame(64, 48, 80, 80, 80);
    for (int x = 0; x < frame.FW; ++x) frame.Set(x, frame.FH - 3, 30, 30, 30);  // the row the floor is read from
    const Linearity curve{TransferCurve::Rec709, 2.2};
    const auto t = response::LinearTable(curve);
    auto own = NewState();
    kp::State& st = *own;
    response::SetLinearity(st, curve);
    st.detectNoise = true;
    PlaceStrip(st, 5, 10, 40, 8, kp::stStrip, frame.FW);
    kp::ProcessFrame(st, frame.Input(), NoOptions());
    EXPECT_DOUBLE_EQ(st.noiseBlue, t[30]);
    EXPECT_NEAR(st.spectrum[4][kp::blue], t[80] - t[30], 1e-9);
}

// Switching the curve off gives the raw codes' results to the last bit, as
// if it had never been on.
TEST(LinearPipeline, NoneAfterACurveIsBitIdenticalToNeverHavingOne) {
    const TestFrame frame = TwoRowFrame();
    kp::MenuChecks checks = NoOptions();
    checks.horfiltermn = checks.peakdetectmn = true;
    auto fresh = NewState(), switched = NewState();
    for (kp::State* st : {fresh.get(), switched.get()}) {
        st->detectNoise = true;
        PlaceStrip(*st, 5, 10, 40, 8, kp::stStrip, frame.FW);
    }
    response::SetLinearity(*switched, {TransferCurve::Srgb, 2.2});
    kp::ProcessFrame(*switched, frame.Input(), checks);
    response::SetLinearity(*switched, {TransferCurve::None, 2.2});
    for (kp::State* st : {fresh.get(), switched.get()}) {
        st->spectrum.assign(st->spectrum.size(), kp::SpectrumColumn{});
        kp::ProcessFrame(*st, frame.Input(), checks);
    }
    ASSERT_EQ(fresh->spectrum.size(), switched->spectrum.size());
    EXPECT_EQ(std::memcmp(fresh->spectrum.data(), switched->spectrum.data(),
                          fresh->spectrum.size() * sizeof(kp::SpectrumColumn)),
              0);
    EXPECT_EQ(fresh->noiseBlue, switched->noiseBlue);
    EXPECT_EQ(fresh->spectrum[4][kp::green], 30.0);  // (120 + 60) / 2 less the floor of 60
}

}  // namespace
