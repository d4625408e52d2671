// Measurement > Time series...: bands of the shown spectrum over time, into
// the CSV file orvex record writes and onto a strip chart, fed frame by frame
// as the camera window feeds the main window.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <filesystem>
#include <sstream>

#include "display/measurementmenu.h"
#include "display/timeserieswindow.h"
#include "measurement/measurement.h"
#include "shell_fixture.h"
#include "tests/storage/tempdir.h"

namespace {

class TimeSeries : public Shell {
  protected:
    void SetUp() override {
        measurement::current = measurement::MeasurementSettings{};
        Shell::SetUp();
        w->measurementMenu->whyNoFrames = [] { return std::string(); };  // the tests feed the frames
        w->timeseriesmn->trigger();
        ts = w->timeseriesokno;
        ASSERT_NE(ts, nullptr);
        ts->now = [this] { return clock; };
        // 100 columns over 400..800 nm: "blue" is columns 13..17, "red" 75..80.
        ts->AddBand(QStringLiteral("blue"), 450, 470, series::BandKind::Mean);
        ts->AddBand(QStringLiteral("red"), 700, 720, series::BandKind::Peak);
        ts->fileED->setText(QString::fromStdString(out));
    }
    void TearDown() override {
        Shell::TearDown();
        measurement::current = measurement::MeasurementSettings{};
    }
    // One frame, half a second after the last: the mean wave at base, the red
    // band's columns at red.
    void Frame(double base, double red) {
        for (auto& c : kp::spectrum) c.fill(base);
        for (int k = 75; k <= 80; ++k) kp::spectrum[static_cast<std::size_t>(k)][kp::mean] = red;
        clock += 0.5;
        w->MeasurementFrame(640, 480);
    }
    // The file's lines after the "# " facts, and the facts.
    std::vector<std::string> Lines(std::string* facts = nullptr) const {
        std::istringstream in(ReadFile(out));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("# ", 0) == 0) {
                if (facts) *facts += line + "\n";
            } else {
                lines.push_back(line);
            }
        }
        return lines;
    }

    TempDir dir;
    std::string out = dir.path + "/series.csv";
    double clock = 100;
    TTimeSeriesWindow* ts = nullptr;
};

