// The strip chart's geometry: autoscale, time and value to pixels and back,
// and the sample under the pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/stripchart.h"

namespace {

using stripchart::Range;

TEST(StripChart, AutoScaleSkipsGapsAndGivesALevelASpan) {
    struct Case {
        std::vector<double> values;
        double lo, hi;
    } cases[] = {
        {{}, 0, 1},                  // nothing yet
        {{NAN, INFINITY}, 0, 1},     // only gaps
        {{0, NAN, 10}, -0.5, 10.5},  // a twentieth on either side, NaN skipped
        {{5, 5}, 4.5, 5.5},          // one level: a span of at least 1
        {{-200, -200}, -210, -190},  // a tenth of its size
    };
    for (const Case& c : cases) {
        const Range r = stripchart::AutoScale(c.values.data(), c.values.size());
        EXPECT_DOUBLE_EQ(r.lo, c.lo);
        EXPECT_DOUBLE_EQ(r.hi, c.hi);
    }
}

TEST(StripChart, TimeAndValueMapToTheRectangleAndBack) {
    stripchart::Frame f;
    f.t0 = 0;
    f.t1 = 10;
    f.v = Range{-1, 1};
    f.left = 50;
    f.top = 10;
    f.width = 200;
    f.height = 100;
    EXPECT_DOUBLE_EQ(stripchart::TimeToX(f, 0), 50);
    EXPECT_DOUBLE_EQ(stripchart::TimeToX(f, 10), 250);
    EXPECT_DOUBLE_EQ(stripchart::ValueToY(f, -1), 110);  // the lowest value at the bottom
    EXPECT_DOUBLE_EQ(stripchart::ValueToY(f, 1), 10);
    EXPECT_DOUBLE_EQ(stripchart::XToTime(f, stripchart::TimeToX(f, 3.25)), 3.25);
    EXPECT_DOUBLE_EQ(stripchart::YToValue(f, stripchart::ValueToY(f, 0.4)), 0.4);
    // The first second of a run is spread over a whole second, not the width.
    EXPECT_DOUBLE_EQ(stripchart::TimeSpan(0.1).hi, 1);
    EXPECT_DOUBLE_EQ(stripchart::TimeSpan(42).hi, 42);
    // A flat range draws, rather than dividing by zero.
    f.v = Range{3, 3};
    EXPECT_TRUE(std::isfinite(stripchart::ValueToY(f, 3)));
}

TEST(StripChart, TheNearestSampleToTheCursor) {
    const std::vector<double> t = {0, 1, 2, 4};
    const struct {
        double at;
        std::size_t index;
    } cases[] = {{-5, 0}, {0.4, 0}, {0.6, 1}, {1.5, 1}, {3.1, 3}, {99, 3}};
    for (const auto& c : cases) EXPECT_EQ(stripchart::NearestSample(t.data(), t.size(), c.at), c.index) << c.at;
    EXPECT_EQ(stripchart::NearestSample(t.data(), 0, 1), 0u);  // no samples: none
    EXPECT_EQ(stripchart::NearestSample(t.data(), t.size(), NAN), t.size());
}

}  // namespace
