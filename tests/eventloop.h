// Waiting on the Qt event loop, for the tests that drive windows or the
// capture component (and the screenshot tool, which drives the program the
// same way).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>

namespace testloop {

// Runs the event loop until done() or a generous guard against hangs; the
// result says which. Callers assert that done() came true, never the time
// it took.
inline bool RunUntil(const std::function<bool()>& done, int guardMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > guardMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs the event loop for ms milliseconds: for a test that shows that
// something does NOT happen within a while. To wait for something, use
// RunUntil.
inline void Spin(int ms) {
    RunUntil([] { return false; }, ms);
}

}  // namespace testloop
