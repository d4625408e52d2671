// The Measurement menu's Store/Clear Dark and Reference, and the saturation
// note in the status bar, fed frame by frame as the camera window feeds them.
#include <QAction>
#include <QLabel>
#include <QSpinBox>
#include <QStatusBar>

#include "app/appstate.h"
#include "display/graphrender.h"
#include "display/measurementmenu.h"
#include "light/lightokno.h"
#include "measurement/measurement.h"
#include "platform/imagewidget.h"
#include "shell_fixture.h"
#include "sysinfo/buildinfo.h"
#include "tests/eventloop.h"
#include "tests/storage/tempdir.h"

namespace {

class ShellMeasurement : public Shell {
  protected:
    void SetUp() override {
        measurement::current = measurement::MeasurementSettings{};
        Shell::SetUp();
        m = w->measurementMenu;
        ASSERT_NE(m, nullptr);
        m->whyNoFrames = [] { return std::string(); };  // frames arrive: the tests feed them
    }
    void TearDown() override {
        Shell::TearDown();
        measurement::current = measurement::MeasurementSettings{};
    }
    // One computed frame: every column's four values at level, column k of
    // the strip's row 1 at 255 for every k in hot.
    void Frame(double level, std::vector<int> hot = {}, int FW = 640, int FH = 480) {
        for (auto& row : kp::stripPixels)
            for (kp::Pixel& p : row) p = kp::Pixel{10, 20, 30};
        for (int k : hot) kp::stripPixels[1][static_cast<std::size_t>(k)].g = 255;
        for (auto& c : kp::spectrum) c.fill(level);
        w->MeasurementFrame(FW, FH);
    }
    QString Status() const { return w->StstBar->currentMessage(); }

