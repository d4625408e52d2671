// Takes the README's pictures: starts the program's windows in this process
// the way the program does, connects them to the simulated lamp camera, waits
// for a live spectrum, fills and generates a small calibration table, and
// writes a PNG of each of the five windows and of the Light window (with a
// made-up white LED); then the main window once more in absorbance, with a dark and a reference stored
// (main-absorbance.png).
//
//   orvex_screenshots OUTPUT_DIR SIMCAM_DIR
//   orvex_screenshots OUTPUT_DIR SIMCAM_DIR --screen NAME
//
// With --screen it takes the whole screen instead, once with each of the
// windows that are largest (main window in double size, live video,
// calibration after Generate, camera settings), as NAME-main-double.png,
// NAME-live-video.png, NAME-calibration.png and NAME-camera-settings.png:
// they show how the windows fit a given screen.
//
// SIMCAM_DIR holds the simulated camera library (libv4l2.so.0) and lamp.cfg.
// Runs on any Qt platform; scripts/screenshots starts it under Xvfb. The
// device list and the home folder are private temporary folders, so the
// user's configuration is neither read nor changed.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "calibration/calibration.h"
#include "camera/KameraLive.h"
#include "camera/kameroveOkno.h"
#include "display/hlavneOkno.h"
#include "display/measurementmenu.h"
#include "light/lightokno.h"
#include "measurement/measurement.h"
#include "platform/application.h"
#include "platform/capture.h"
#include "platform/dialogs.h"
#include "tests/eventloop.h"
#include "totaliser/totalokno.h"

