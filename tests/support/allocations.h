// How many allocations the test program has made so far (malloc, calloc,
// realloc, the aligned ones and operator new; under AddressSanitizer operator
// new only). A test reads it before and after the code it checks.
#pragma once

namespace orvex_test {
long Allocations();
}  // namespace orvex_test
