// Random geometry, strip types, frame sizes and options thrown at the strip
// tables and the pipeline. Run under AddressSanitizer, every frame and image
// lives in a buffer of exactly its size, so any read or write past it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/konstatyapremenne.h"
#include "frame_fixture.h"
#include "tests/support/ownstate.h"

namespace {

TEST(Robustness, RandomGeometryNeverLeavesTheBuffersAndGivesFiniteSpectra) {
    std::mt19937 rng(20261212);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto coin = [&] { return pick(0, 1) == 1; };
    const int positions[] = {-32768, -1, 0, 1, 2, 3, 50, 51, 3002, 3003, 32767, 40000};
    auto position = [&] { return coin() ? positions[pick(0, 11)] : pick(-20, 400); };
    const int sizes[][2] = {{1, 1}, {3, 3}, {2, 2}, {1, 7}, {640, 2}};

    auto own = NewState();
    kp::State& st = *own;
    int processed = 0;
    for (int round = 0; round < 800; ++round) {
        // Every fourth round places a strip whose last pixel is the buffer's
        // last pixel: a line falling one row per column to the bottom-right
        // corner, or a rectangle in that corner. The frame is then sized to it.
        const bool atEnd = round % 4 == 0;
        const int endFW = pick(1, 60), endFH = pick(1, 60);
        kp::StripTableInput in;
        in.left = position();
        in.top = position();
        in.width = position();
        in.height = position();
        in.stripType = pick(-1, 3);
        if (atEnd) {
            in.stripType = coin() ? kp::stLineDown : kp::stStrip;
            const int n = pick(1, std::min(endFW, endFH));
            in.width = in.stripType == kp::stStrip ? pick(1, endFW) : n;
            in.height = in.stripType == kp::stStrip ? pick(1, std::min(endFH, kp::MaxStripHeight)) : n;
            // Line types address frame column left and row top; the rectangle starts one before both.
            const int shift = in.stripType == kp::stStrip ? 1 : 0;
            in.left = endFW - in.width + shift;
            in.top = endFH - in.height + shift;
            in.liveWindowChecked = false;
        }
        in.videoWidth = atEnd ? endFW : coin() ? pick(-5, 700) : pick(0, 1) * 640;
        in.nmMin = pick(-5, 5) * 200;
        in.nmMax = pick(-5, 5) * 200;
        in.liveWindowChecked = !atEnd && coin();
        in.liveImageWidth = pick(0, 800);
        in.liveImageHeight = pick(0, 600);
        st.stripType = in.stripType;
        const kp::StripTableResult tables = kp::UpdateStripTables(st, in);
        ASSERT_GE(st.stripWidth, 1);
        ASSERT_LE(st.stripWidth, kp::MaxStripWidth);
        ASSERT_GE(st.stripHeight, 1);
        ASSERT_LE(st.stripHeight, kp::MaxStripHeight);
        ASSERT_EQ(tables.pxnmText.find("nan"), std::string::npos);
        ASSERT_EQ(tables.pxnmText.find("inf"), std::string::npos);
        ASSERT_TRUE(std::isfinite(kp::ColumnToNm(st, pick(-5, 3100))));

        for (int f = 0; f < 3; ++f) {
            int FW, FH;
            if (atEnd) {
                FW = endFW;
                FH = endFH;
            } else if (coin()) {
                FW = sizes[pick(0, 4)][0];
                FH = sizes[pick(0, 4)][1];
            } else {
                FW = pick(1, 420);
                FH = pick(1, 300);
            }
            TestFrame frame(FW, FH, static_cast<std::uint8_t>(pick(0, 255)), 0, 255);
            for (auto& b : frame.bytes) b = static_cast<std::uint8_t>(rng());
            if (!atEnd && coin() && !frame.bytes.empty()) frame.bytes.resize(frame.bytes.size() - 1);
            frame.bytes.shrink_to_fit();
            TestImage live(coin() ? FW : pick(1, 20), coin() ? FH : pick(1, 20));
            TestImage strip(coin() ? st.stripWidth : pick(1, 40), coin() ? tables.stripImageHeight : pick(1, 60));
            kp::FrameInput fin = frame.Input(static_cast<std::uint32_t>(rng()));
            fin.size = frame.bytes.size();
            fin.liveImage = live.Bits();
            fin.stripImage = strip.Bits();
            kp::MenuChecks checks;
            checks.freezemn = pick(0, 5) == 0;
            checks.horfiltermn = coin();
            checks.peakdetectmn = coin();
            checks.previewstripmn = coin();
            checks.livevideowindmn = coin();
            st.flipStrip = coin();
            st.detectNoise = coin();
            st.levelCut = pick(-1, 255);
            st.aggressiveFilter = coin();
            st.totaliserActive = coin();
            st.liveRefreshInterval = pick(0, 2) * 1000;
            const kp::FrameResult out = kp::ProcessFrame(st, fin, checks);
            ASSERT_TRUE(std::isfinite(st.frameRate));
            ASSERT_NE(std::string(out.caption).find("Video size: "), std::string::npos);
            if (atEnd) {
                ASSERT_FALSE(out.stripOutside) << FW << "x" << FH << " type " << in.stripType;
                ASSERT_EQ(out.columnsOutside, 0);
            }
            ASSERT_GE(out.columnsOutside, 0);
            ASSERT_LT(out.columnsOutside, st.stripWidth);
            if (out.stripOutside || checks.freezemn) continue;
            ++processed;
            for (int k = 0; k < st.stripWidth; ++k)
                for (double v : st.spectrum[static_cast<std::size_t>(k)]) ASSERT_TRUE(std::isfinite(v)) << k;
            ASSERT_EQ(st.samplesPerFrame, st.stripWidth * st.stripHeight);
            if (atEnd && st.stripHeight == 1) {
                // The last column holds the frame's last pixel.
                const kp::SpectrumColumn& last =
                    st.spectrum[static_cast<std::size_t>(st.flipStrip ? 0 : st.stripWidth - 1)];
                if (st.levelCut <= 0 && !st.detectNoise) {
                    ASSERT_EQ(std::lround(last[kp::blue]), frame.bytes[frame.bytes.size() - 3]);
                }
            }
        }
    }
    // The random geometry must also reach the reading code, not only the refusals.
    EXPECT_GT(processed, 100);
}

}  // namespace
