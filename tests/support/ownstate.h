// A measurement state of a test's own, as the program has it at start
// (kp::Initialise). Tests of the logic libraries pass it to the functions they
// test, as the windows and the command line pass theirs; only the window
// tests share the windows' state.
#pragma once

#include <memory>

#include "core/konstatyapremenne.h"

// On the heap: the state holds tables of some hundred kilobytes.
inline std::unique_ptr<kp::State> NewState() {
    auto st = std::make_unique<kp::State>();
    kp::Initialise(*st);
    return st;
}
