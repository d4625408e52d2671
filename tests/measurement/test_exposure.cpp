// The exposure assistant against a simulated linear camera, and the
// millisecond text of Video4Linux2 absolute exposure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "measurement/exposure.h"
#include "measurement/measurement.h"

using namespace measurement;

namespace {

// A camera whose brightest column reads black + light * exposure counts,
// clipped at full scale (and then saturated).
struct LinearCamera {
    // black is the reading at zero exposure and light the counts added per exposure unit, so {5,
    // 0.2} at exposure 100 reads 5 + 20 = 25 counts.
    double black, light;
    double Highest(int exposure) const { return std::min(black + light * exposure, FullScale); }
    // The unclipped reading decides saturation, so Highest and Saturated agree: a fixed 12
    // saturated columns from the exposure where the reading reaches FullScale, none below it.
    int Saturated(int exposure) const { return black + light * exposure >= FullScale ? 12 : 0; }
};

TEST(ExposureAssistant, ReachesTheBandInAtMostTenStepsOrSaysWhyNot) {
    struct Case {
        const char* what;
        LinearCamera cam;
        ExposureRange range;
        int start;
        // Done means the run ends with the brightest column inside the ExposureLow..ExposureHigh
        // band of FullScale and nothing saturated; Failed means it ends outside that band.
        ExposureStep::Outcome outcome;
    } cases[] = {
        {"dim start", {5, 0.2}, {3, 2047, 1}, 100, ExposureStep::Done},
        {"saturated start", {5, 0.5}, {3, 2047, 1}, 2000, ExposureStep::Done},
        {"already in the band", {5, 0.84}, {3, 2047, 1}, 250, ExposureStep::Done},
        {"coarse steps", {10, 0.3}, {1, 5000, 50}, 1001, ExposureStep::Done},
        {"nearly no light", {0.2, 0.0001}, {1, 10000, 1}, 5, ExposureStep::Failed},
        {"too bright at the minimum", {5, 300}, {3, 2047, 1}, 250, ExposureStep::Failed},
        {"black level alone saturates", {255, 0}, {3, 2047, 1}, 250, ExposureStep::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int exposure = c.start;
        ExposureStep s;
        int steps = 0;
        // steps counts the calls made so far and is passed to NextExposure, so the assistant
        // itself knows when it has used up its steps.
        for (;; ++steps) {
            s = NextExposure(exposure, c.range, c.cam.Highest(exposure), c.cam.Saturated(exposure), steps);
            if (s.outcome != ExposureStep::Continue) break;
            ASSERT_LE(steps, MaxExposureSteps);
            // Each Continue must move the exposure, stay inside the range and sit on its grid from
            // the minimum; for {1, 5000, 50} the start 1001 is on it because (1001 - 1) % 50 is 0.
            ASSERT_NE(s.exposure, exposure);
            ASSERT_GE(s.exposure, c.range.minimum);
            ASSERT_LE(s.exposure, c.range.maximum);
            ASSERT_EQ((s.exposure - c.range.minimum) % c.range.step, 0);
            exposure = s.exposure;
        }
        EXPECT_LE(steps, MaxExposureSteps);
        EXPECT_EQ(s.outcome, c.outcome) << s.message;
        // The final Done or Failed step gives back the exposure it was called with instead of
        // proposing another.
        EXPECT_EQ(s.exposure, exposure);
        EXPECT_FALSE(s.message.empty());
        if (c.outcome == ExposureStep::Done) {
            EXPECT_GE(c.cam.Highest(exposure), ExposureLow * FullScale);
            EXPECT_LE(c.cam.Highest(exposure), ExposureHigh * FullScale);
            EXPECT_EQ(c.cam.Saturated(exposure), 0);
        }
    }
}

TEST(ExposureAssistant, StopsAfterTenStepsAndNamesTheExposureInMilliseconds) {
    // A camera that answers nothing to the exposure: every step is in vain.
    int exposure = 250;
    ExposureStep s;
    int steps = 0;
    for (;; ++steps) {
        // The reading stays at 40 with nothing saturated whatever the exposure, and the range is
        // too wide to reach its ends, so only the step limit can stop the run.
        s = NextExposure(exposure, ExposureRange{1, 2000000000, 1}, 40.0, 0, steps);
        if (s.outcome != ExposureStep::Continue) break;
        exposure = s.exposure;
    }
    EXPECT_EQ(steps, MaxExposureSteps);
    EXPECT_EQ(s.outcome, ExposureStep::Failed);
    // The message must say "10 steps", so MaxExposureSteps is expected to be 10.
    EXPECT_NE(s.message.find("10 steps"), std::string::npos) << s.message;

    // The exposure counts tenths of a millisecond, as Video4Linux2 absolute exposure does: 250 is
    // 25.0 ms, 3 is "0.3 ms", 2047 is "204.7 ms".
    EXPECT_DOUBLE_EQ(ExposureMilliseconds(250), 25.0);
    EXPECT_EQ(ExposureText(3), "0.3 ms");
    EXPECT_EQ(ExposureText(2047), "204.7 ms");
    // A first reading of 0.85 FullScale with nothing saturated is Done at once, and its message
    // names the exposure as 15.6 ms and the brightness as 85 %.
    const ExposureStep done = NextExposure(156, ExposureRange{}, 0.85 * FullScale, 0, 0);
    EXPECT_EQ(done.outcome, ExposureStep::Done);
    EXPECT_NE(done.message.find("15.6 ms"), std::string::npos) << done.message;
    EXPECT_NE(done.message.find("85 %"), std::string::npos) << done.message;
}

}  // namespace
