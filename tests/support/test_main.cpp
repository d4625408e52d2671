// The main() of every test program. orvex_add_test (tests/CMakeLists.txt)
// compiles it into each program with the application object its tests need:
//   ORVEX_TEST_APP 0  none (plain logic)
//                  1  QCoreApplication (event loop, socket notifiers)
//                  2  QApplication (windows, offscreen)
//                  3  platform::TApplication (the program's own, which
//                     catches what an event handler throws)
// and, where asked for, a screen larger than any window, a home folder of its
// own, or a locale taken from the environment as a desktop would set it.
#include <gtest/gtest.h>

#include <cstdlib>

#if ORVEX_TEST_APP >= 1
#include <QCoreApplication>
#include <QThreadPool>
#include <QtGlobal>
#endif
#if ORVEX_TEST_APP == 2
#include <QApplication>
#endif
#if ORVEX_TEST_APP == 3
#include "platform/application.h"
#endif
#ifdef ORVEX_TEST_LARGE_SCREEN
#include <QRect>

#include "platform/screenfit.h"
#endif
#ifdef ORVEX_TEST_OWN_HOME
#include <QTemporaryDir>
#endif

int main(int argc, char** argv) {
#ifdef ORVEX_TEST_LOCALE
    // Started as from a desktop in this locale: the application takes the C
    // library's and its own locale from the environment.
    setenv("LC_ALL", ORVEX_TEST_LOCALE, 1);
#endif
#ifdef ORVEX_TEST_OWN_HOME
    // Every configuration the windows touch lives in a home of our own.
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    // ctest lists the tests outside the test environment; listing needs no
    // application, whose platform plugin would leave allocations behind.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
#if ORVEX_TEST_APP >= 1
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
#if ORVEX_TEST_APP == 1
    QCoreApplication app(argc, argv);
#elif ORVEX_TEST_APP == 2
    QApplication app(argc, argv);
#elif ORVEX_TEST_APP == 3
    platform::TApplication app(argc, argv);
#endif
#ifdef ORVEX_TEST_LARGE_SCREEN
    // The offscreen screen is 800x600; tests that pin a window's laid-out
    // size see a screen large enough for it, those of small screens set their own.
    platform::SetAvailableAreaForTesting(QRect(0, 0, 4096, 2160));
#endif
    const int rc = RUN_ALL_TESTS();
#if ORVEX_TEST_APP >= 1
    // Qt converts large pictures on its global pool's threads; a thread still
    // winding down at exit would be reported as a leak of its QThread.
    QThreadPool::globalInstance()->waitForDone();
#endif
    return rc;
}
