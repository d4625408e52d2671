// The frame path allocates nothing: every allocation function of the process
// is counted around ProcessFrame (tests/support/allocations.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "calibration/peaklines.h"
#include "core/konstatyapremenne.h"
#include "frame_fixture.h"
#include "response/transfer.h"
#include "tests/support/allocations.h"
#include "tests/support/ownstate.h"

namespace {

TEST(FramePath, AllocatesNothing) {
    auto own = NewState();
    kp::State& st = *own;
    st.totaliserActive = true;
    st.detectNoise = true;
    st.levelCut = 3;
    TestFrame frame(320, 240, 10, 20, 30);
    TestImage live(320, 240);
    std::uint32_t tick = 1000;
    // Each type inside the frame, then passing its right edge (columns read as black).
    for (int placed = 0; placed < 6; ++placed) {
        const int type = placed % 3;
        const kp::StripTableResult tables = PlaceStrip(st, placed < 3 ? 20 : 200, 30, 250, 40, type, 320);
        TestImage strip(tables.stripImageWidth, tables.stripImageHeight);
        kp::MenuChecks checks;
        checks.horfiltermn = checks.peakdetectmn = checks.livevideowindmn = true;
        for (bool flip : {false, true}) {
            st.flipStrip = flip;
            kp::FrameInput in = frame.Input(tick += 100);
            in.liveImage = live.Bits();
            in.stripImage = strip.Bits();
            kp::ProcessFrame(st, in, checks);  // first use may set up the C locale once
            const long before = orvex_test::Allocations();
            in.tick = tick += 100;
            const kp::FrameResult out = kp::ProcessFrame(st, in, checks);
            const long during = orvex_test::Allocations() - before;
            EXPECT_EQ(during, 0) << "type " << type << " flip " << flip << " columns outside " << out.columnsOutside;
            EXPECT_EQ(out.columnsOutside, placed < 3 ? 0 : type == kp::stStrip ? 129 : 130);
            // The counted call did the whole work.
            EXPECT_TRUE(out.postMainCommand && out.liveImageRefreshed && out.stripPreviewed);
        }
    }
    // The counter itself works, for the C library's own allocations too.
    long before = orvex_test::Allocations();
    delete new int(3);
    EXPECT_GT(orvex_test::Allocations(), before);
#if !defined(__SANITIZE_ADDRESS__)
    before = orvex_test::Allocations();
    std::free(strdup("frame"));
    EXPECT_GT(orvex_test::Allocations(), before);
#endif
}

// With a transfer curve the frame path sums linear values: no allocation either.
TEST(FramePath, LinearCurveAllocatesNothing) {
    auto own = NewState();
    kp::State& st = *own;
    st.totaliserActive = true;
    st.detectNoise = true;
    response::SetLinearity(st, {kp::TransferCurve::Srgb, 2.2});
    TestFrame frame(320, 240, 10, 20, 30);
    for (int type : {kp::stStrip, kp::stLineUp}) {
        const kp::StripTableResult tables = PlaceStrip(st, 200, 30, 250, 40, type, 320);
        TestImage strip(tables.stripImageWidth, tables.stripImageHeight);
        kp::MenuChecks checks;
        checks.horfiltermn = checks.peakdetectmn = true;
        kp::FrameInput in = frame.Input(100);
        in.stripImage = strip.Bits();
        kp::ProcessFrame(st, in, checks);
        const long before = orvex_test::Allocations();
        const kp::FrameResult out = kp::ProcessFrame(st, in, checks);
        EXPECT_EQ(orvex_test::Allocations() - before, 0) << "type " << type;
        EXPECT_TRUE(out.postMainCommand && out.stripPreviewed);
    }
}

// The peak marks are found on every redraw of the live graph: with their
// working storage kept, finding the lines of the mean wave allocates nothing.
TEST(FramePath, PeakMarksAllocateNothing) {
    auto own = NewState();
    kp::State& st = *own;
    const int w = 640;
    st.stripWidth = w;
    kp::ResizeArrays(st, w, 1);
    for (int c = 0; c < w; ++c) {
        auto& s = st.spectrum[static_cast<std::size_t>(c)];
        const int d = c % 40 - 20;  // a line every 40 columns
        s[kp::mean] = 10 + 200.0 / (1 + d * d) + (c * 7 % 5);
        s[kp::peak] = 10 + 100.0 / (1 + 0.1 * d * d);
    }
    calibration::PeakScratch scratch;
    calibration::FindPeakMarks(st, w, scratch);
    ASSERT_GE(scratch.marks.size(), 10u);
    const long before = orvex_test::Allocations();
    calibration::FindPeakMarks(st, w, scratch);
    EXPECT_EQ(orvex_test::Allocations() - before, 0);
    EXPECT_GE(scratch.marks.size(), 10u);
}

}  // namespace