namespace {

using testloop::RunUntil;
using testloop::Spin;

// The lamp's lines: frame column and wavelength.
struct Line {
    int column;
    const char* nm;
};
constexpr Line kLines[] = {{305, "435.8"}, {429, "487.7"}, {567, "546.1"}, {641, "577.0"},
                           {723, "611.6"}, {829, "656.3"}, {949, "706.5"}};

// The configuration the program reads at start: connect to the lamp camera,
// a strip over its band whose outline ends inside the 1280 columns of the
// frame (strip columns 219..1274), scale 400..844 nm.
bool WriteConfiguration(const QString& home) {
    const QString dir = home + QStringLiteral("/.config/fernwick/orvex");
    if (!QDir().mkpath(dir)) return false;
    std::ofstream out((dir + QStringLiteral("/Default.orvex")).toStdString());
    out << "[Strip]\nTop=237\nLeft=220\nWidth=1056\nHeight=50\nLow_nm=400\nHigh_nm=844\nType=0\n"
           "DetectNoise=0\nFlip=0\nVisible=1\n"
           "[Program]\nAutoConnect=1\nVerticalZoom=1000\n"
           "[Camera]\nResolution=BGR3 - 1280\xC3\x97"
           "720\nName=0 ORVEX Lamp Camera\nUseCalCurve=0\n"
           "LevelCut=0\nFramerate=30\n";
    return static_cast<bool>(out);
}

bool WriteDeviceFolder(const QString& sysfs) {
    const QString dir = sysfs + QStringLiteral("/video0");
    if (!QDir().mkpath(dir)) return false;
    std::ofstream out((dir + QStringLiteral("/name")).toStdString());
    out << "ORVEX Lamp Camera\n";
    return static_cast<bool>(out);
}

// Lets the window settle (layout, a few frames) and writes its picture.
bool Save(QWidget* w, const QString& dir, const char* name) {
    w->show();
    w->raise();
    Spin(1500);
    const QPixmap pix = w->grab();
    const QString file = dir + QLatin1Char('/') + QLatin1String(name);
    if (pix.isNull() || !pix.save(file, "PNG")) {
        std::fprintf(stderr, "screenshots: could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s  %dx%d\n", qPrintable(file), pix.width(), pix.height());
    return true;
}

// Lets the window settle and writes a picture of the whole screen.
bool SaveScreen(QWidget* w, const QString& dir, const QString& name) {
    w->show();
    w->raise();
    Spin(1500);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap pix = screen ? screen->grabWindow(0) : QPixmap();
    const QString file = dir + QLatin1Char('/') + name;
    if (pix.isNull() || !pix.save(file, "PNG")) {
        std::fprintf(stderr, "screenshots: could not write %s\n", qPrintable(file));
        return false;
    }
    const QRect f = w->frameGeometry(), a = screen->availableGeometry();
    std::printf("%s  %dx%d  window %dx%d at %d,%d on %dx%d%s\n", qPrintable(file), pix.width(), pix.height(), f.width(),
                f.height(), f.x(), f.y(), a.width(), a.height(), a.contains(f) ? "" : "  DOES NOT FIT");
    return a.contains(f);
}

// ---- The Light window ----

// A made-up white LED: a blue die at 450 nm under a broad yellow phosphor,
// as a relative irradiance at the uneven wavelengths of a calibrated strip.
// The picture does not depend on the camera's own response, which the
// program measures only in Relative irradiance mode.
bool SaveLight(Thlokno* main, const QString& outDir) {
    main->lightmn->trigger();
    TLightWindow* w = main->lightokno;
    if (!w) return false;
    w->liveCB->setChecked(false);
    std::vector<double> nm, values;
    for (double l = 375; l < 790; l += 0.42 + 0.0001 * (l - 375)) {
        nm.push_back(l);
        values.push_back(std::exp(-0.5 * std::pow((l - 450) / 10.0, 2)) +
                         0.6 * std::exp(-0.5 * std::pow((l - 555) / 45.0, 2)) +
                         0.25 * std::exp(-0.5 * std::pow((l - 620) / 35.0, 2)));
    }
    w->ShowSpectrum(nm, values);
    return Save(w, outDir, "light.png");
}

// ---- The absorbance picture ----

// The simulated camera of lamp.cfg with another light: none (the dark), a
// smooth lamp of broad overlapping lines (the reference), or that lamp
// through a dye that absorbs around 560 nm (the sample). The noise floor is
// the same pattern in every frame, so the dark takes it away exactly.
enum class Light { Dark, Lamp, Dye };

bool WriteCuvetteCamera(const QString& lampCfg, const QString& file, Light light) {
    std::ifstream in(lampCfg.toStdString());
    std::ofstream out(file.toStdString());
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("line ", 0) != 0 && line.rfind("continuum ", 0) != 0) out << line << "\n";
    out << "continuum 0\n";
    if (light != Light::Dark) {
        // Frame column x shows 400 + (x - 219) 444 / 1056 nm on the strip.
        for (int x = 240; x <= 1200; x += 60) {
            const double nm = 400.0 + (x - 219) * 444.0 / 1056.0;
            const double dye = 1.0 - 0.93 * std::exp(-0.5 * std::pow((nm - 560.0) / 30.0, 2.0));
            out << "line " << x << ' ' << nm << ' ' << 0.45 * (light == Light::Dye ? dye : 1.0) << " 40\n";
        }
    }
    return static_cast<bool>(out);
}

// Connects the camera anew to the light of file and lets frames arrive.
bool ShowLight(Tkmokno* k, const QString& file) {
    setenv("ORVEX_SIMCAM_CONFIG", file.toLocal8Bit().constData(), 1);
    k->Disconnect();
    k->Connect();
    const auto start = k->FramesHandled();
    return RunUntil([k, start] { return k->MVid1 && k->FramesHandled() >= start + 15; }, 20000);
}

bool Store(MeasurementMenu* m, QAction* item) {
    item->trigger();
    return RunUntil([m] { return !m->Collecting(); }, 20000);
}

bool SaveAbsorbance(Thlokno* main, Tkmokno* k, const QString& simDir, const QString& work, const QString& outDir) {
    MeasurementMenu* m = main->measurementMenu;
    const QString lamp = simDir + QStringLiteral("/lamp.cfg");
    const QString files[] = {work + QStringLiteral("/dark.cfg"), work + QStringLiteral("/lamp.cfg"),
                             work + QStringLiteral("/dye.cfg")};
    if (!WriteCuvetteCamera(lamp, files[0], Light::Dark) || !WriteCuvetteCamera(lamp, files[1], Light::Lamp) ||
        !WriteCuvetteCamera(lamp, files[2], Light::Dye)) {
        std::fprintf(stderr, "screenshots: cannot write the cuvette camera\n");
        return false;
    }
    if (!ShowLight(k, files[0]) || !Store(m, m->storedarkmn) || !ShowLight(k, files[1]) ||
        !Store(m, m->storereferencemn) || !ShowLight(k, files[2]) ||
        !m->ChooseMode(measurement::DisplayMode::Absorbance)) {
        std::fprintf(stderr, "screenshots: the dark, the reference or the absorbance failed\n");
        return false;
    }
    // The cursor on the dye's band: the status bar reads its absorbance out.
    main->PutCursorAtColumn((560.0 - 400.0) * kp::stripWidth / 444.0);
    return Save(main, outDir, "main-absorbance.png");
}

int Fail(const char* what) {
    std::fprintf(stderr, "screenshots: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool wholeScreen = argc == 5 && std::string(argv[3]) == "--screen";
    if (argc != 3 && !wholeScreen) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR SIMCAM_DIR [--screen NAME]\n", argv[0]);
        return 2;
    }
    const QString screenName = wholeScreen ? QString::fromLocal8Bit(argv[4]) : QString();
    const QString outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString simDir = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    if (!QDir().mkpath(outDir)) return Fail("cannot create the output folder");

    QTemporaryDir tmp;
    if (!tmp.isValid()) return Fail("cannot create a temporary folder");
    const QString home = tmp.path() + QStringLiteral("/home");
    const QString sysfs = tmp.path() + QStringLiteral("/sys");
    if (!WriteConfiguration(home) || !WriteDeviceFolder(sysfs)) return Fail("cannot write the temporary setup");
    setenv("HOME", home.toLocal8Bit().constData(), 1);
    setenv("ORVEX_SIMCAM_CONFIG", (simDir + QStringLiteral("/lamp.cfg")).toLocal8Bit().constData(), 1);
    platform::TSdpoVideo4L2::SetLibraryFileForTesting((simDir + QStringLiteral("/libv4l2.so.0")).toStdString());
    Tkmokno::sysfsRoot = sysfs.toStdString();
    // A message box would stop the run: print it instead.
    platform::SetMessageHook([](const platform::ShownMessage& m) {
        std::fprintf(stderr, "screenshots: \"%s\": %s\n", qPrintable(m.caption), qPrintable(m.text));
    });
    platform::SetQuestionHook([](const QString&, const QString& text, QMessageBox::StandardButton) {
        std::fprintf(stderr, "screenshots: answered No to: %s\n", qPrintable(text));
        return QMessageBox::No;
    });

    PrepareApplication();
    platform::TApplication app(argc, argv);
    // Any other modal box is reported and closed.
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            if (auto* mb = qobject_cast<QMessageBox*>(box))
                std::fprintf(stderr, "screenshots: closed a box: %s\n", qPrintable(mb->text()));
            box->close();
        }
    });
    boxCloser.start(200);

    Thlokno* main = StartApplication();
    main->show();
    int rc = 0;
    if (!RunUntil([] { return kp::kmokno && kp::kmokno->MVid1 && kp::kmokno->FramesHandled() >= 10; }, 20000)) {
        rc = Fail("the simulated camera delivered no frames");
    } else {
        Tkmokno* k = kp::kmokno;
        Tcalokno* cal = kp::calokno;
        if (!cal) return Fail("no calibration window");
        // The lamp's lines as calibration pairs, in strip columns: the strip
        // starts one column left of its Left position.
        const int first = kp::stripLeft;
        cal->nmsg->SetRowCount(1 + static_cast<int>(sizeof kLines / sizeof kLines[0]));
        int row = 1;
        for (const Line& l : kLines) {
            cal->nmsg->SetCells(0, row, QString::number(l.column - first));
            cal->nmsg->SetCells(1, row, QLatin1String(l.nm));
            ++row;
        }
        main->MenuItem2->trigger();
        Spin(300);
        cal->generateBT->click();
        // Read out the green line's pixel under the mouse.
        cal->curvpanMouseMove(43 + 567 - first, 100);
        if (!main->usecalcumn->isChecked()) main->usecalcumn->trigger();
        if (!main->peakdetectmn->isChecked()) main->peakdetectmn->trigger();

        // A few seconds of spectra fill the history waterfall.
        Spin(3000);
        if (wholeScreen) {
            main->DoubleMN->trigger();
            if (!SaveScreen(main, outDir, screenName + QStringLiteral("-main-double.png"))) rc = 1;
            main->DoubleMN->trigger();
            main->showcameralivemn->trigger();
            RunUntil([] { return kp::kamLivef && kp::kamLivef->isVisible(); }, 5000);
            if (kp::kamLivef) {
                kp::kamLivef->MVidImgMouseMove(567, 262);
                if (!SaveScreen(kp::kamLivef, outDir, screenName + QStringLiteral("-live-video.png"))) rc = 1;
                main->showcameralivemn->trigger();
            }
            if (!SaveScreen(cal, outDir, screenName + QStringLiteral("-calibration.png"))) rc = 1;
            cal->hide();
            main->MenuItem4->trigger();
            if (!SaveScreen(k, outDir, screenName + QStringLiteral("-camera-settings.png"))) rc = 1;
            boxCloser.stop();
            DestroyWindows();
            kp::Release();
            return rc;
        }
        if (!Save(main, outDir, "main-window.png")) rc = 1;

        main->MenuItem4->trigger();
        if (!Save(k, outDir, "camera-settings.png")) rc = 1;

        main->showcameralivemn->trigger();
        RunUntil([] { return kp::kamLivef && kp::kamLivef->isVisible(); }, 5000);
        if (kp::kamLivef) {
            // Read out the colour over the green line.
            kp::kamLivef->MVidImgMouseMove(567, 262);
            if (!Save(kp::kamLivef, outDir, "live-video.png")) rc = 1;
            main->showcameralivemn->trigger();
        }

        if (!Save(cal, outDir, "calibration.png")) rc = 1;

        main->showtotal->trigger();
        if (!kp::ttotalokno || !Save(kp::ttotalokno, outDir, "totaliser.png")) rc = 1;

        if (!SaveLight(main, outDir)) rc = 1;
        if (main->lightokno) main->lightokno->hide();

        if (!SaveAbsorbance(main, k, simDir, tmp.path(), outDir)) rc = 1;
    }
    boxCloser.stop();
    DestroyWindows();
    kp::Release();
    return rc;
}
