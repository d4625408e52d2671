/*
 * Tests the scrolling spectrum history that graph::PushHistory keeps both as stored spectra and as
 * a 50-row waterfall image, along with recall of old lines and the reference wave helpers. The
 * fixture sets up a state four columns wide plus one spare column, and a dark image. Each test
 * fills st.spectrum, pushes or stores it, then reads back history entries, pixels or
 * referenceWave. In these tests entry 0 and image rows 0 and 1 hold the newest line, and a frozen
 * push changes neither.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"
#include "display/graphdata.h"
#include "platform/canvas.h"
#include "tests/support/ownstate.h"

namespace {

namespace kp = konstatyapremenne;

// Each test gets a fresh state and a background of RGB 3,3,3, so a row still at that colour was
// never written.
class History : public ::testing::Test {
  protected:
    static constexpr int W = 4;
    QImage image{W, 50, QImage::Format_RGB32};
    std::unique_ptr<kp::State> own_ = NewState();
    kp::State& st = *own_;

    void SetUp() override {
        st.stripWidth = W;
        // Gives the arrays W columns plus the spare column, which is why history entries are
        // checked for W + 1 columns.
        kp::ResizeArrays(st, W, 1);
        image.fill(0xff030303u);
    }
    // A spectrum whose every value is n (blue n, green n + 1, red n + 2).
    void Fill(double n) {
        for (auto& s : st.spectrum) s = {n, n + 1, n + 2, n, n, n, n};
    }
    // Reads only column 0 of row y; Fill makes all columns equal, so one pixel stands for the row.
    kp::TColor Row(int y) const {
        return platform::Rgb32ToColor(reinterpret_cast<const std::uint32_t*>(image.constScanLine(y))[0]);
    }
};

TEST_F(History, PushAddsARowScrollsAndShiftsTheStoredSpectra) {
    for (int n = 1; n <= 3; ++n) {
        Fill(10.0 * n + 0.5);  // blue 10.5 -> 10, green 11.5 -> 12, red 12.5 -> 12 (halves to even)
        graph::PushHistory(st, &image, false);
    }
    // Red 32.5 and blue 30.5 round down to even, while green 31.5 rounds up to 32.
    EXPECT_EQ(Row(0), platform::RGBToColor(32, 32, 30));
    EXPECT_EQ(Row(1), platform::RGBToColor(32, 32, 30));  // rows 0 and 1 both show the newest line
    EXPECT_EQ(Row(2), platform::RGBToColor(22, 22, 20));
    EXPECT_EQ(Row(3), platform::RGBToColor(12, 12, 10));
    // Three pushes fill rows 0 to 3, so row 4 still holds the background.
    EXPECT_EQ(Row(4), platform::RGBToColor(3, 3, 3));
    EXPECT_DOUBLE_EQ(st.history[0][0][kp::blue], 30.5);
    EXPECT_DOUBLE_EQ(st.history[2][W - 1][kp::peak], 10.5);
    EXPECT_DOUBLE_EQ(st.history[3][0][kp::blue], 0.0);
    for (const auto& h : st.history) EXPECT_EQ(h.size(), static_cast<size_t>(W + 1));

    // Frozen: nothing moves.
    Fill(99);
    // The frozen push leaves both the image and history[0] as they were, though the spectrum now
    // holds 99.
    graph::PushHistory(st, &image, true);
    EXPECT_EQ(Row(0), platform::RGBToColor(32, 32, 30));
    EXPECT_DOUBLE_EQ(st.history[0][0][kp::blue], 30.5);
}

// Pushes 0 to 52 overflow the 51 entries twice, so entries 0 and 50 end up holding 52 and 2.
TEST_F(History, FiftyOnePushesDropTheOldest) {
    for (int n = 0; n < 53; ++n) {
        Fill(n);
        graph::PushHistory(st, &image, false);
    }
    EXPECT_DOUBLE_EQ(st.history[0][0][kp::mean], 52);
    EXPECT_DOUBLE_EQ(st.history[50][0][kp::mean], 2);
    // Row y, for y of at least 1, shows the line pushed y - 1 times before the newest: 52 - 48 = 4
    // gives red 6, green 5, blue 4.
    EXPECT_EQ(Row(49), platform::RGBToColor(6, 5, 4));  // row 49 shows the line of 48 redraws ago
}

// Over more than two full turns of the 51 entries (with a frozen redraw in
// between), every reader sees what a plain shifted copy holds: the stored
// entries, RecallHistory and the waterfall rows. The entries keep their
// storage, so a push allocates nothing.
TEST_F(History, ManyPushesMatchAPlainShiftedCopy) {
    constexpr int H = kp::HistorySize;
    std::vector<kp::xdata> entries(H, kp::xdata(W + 1));  // entry 0 newest
    std::vector<std::array<kp::TColor, W>> rows(50);      // waterfall rows 0 .. 49
    for (int y = 0; y < 50; ++y) rows[static_cast<size_t>(y)].fill(Row(y));
    // Records each entry's buffer address so the end of the test can show that pushes only reorder
    // buffers.
    std::vector<const kp::SpectrumColumn*> storage;
    for (const auto& h : st.history) storage.push_back(h.data());

    for (int n = 1; n <= 120; ++n) {
        for (int c = 0; c <= W; ++c)
            for (int f = 0; f < 7; ++f) st.spectrum[static_cast<size_t>(c)][static_cast<size_t>(f)] = n + 0.25 * c + f;
        // Push 70 is frozen, so the model skips its shift and the image and entries must stay as
        // after push 69.
        const bool frozen = n == 70;
        graph::PushHistory(st, &image, frozen);
        if (!frozen) {
            entries.pop_back();
            entries.insert(entries.begin(), st.spectrum);
            // Rows shift down from row 1, dropping row 49; rows 0 and 1 then both take the new
            // line.
            for (int y = 49; y >= 2; --y) rows[static_cast<size_t>(y)] = rows[static_cast<size_t>(y - 1)];
            for (int c = 0; c < W; ++c) {
                const auto& s = st.spectrum[static_cast<size_t>(c)];
                rows[0][static_cast<size_t>(c)] = platform::RGBToColor(static_cast<int>(numfmt::Round(s[kp::red])),
                                                                       static_cast<int>(numfmt::Round(s[kp::green])),
                                                                       static_cast<int>(numfmt::Round(s[kp::blue])));
            }
            rows[1] = rows[0];
        }
        for (size_t k = 0; k < H; ++k) ASSERT_EQ(st.history[k], entries[k]) << n << " entry " << k;
        for (int y = 0; y < 50; ++y) {
            const auto& row = rows[static_cast<size_t>(y)];
            for (int c = 0; c < W; ++c)
                ASSERT_EQ(platform::Rgb32ToColor(image.pixel(c, y)), row[static_cast<size_t>(c)])
                    << n << " row " << y << " column " << c;
        }
    }
    const kp::xdata live = st.spectrum;
    // Only lines below HistoryLines are recalled, so the oldest stored entry is not reached here.
    for (int line = 0; line < graph::HistoryLines; ++line) {
        graph::RecallHistory(st, line);
        EXPECT_EQ(st.spectrum, entries[static_cast<size_t>(line)]) << line;
    }
    st.spectrum = live;
    std::vector<const kp::SpectrumColumn*> after;
    for (const auto& h : st.history) after.push_back(h.data());
    // Sorting makes the comparison ignore order, so the same set of buffers must survive all 120
    // pushes.
    std::sort(storage.begin(), storage.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, storage);
}

TEST_F(History, RecallLimitsTheLine) {
    struct Case {
        int line;
        double expected;
    } cases[] = {{0, 52}, {1, 51}, {49, 3}, {50, 3}, {-5, 52}, {1000, 3}};
    for (int n = 0; n < 53; ++n) {
        Fill(n);
        // A null image still lets the spectrum be recorded into the history.
        graph::PushHistory(st, nullptr, false);
    }
    for (const auto& c : cases) {
        graph::RecallHistory(st, c.line);
        // Reading column 1 checks that recall copies more than column 0.
        EXPECT_DOUBLE_EQ(st.spectrum[1][kp::mean], c.expected) << c.line;
    }
    EXPECT_EQ(graph::ClampHistoryLine(-1), 0);
    EXPECT_EQ(graph::ClampHistoryLine(60), 49);
}

TEST_F(History, ImageOfAnotherSizeIsWrittenWithinItsBounds) {
    QImage narrow(2, 3, QImage::Format_RGB32);
    Fill(7);
    // Neither the 2 x 3 image nor the empty one stops the push; the second push moves the first
    // spectrum to entry 1.
    graph::PushHistory(st, &narrow, false);
    QImage empty;
    graph::PushHistory(st, &empty, false);
    EXPECT_DOUBLE_EQ(st.history[1][0][kp::blue], 7);
}

TEST_F(History, ReferenceWaveAndRelativeBase) {
    struct Case {
        int field;
        bool relative;
        double expected;
    } cases[] = {
        {kp::maximum, false, 12},
        {kp::mean, false, 2},
        {kp::filtered, false, 4},  // 12.5 -> 12, 2.5 -> 2, 3.5 -> 4
        {kp::maximum, true, 200},  // the base's maximum in relative mode
    };
    // Fields 3, 4 and 5 hold 2.5, 12.5 and 3.5, so each case shows which field is stored and that
    // it is rounded to even.
    for (auto& s : st.spectrum) s = {1, 1, 1, 2.5, 12.5, 3.5, 0};
    for (auto& s : st.referenceSpectrum) s = {0, 0, 0, 0, 200.4, 0, 0};
    for (const auto& c : cases) {
        std::fill(st.referenceWave.begin(), st.referenceWave.end(), -1.0);
        graph::StoreReferenceWave(st, c.field, c.relative);
        EXPECT_DOUBLE_EQ(st.referenceWave[0], c.expected) << c.field;
        EXPECT_DOUBLE_EQ(st.referenceWave[W - 1], c.expected);
        EXPECT_DOUBLE_EQ(st.referenceWave[W], -1.0);  // the spare column is not part of the wave
    }

    // Setting a value only in the spare column checks that the base copy covers all W + 1 columns.
    st.spectrum[W][kp::red] = 9;  // the spare column is copied too
    graph::CaptureRelativeBase(st);
    EXPECT_EQ(st.referenceSpectrum, st.spectrum);
    graph::ClearRelativeBase(st);
    // Clearing zeroes each column but keeps the size at W + 1.
    for (const auto& s : st.referenceSpectrum) EXPECT_EQ(s, kp::SpectrumColumn{});
    EXPECT_EQ(st.referenceSpectrum.size(), static_cast<size_t>(W + 1));
}

}  // namespace