TEST_F(TimeSeries, ATriggeredRunWritesTheRecordFileAndDrawsATracePerBand) {
    ts->triggerCB->setChecked(true);
    ts->triggerbandCB->setCurrentText(QStringLiteral("red"));
    ts->triggerlevelSB->setValue(100);
    ts->preSB->setValue(1);
    ASSERT_TRUE(ts->Start()) << ts->statusLB->text().toStdString();
    EXPECT_FALSE(std::filesystem::exists(out));  // the file takes its name when it is finished
    for (double red : {50, 60, 150, 160, 170}) Frame(20, red);
    EXPECT_EQ(ts->statusLB->text(), QStringLiteral("Triggered: recording..."));
    ts->stopBT->click();
    EXPECT_FALSE(ts->Running());

    std::string facts;
    const std::vector<std::string> lines = Lines(&facts);
    EXPECT_NE(facts.find("# mode: intensity\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("# bands: blue=450:470:mean; red=700:720:peak"), std::string::npos) << facts;
    EXPECT_NE(facts.find("# trigger: red>100 with 1 sample before the crossing\n"), std::string::npos) << facts;
    // The sample before the crossing, the crossing and the two after it, in
    // seconds since the first frame.
    const std::vector<std::string> expected = {"time_s,frame,blue,red", "0.500000,1,20.000000,60.000000",
                                               "1.000000,2,20.000000,150.000000", "1.500000,3,20.000000,160.000000",
                                               "2.000000,4,20.000000,170.000000"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ts->statusLB->text(), QStringLiteral("Stopped: 4 samples written to ") + QString::fromStdString(out));

    // The chart: each band's trace in its colour, and the readout at the pointer.
    ts->chart->resize(400, 240);
    const QImage chart = ts->chart->grab().toImage();
    for (int b = 0; b < 2; ++b) {
        int found = 0;
        for (int y = 0; y < chart.height(); ++y)
            for (int x = 0; x < chart.width(); ++x) found += QColor(chart.pixel(x, y)) == TraceColour(b);
        EXPECT_GT(found, 40) << "band " << b;
    }
    EXPECT_NE(TraceColour(0), TraceColour(1));
    QMouseEvent move(QEvent::MouseMove, QPointF(ts->chart->width() - 11, 100), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(ts->chart, &move);
    EXPECT_EQ(ts->readoutLB->text(), QStringLiteral("t = 2.000 s   blue: 20   red: 170"));
}

TEST_F(TimeSeries, ABadBandRowSaysWhatIsWrongAndStartsNothing) {
    ts->bandsgrid->item(1, 1)->setText(QStringLiteral("720"));  // LO above HI
    EXPECT_FALSE(ts->Start());
    EXPECT_EQ(ts->statusLB->text(), QStringLiteral("Band 2: LO must be below HI."));
    ts->bandsgrid->item(1, 1)->setText(QStringLiteral("700"));
    ts->bandsgrid->item(0, 0)->setText(QStringLiteral("a b"));
    EXPECT_FALSE(ts->Start());
    EXPECT_EQ(ts->statusLB->text(), QStringLiteral("Band 1: the name is 1 to 64 letters, digits, '_' or '-'."));
    ts->bandsgrid->item(0, 0)->setText(QStringLiteral("red"));
    EXPECT_FALSE(ts->Start());
    EXPECT_EQ(ts->statusLB->text(), QStringLiteral("Band 2: two bands are named 'red'"));
    EXPECT_FALSE(ts->Running());
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The file is finished however the run ends: the source changes (a camera
// stops), or the window closes.
TEST_F(TimeSeries, TheFileIsFinishedWhenTheSourceChangesOrTheWindowCloses) {
    ts->everyframesSB->setValue(2);
    ASSERT_TRUE(ts->Start());
    for (int i = 0; i < 3; ++i) Frame(20, 60);
    w->measurementMenu->SourceChanged();
    EXPECT_FALSE(ts->Running());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"time_s,frame,blue,red", "0.000000,0,20.000000,60.000000",
                                                 "1.000000,2,20.000000,60.000000"}));
    EXPECT_TRUE(
        ts->statusLB->text().startsWith(QStringLiteral("Stopped (the source of the frames changed): 2 samples")));

    std::filesystem::remove(out);
    ASSERT_TRUE(ts->Start());
    Frame(30, 40);
    ts->close();
    EXPECT_FALSE(ts->Running());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"time_s,frame,blue,red", "0.000000,0,30.000000,40.000000"}));
}

// Absorbance as the graph shows it: a tenth of the reference is 1 A, and the
// file says how the values were computed instead of "mode: intensity".
TEST_F(TimeSeries, TheBandsAreOfTheModeTheGraphShows) {
    MeasurementMenu* m = w->measurementMenu;
    m->storeFramesSB->setValue(1);
    m->storereferencemn->trigger();
    Frame(200, 200);
    ASSERT_TRUE(m->ChooseMode(measurement::DisplayMode::Absorbance));
    ASSERT_TRUE(ts->Start());
    Frame(20, 2);
    ts->Stop();
    std::string facts;
    const std::vector<std::string> lines = Lines(&facts);
    EXPECT_EQ(facts.find("# mode: intensity"), std::string::npos) << facts;
    EXPECT_NE(facts.find("bsorbance"), std::string::npos) << facts;
    ASSERT_EQ(lines.size(), 2u);
    // The red band's columns carry too little light for a value: an empty field.
    EXPECT_EQ(lines[1], "0.000000,0,1.000000,");
}

}  // namespace