    MeasurementMenu* m = nullptr;
};

TEST_F(ShellMeasurement, StoreDarkAndReferenceAverageTheNextNFramesWithProgress) {
    EXPECT_EQ(m->storeFramesSB->value(), 10);
    EXPECT_EQ(m->storedarkmn->text(), QStringLiteral("Store &Dark"));
    EXPECT_FALSE(m->cleardarkmn->isEnabled());
    m->storeFramesSB->setValue(3);
    EXPECT_EQ(measurement::current.storeFrames, 3);

    m->storedarkmn->trigger();
    EXPECT_TRUE(m->Collecting());
    Frame(4);
    EXPECT_EQ(Status(), QStringLiteral(" Storing dark: 1 of 3 frames"));
    Frame(6);
    EXPECT_FALSE(measurement::current.dark.present);
    Frame(8, {7});
    EXPECT_FALSE(m->Collecting());
    const measurement::StoredSpectrum& d = measurement::current.dark;
    ASSERT_TRUE(d.present);
    EXPECT_EQ(d.frames, 3);
    EXPECT_EQ(d.Width(), 100);
    EXPECT_DOUBLE_EQ(d.columns[50][3], 6.0);
    EXPECT_EQ(d.saturated[7], 1);
    EXPECT_EQ(d.saturated[8], 0);
    EXPECT_TRUE(d.geometry == measurement::CurrentGeometry(kp::AppState(), 640, 480));
    EXPECT_TRUE(Status().startsWith(QStringLiteral(" Dark stored: 3 frames"))) << Status().toStdString();
    EXPECT_TRUE(Status().contains(QStringLiteral("1 columns saturated"))) << Status().toStdString();
    EXPECT_FALSE(measurement::current.reference.present);
    EXPECT_TRUE(m->cleardarkmn->isEnabled());

    // The frame size changes while the reference collects: nothing is stored.
    m->storereferencemn->trigger();
    Frame(100);
    Frame(100, {}, 320, 240);
    EXPECT_FALSE(m->Collecting());
    EXPECT_FALSE(measurement::current.reference.present);
    EXPECT_TRUE(Status().contains(QStringLiteral("stopped"))) << Status().toStdString();

    m->cleardarkmn->trigger();
    EXPECT_FALSE(measurement::current.dark.present);
    EXPECT_FALSE(m->cleardarkmn->isEnabled());
    EXPECT_EQ(Status(), QStringLiteral(" Dark cleared"));
}

TEST_F(ShellMeasurement, StatusBarCountsSaturatedStripColumns) {
    Frame(50);
    EXPECT_TRUE(m->saturationLB->isHidden());
    Frame(50, {3});
    EXPECT_FALSE(m->saturationLB->isHidden());
    EXPECT_EQ(m->saturationLB->text(), QStringLiteral(" 1 column at 255 "));
    EXPECT_EQ(m->saturationLB->toolTip(), QStringLiteral(" 1 strip column at 255: lower the exposure "));
    Frame(50, {3, 4, 99});
    EXPECT_EQ(m->saturationLB->text(), QStringLiteral(" 3 columns at 255 "));
    EXPECT_EQ(m->saturationLB->toolTip(), QStringLiteral(" 3 strip columns at 255: lower the exposure "));
    Frame(50);
    EXPECT_TRUE(m->saturationLB->isHidden());
}

// Absorbance with a reference but no dark takes the black level as 0: the
// status says so when the mode is chosen, and when the dark is cleared.
TEST_F(ShellMeasurement, AModeWithoutADarkSaysTheBlackLevelIsTakenAsZero) {
    m->storeFramesSB->setValue(1);
    m->storereferencemn->trigger();
    Frame(210);
    const QString note = QStringLiteral(
        ". No dark: the black level is taken as 0, so the camera's black level biases the values; Measurement > "
        "Store Dark for true values");
    ASSERT_TRUE(m->ChooseMode(measurement::DisplayMode::Absorbance));
    EXPECT_EQ(Status(), QStringLiteral(" The graph shows: Absorbance") + note);
    m->storedarkmn->trigger();
    Frame(10);
    ASSERT_TRUE(m->ChooseMode(measurement::DisplayMode::Transmittance));
    EXPECT_EQ(Status(), QStringLiteral(" The graph shows: Transmittance %"));
    m->cleardarkmn->trigger();
    EXPECT_EQ(Status(), QStringLiteral(" Dark cleared") + note);
}

// A sample at a tenth of the reference over the dark, shown as absorbance:
// refused until a reference is stored, then 1 A half way up the graph, a gap
// where the sample carries no light, the readout in A, and the intensity
// graph exactly as before once Intensity is chosen again.
TEST_F(ShellMeasurement, AbsorbanceModeDrawsTheValuesWithGapsAndIntensityStaysAsItWas) {
    using measurement::DisplayMode;
    auto sample = [this] {
        Frame(30);
        kp::spectrum[40].fill(10);  // S - D = 0: no light
    };
    auto redraw = [this] {
        w->GrafIM->SetPictureSize(kp::stripWidth + 40, 300);
        w->RedrawSpectrum();
        return w->GrafIM->Picture().copy();
    };
    kp::graphBaseY = 270;
    kp::verticalZoom = 1.0;
    kp::colourizedWave = 0;
    kp::cursorX = kp::mouseX = -1;
    EXPECT_TRUE(m->modemn[0]->isChecked());
    EXPECT_EQ(m->modemn[3]->text(), QStringLiteral("Absorbance"));

    m->modemn[3]->trigger();
    EXPECT_EQ(Status(),
              QStringLiteral(" Absorbance not shown: Store a reference first: Measurement > Store Reference."));
    EXPECT_TRUE(m->modemn[0]->isChecked());
    EXPECT_EQ(measurement::current.processing.mode, DisplayMode::Intensity);

    m->storeFramesSB->setValue(1);
    m->storedarkmn->trigger();
    Frame(10);
    m->storereferencemn->trigger();
    Frame(210);
    sample();
    w->MeasurementFrame(640, 480);
    redraw();  // the intensity labels take the font the redraw before left
    const QImage intensity = redraw();

    m->modemn[3]->trigger();
    EXPECT_TRUE(m->modemn[3]->isChecked());
    EXPECT_EQ(measurement::current.processing.mode, DisplayMode::Absorbance);
    EXPECT_EQ(m->Processed(), nullptr);  // until a frame was processed
    sample();
    w->MeasurementFrame(640, 480);
    ASSERT_NE(m->Processed(), nullptr);
    const int gl = kp::graphLeft;
    platform::Canvas c(&w->GrafIM->Picture());
    redraw();
    EXPECT_EQ(c.Pixel(gl + 20, 270 - 128), graph::MeanColour);  // -log10(20 / 200) = 1 A of 0..2
    for (int y = 0; y < 300; ++y) ASSERT_NE(c.Pixel(gl + 40, y), graph::MeanColour) << y;
    kp::mouseX = gl + 20;
    kp::cursorX = gl + 40;
    redraw();
    EXPECT_EQ(w->Readout(), QStringLiteral("Mouse at Column: 20   480.0 nm  1.000 A,  Cursor at: 560.0 nm  undefined,  "
                                           "Column: 40"));

    // Another frame size: the dark and reference no longer fit; intensities are shown.
    kp::cursorX = kp::mouseX = -1;
    w->MeasurementFrame(320, 240);
    EXPECT_EQ(m->Processed(), nullptr);
    EXPECT_TRUE(
        Status().startsWith(QStringLiteral(" Absorbance not shown, the graph shows intensities: The stored "
                                           "dark was taken with another strip")))
        << Status().toStdString();
    EXPECT_EQ(measurement::current.processing.mode, DisplayMode::Absorbance);

    m->modemn[0]->trigger();
    sample();
    EXPECT_EQ(redraw(), intensity);
}

// Light... comes after the measurement commands and opens the Light window,
// which measures only a relative irradiance and says so in intensity mode.
TEST_F(ShellMeasurement, LightItemOpensTheLightWindowWhichFollowsTheGraph) {
    const QList<QAction*> items = w->measurementmn->actions();
    ASSERT_TRUE(items.contains(w->lightmn));
    EXPECT_EQ(w->lightmn->text(), QStringLiteral("Light..."));
    EXPECT_LT(items.indexOf(w->MenuItem22), items.indexOf(w->lightmn));
    EXPECT_EQ(w->lightokno, nullptr);
    w->lightmn->trigger();
    ASSERT_NE(w->lightokno, nullptr);
    EXPECT_EQ(w->lightokno->objectName(), QStringLiteral("lightokno"));
    EXPECT_TRUE(w->lightokno->isVisible());
    ASSERT_TRUE(testloop::RunUntil(
        [this] { return w->lightokno->messagelab->text().toStdString() == light::kNeedsIrradiance; }));
    const std::uint64_t before = w->SpectrumCount();
    Frame(30);
    w->RedrawSpectrum();
    EXPECT_EQ(w->SpectrumCount(), before + 1);
    w->lightokno->close();
}

TEST_F(ShellMeasurement, ScansAndBoxcarAreKeptAndTheMenuFollowsALoadedConfiguration) {
    EXPECT_EQ(m->scansSB->minimum(), measurement::MinScans);
    EXPECT_EQ(m->scansSB->maximum(), measurement::MaxScans);
    EXPECT_EQ(m->boxcarSB->maximum(), measurement::MaxBoxcar);
    EXPECT_TRUE(m->scansSB->toolTip().contains(QStringLiteral("block mean")));
    m->scansSB->setValue(4);
    m->boxcarSB->setValue(2);
    EXPECT_EQ(measurement::current.processing.scans, 4);
    EXPECT_EQ(measurement::current.processing.boxcar, 2);

    measurement::current.processing = measurement::ProcessorSettings{measurement::DisplayMode::Transmittance, 7, 1};
    emit w->measurementmn->aboutToShow();
    EXPECT_TRUE(m->modemn[2]->isChecked());
    EXPECT_EQ(m->scansSB->value(), 7);
    EXPECT_EQ(m->boxcarSB->value(), 1);
}

// The File menu's CSV of a mode: the extra column (empty where undefined) and
// the facts as "orvex measure --mode" writes them; the TXT file stays as it was.
TEST_F(ShellMeasurement, DataExportOfAModeHasItsColumnAndFacts) {
    m->storeFramesSB->setValue(1);
    m->storedarkmn->trigger();
    Frame(10);
    m->storereferencemn->trigger();
    Frame(210);
    ASSERT_TRUE(m->ChooseMode(measurement::DisplayMode::Transmittance));
    Frame(30);
    kp::spectrum[40][kp::mean] = 200;  // 190 / 200 = 95 %
    w->MeasurementFrame(640, 480);

    TempDir dir;
    ASSERT_TRUE(w->WriteSpectrumData(QString::fromStdString(dir.path + "/s.csv")));
    const std::string csv = ReadFile(dir.path + "/s.csv");
    // The version the command line names too ("orvex --version"), not the About box's four numbers.
    EXPECT_EQ(csv.rfind("# program: ORVEX " + sysinfo::ProgramVersion() + "\n", 0), 0u) << csv.substr(0, 40);
    EXPECT_NE(csv.find("pixel,nm,blue,green,red,mean,max,filtered,transmittance_percent\n"), std::string::npos) << csv;
    for (const char* fact : {"# mode: transmittance\n# scans: 1\n# boxcar: off\n",
                             "# dark: stored in the window, 1 frame", "# reference: stored in the window, 1 frame",
                             "# undefined: empty where R - D <= 2.55 counts or a column is saturated\n"})
        EXPECT_NE(csv.find(fact), std::string::npos) << fact;
    EXPECT_NE(csv.find("\n20,480.0000,30.000000,30.000000,30.000000,30.000000,30.000000,30.000000,10.000000\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",95.000000\n"), std::string::npos) << csv;

    // Without light in the reference the cell is empty.
    Frame(30);
    kp::spectrum[40][kp::mean] = 11;
    measurement::current.reference.columns[40][kp::mean] = 11;
    w->MeasurementFrame(640, 480);
    ASSERT_TRUE(w->WriteSpectrumData(QString::fromStdString(dir.path + "/s.csv")));
    EXPECT_NE(ReadFile(dir.path + "/s.csv")
                  .find("\n40,560.0000,30.000000,30.000000,30.000000,11.000000,30.000000,"
                        "30.000000,\n"),
              std::string::npos)
        << ReadFile(dir.path + "/s.csv");

    ASSERT_TRUE(w->WriteSpectrumData(QString::fromStdString(dir.path + "/s.jdx")));
    EXPECT_NE(ReadFile(dir.path + "/s.jdx").find("##$ORVEX MODE=transmittance\n"), std::string::npos);
    w->WriteSpectrumText(QString::fromStdString(dir.path + "/s.txt"));
    EXPECT_EQ(ReadFile(dir.path + "/s.txt").find("transmittance"), std::string::npos);
}

}  // namespace

namespace {

// Store Response from the live spectrum of a lamp taken as a 2856 K
// blackbody, then Relative irradiance: refused before, 1 at its largest
// value after, and refused again once the wavelength scale changes.
TEST_F(ShellMeasurement, StoreResponseAndRelativeIrradiance) {
    EXPECT_EQ(m->modemn[static_cast<int>(measurement::DisplayMode::Irradiance)]->text(),
              QStringLiteral("Relative irradiance"));
    Frame(50);
    EXPECT_FALSE(m->ChooseMode(measurement::DisplayMode::Irradiance));
    EXPECT_TRUE(Status().contains(QStringLiteral("Store a response first"))) << Status().toStdString();
    EXPECT_FALSE(m->clearresponsemn->isEnabled());

    m->storeFramesSB->setValue(1);
    m->storedarkmn->trigger();
    Frame(10);
    int asked = 0;
    m->askLamp = [&asked](response::KnownLamp& lamp) {
        ++asked;
        lamp.kelvin = 2856;
        return true;
    };
    m->storeresponsemn->trigger();
    Frame(200);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(measurement::current.response.present) << Status().toStdString();
    EXPECT_TRUE(Status().startsWith(QStringLiteral(" Response stored from blackbody 2856 K")))
        << Status().toStdString();
    EXPECT_TRUE(m->clearresponsemn->isEnabled());

    ASSERT_TRUE(m->ChooseMode(measurement::DisplayMode::Irradiance));
    Frame(110);
    const measurement::Processor* p = m->Processed();
    ASSERT_NE(p, nullptr);
    double top = 0;
    for (int k = 0; k < p->Width(); ++k) {
        ASSERT_TRUE(p->IsDefined(k, kp::mean)) << k;
        top = std::max(top, p->Values()[static_cast<std::size_t>(k)][kp::mean]);
    }
    EXPECT_DOUBLE_EQ(top, 1.0);

    kp::nmMax += 20;  // another wavelength scale: the response no longer belongs to it
    Frame(110);
    EXPECT_EQ(m->Processed(), nullptr);
    EXPECT_TRUE(Status().contains(QStringLiteral("another wavelength calibration"))) << Status().toStdString();
    kp::nmMax -= 20;

    m->clearresponsemn->trigger();
    EXPECT_FALSE(measurement::current.response.present);
    EXPECT_EQ(Status(), QStringLiteral(" Response cleared"));
}

}  // namespace
