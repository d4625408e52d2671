/*
 * One step of the exposure assistant. NextExposure compares the strip's highest column with the
 * band from ExposureLow to ExposureHigh of full scale, and then stops, gives up, or proposes an
 * exposure scaled toward ExposureAim and snapped to the control's grid by OnGrid. When snapping
 * undoes the change, one grid step in the wanted direction is taken instead. A step past either
 * end of the range ends the search with a message.
 */
#include "measurement/exposure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/numfmt.h"
#include "measurement/measurement.h"

namespace measurement {
namespace {

// The nearest value of the control's grid inside its range.
int OnGrid(double v, const ExposureRange& r) {
    const int step = std::max(r.step, 1);
    const double clamped = std::clamp(v, static_cast<double>(r.minimum), static_cast<double>(r.maximum));
    const std::int64_t n = numfmt::Round((clamped - r.minimum) / step);
    const std::int64_t out = r.minimum + n * step;
    // The upper clamp is the largest grid value, because the rounded step count can overshoot it.
    // With minimum 1, maximum 10000 and step 4, the limit is 10000 - 9999 % 4 = 9997; a value of
    // 10000 rounds to 2500 steps, giving 10001, which is clamped to 9997.
    return static_cast<int>(std::clamp<std::int64_t>(out, r.minimum, r.maximum - (r.maximum - r.minimum) % step));
}

std::string Percent(double counts) { return numfmt::Format("%.0f %%", 100.0 * counts / FullScale); }

}  // namespace

ExposureStep NextExposure(int current, const ExposureRange& range, double highestColumn, int saturatedColumns,
                          int stepsTaken) {
    ExposureStep s;
    s.exposure = current;
    const double low = ExposureLow * FullScale, high = ExposureHigh * FullScale;
    // A reading at 255 counts is clipped as well, even when no column is flagged.
    const bool saturated = saturatedColumns > 0 || highestColumn >= FullScale;
    if (!saturated && highestColumn >= low && highestColumn <= high) {
        s.outcome = ExposureStep::Done;
        s.message = numfmt::Format("Exposure %s: the highest column reaches %s of full scale.",
                                   ExposureText(current).c_str(), Percent(highestColumn).c_str());
        return s;
    }
    if (stepsTaken >= MaxExposureSteps) {
        s.outcome = ExposureStep::Failed;
        s.message = numfmt::Format(
            "The exposure was not found in %d steps; it stays at %s (the highest column at "
            "%s of full scale%s).",
            MaxExposureSteps, ExposureText(current).c_str(), Percent(highestColumn).c_str(),
            saturated ? ", saturated" : "");
        return s;
    }
    // Under one count there is nothing to scale by, so the largest step up, 8, is taken. Otherwise
    // a highest column of 50 counts gives 216.75 / 50 = 4.3, and one of 20 would give 10.8, capped
    // at 8.
    double factor;
    if (saturated)
        factor = 0.5;  // how far beyond full scale the light goes cannot be seen
    else if (highestColumn < 1.0)
        factor = 8.0;
    else
        factor = std::min(ExposureAim * FullScale / highestColumn, 8.0);
    int next = OnGrid(current * factor, range);
    if (next == current) {
        // The grid swallowed the change: one step in the wanted direction.
        const int step = std::max(range.step, 1);
        next = factor > 1 ? current + step : current - step;
        // The range has no room left in that direction, so no further change is possible.
        if (next > range.maximum || next < range.minimum) {
            s.outcome = ExposureStep::Failed;
            s.message = factor > 1 ? numfmt::Format(
                                         "The exposure is at its maximum (%s) and the highest column "
                                         "reaches only %s of full scale: more light is needed.",
                                         ExposureText(current).c_str(), Percent(highestColumn).c_str())
                                   : numfmt::Format(
                                         "The exposure is at its minimum (%s) and the spectrum is still "
                                         "too bright: less light is needed.",
                                         ExposureText(current).c_str());
            return s;
        }
    }
    s.exposure = next;
    return s;
}

double ExposureMilliseconds(int value) { return value * 0.1; }

std::string ExposureText(int value) { return numfmt::Format("%.1f ms", ExposureMilliseconds(value)); }

}  // namespace measurement
