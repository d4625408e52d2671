// The image controls a configuration stores, as both the camera window and
// the command line write them back into a camera after connecting: one table
// of their Video4Linux2 ids, one order and one test of whether a stored value
// is set.
#pragma once

#include <array>
#include <cstdint>

#include "core/konstatyapremenne.h"

namespace camera {

// A stored value is written back only from kp::NotSetThreshold up: below it
// the configuration leaves the control as the camera has it.
bool IsStoredValueSet(int value);

struct StoredControl {
    std::uint32_t id = 0;  // V4L2_CID_*
    int value = kp::NotSet;
};

// The sixteen stored controls of st in the order they are written: the
// automatic modes before the values they lock (exposure priority and mode,
// then exposure; automatic gain, then gain; white balance, then its
// temperature), the horizontal flip last.
using StoredControls = std::array<StoredControl, 16>;
StoredControls StoredControlsInWriteOrder(const kp::State& st);

}  // namespace camera
