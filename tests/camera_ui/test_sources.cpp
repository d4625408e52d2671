// Changing the source of the frames (camera, spectrum picture, a camera that
// comes back): the strip stays the user's, a strip that does not fit the
// frame leaves no spectrum to show or save, and a dark or reference is only
// stored from frames of the source that was there when it was asked for.
#include <sys/stat.h>

#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QThreadPool>
#include <fstream>
#include <sstream>

#include "app/appstate.h"
#include "app/configuration.h"
#include "camui_fixture.h"
#include "display/measurementmenu.h"
#include "display/timeserieswindow.h"
#include "measurement/measurement.h"
#include "platform/updown.h"
#include "source/origin.h"

namespace camuitest {
namespace {

class Sources : public CameraUi {
  protected:
    void SetUp() override {
        CameraUi::SetUp();
        ASSERT_TRUE(pictures_.isValid());
        measurement::current = measurement::MeasurementSettings{};
        source::ResetSpectrumOrigin(kp::AppState());
    }
    void TearDown() override {
        platform::SetSaveDialogHook(nullptr);
        CameraUi::TearDown();
        // Qt converts large pictures on its pool's threads: they have ended
        // before the program does.
        QThreadPool::globalInstance()->waitForDone();
        measurement::current = measurement::MeasurementSettings{};
        source::ResetSpectrumOrigin(kp::AppState());
    }
    // A grey picture of w x h (level 0..255) in the test's folder.
    QString Picture(const char* name, int w, int h, int level = 160) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(level, level, level));
        const QString path = pictures_.path() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(img.save(path, "PNG"));
        return path;
    }
    QString File(const char* name) const { return pictures_.path() + QLatin1Char('/') + QLatin1String(name); }
    static std::string Read(const QString& path) {
        std::ifstream in(path.toStdString());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits for n more frames through the handler of the current source.
    void Frames(int n) {
        const std::uint64_t camera = k->MVid1 ? k->FramesHandled() : 0;
        if (k->MVid1) {
            ASSERT_TRUE(RunUntil([&] { return k->MVid1 && k->FramesHandled() >= camera + n; }));
            return;
        }
        for (int i = 0; i < n; ++i) k->PictureTimerTimer();
        Spin(0);
    }
    static bool SpectrumIsZero() {
        for (int c = 0; c < kp::stripWidth; ++c)
            for (double v : kp::spectrum[static_cast<std::size_t>(c)])
                if (v != 0) return false;
        return true;
    }
    // Every export of the main window with a file, and whether it wrote it.
    struct Exported {
        bool csv, jdx, txt, png;
    };
    Exported ExportAll(const char* stem) {
        Exported e{};
        const QString base = File(stem);
        e.csv = main->WriteSpectrumData(base + QStringLiteral(".csv")) && QFile::exists(base + ".csv");
        e.jdx = main->WriteSpectrumData(base + QStringLiteral(".jdx")) && QFile::exists(base + ".jdx");
        main->WriteSpectrumText(base + QStringLiteral(".txt"));
        e.txt = QFile::exists(base + ".txt");
        platform::SetSaveDialogHook([base](QFileDialog*) -> std::optional<QString> { return base + ".png"; });
        main->saveimgmnClick();
        platform::SetSaveDialogHook(nullptr);
        e.png = QFile::exists(base + ".png");
        return e;
    }

  private:
    QTemporaryDir pictures_;
};

// The camera measures, then a picture the strip (top 237) does not fit: the
// camera's spectrum is gone from the graph, the main status bar says why and
// no export writes anything; a picture that fits is measured and its exports
// name it and its frame size, also after a camera was refused.
TEST_F(Sources, StripOutsideThePictureLeavesNoSpectrumAndEveryExportRefuses) {
    StartConnected();
    Frames(5);
    ASSERT_FALSE(SpectrumIsZero());
    ASSERT_TRUE(k->OpenPicture(Picture("dark.png", 640, 100)));
    Frames(2);
    EXPECT_TRUE(SpectrumIsZero());
    const QString reason = QStringLiteral("Strip outside the frame! Frame 640x100 px; strip 1070x50 px");
    EXPECT_TRUE(MainStatus().contains(reason)) << MainStatus().toStdString();
    boxes.clear();
    const Exported refused = ExportAll("refused");
    EXPECT_FALSE(refused.csv);
    EXPECT_FALSE(refused.jdx);
    EXPECT_FALSE(refused.txt);
    EXPECT_FALSE(refused.png);
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(boxes.back().second.contains(reason)) << boxes.back().second.toStdString();
    EXPECT_TRUE(MainStatus().contains(reason)) << MainStatus().toStdString();

    // A picture the strip fits: measured, and the facts are its own.
    const QString lit = Picture("lit.png", 1300, 800);
    ASSERT_TRUE(k->OpenPicture(lit));
    Frames(2);
    EXPECT_FALSE(SpectrumIsZero());
    const Exported written = ExportAll("lit");
    EXPECT_TRUE(written.csv && written.jdx && written.txt && written.png);
    const std::string csv = Read(File("lit.csv"));
    EXPECT_NE(csv.find("# source: picture " + lit.toStdString() + "\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("1300x800\n"), std::string::npos) << csv;
    const std::string txt = Read(File("lit.txt"));
    EXPECT_NE(txt.find(";Device: \tPicture: lit.png\n;Resolution: \t1300\xC3\x97"
                       "800\n"),
              std::string::npos)
        << txt;

    // A camera that is refused (its 720 rows too few for the strip) leaves
    // the picture's spectrum, and the exports still name the picture.
    k->topud->SetPosition(740);
    k->topudClick();
    Spin(0);
    Frames(2);
    ASSERT_TRUE(source::ExportRefusal(kp::AppState()).empty());
    k->connectmnClick();
    EXPECT_EQ(k->VideoInfoL->text(), QStringLiteral(" Disconnected. Strip size too big!"));
    ASSERT_TRUE(RunUntil([this] { return k->MVid1 == nullptr; }));
    EXPECT_TRUE(main->WriteSpectrumData(File("after.csv")));
    const std::string after = Read(File("after.csv"));
    EXPECT_NE(after.find("# source: picture " + lit.toStdString() + "\n"), std::string::npos) << after;
    EXPECT_NE(after.find("1300x800\n"), std::string::npos) << after;
    main->WriteSpectrumText(File("after.txt"));
    EXPECT_NE(Read(File("after.txt")).find(";Device: \tPicture: lit.png\n"), std::string::npos);
}

// The strip's width is the user's: a narrower picture neither cuts it nor
// changes what a camera measures afterwards (also with the live video shown,
// whose image takes the picture's size), and the saved settings keep it.
TEST_F(Sources, ANarrowPictureLeavesTheStripAsTheUserSetIt) {
    Settings s;
    s.left = 100;
    s.width = 1000;
    StartConnected(s);
    Frames(3);
    ASSERT_EQ(kp::stripWidth, 1000);
    ASSERT_TRUE(k->OpenPicture(Picture("narrow.png", 640, 400)));
    k->livevideowindmn->setChecked(true);  // the live image takes the picture's size
    k->livevideowindmnClick();
    Frames(3);
    EXPECT_EQ(k->widthud->Position(), 1000);
    EXPECT_EQ(kp::stripWidth, 1000);
    EXPECT_TRUE(k->VideoInfoL->text().contains(QStringLiteral("Strip leaves the frame: 459 columns black")))
        << k->VideoInfoL->text().toStdString();

    k->connectmnClick();
    ASSERT_NE(k->MVid1, nullptr);
    Frames(3);
    EXPECT_EQ(k->widthud->Position(), 1000);
    EXPECT_EQ(kp::stripWidth, 1000);
    const std::string cfg = File("kept.orvex").toStdString();
    ASSERT_TRUE(app::Config().Save(cfg).ok);
    EXPECT_NE(Read(File("kept.orvex")).find("Width=1000\n"), std::string::npos) << Read(File("kept.orvex"));
}

// The camera is pulled out, the user opens a picture, the camera comes back:
// the picture stays the source and the status bar says how to use the camera.
TEST_F(Sources, ACameraThatComesBackDoesNotReplaceAnOpenPicture) {
    StartConnected(Settings(), LampConfig() + "sysfs \"" + sysfs_ + "/video0\"\nunplug 45 700\n");
    ASSERT_TRUE(RunUntil([this] { return k->LastConnectionEnd() == Tkmokno::ConnectionEnd::Unplugged; }));
    const QString picture = Picture("open.png", 1300, 400);
    ASSERT_TRUE(k->OpenPicture(picture));
    ASSERT_TRUE(RunUntil([this] { return MainStatus().contains(QStringLiteral("is back")); }, 700 + 4000))
        << MainStatus().toStdString();
    EXPECT_TRUE(MainStatus().contains(QStringLiteral("Camera > Connect Camera!"))) << MainStatus().toStdString();
    EXPECT_TRUE(MainStatus().contains(QStringLiteral("ORVEX Lamp Camera"))) << MainStatus().toStdString();
    Spin(300);
    EXPECT_EQ(k->MVid1, nullptr);
    EXPECT_EQ(k->PicturePath(), picture);
    EXPECT_FALSE(k->WatchingForReplug());
    // Connecting is the user's choice, and it works.
    k->connectmnClick();
    ASSERT_NE(k->MVid1, nullptr);
    EXPECT_TRUE(k->PicturePath().isEmpty());
    Frames(3);
    k->connectmnClick();
}

// Store Dark picked in the menu (the menu then closes) with no frames
// arriving: refused at once, the reason readable after the menu closed, and
// a lit picture opened later is not stored as the dark. Frozen, Store
// Reference is refused likewise; a picture opened while a dark collects stops it.
TEST_F(Sources, StoringNeedsFramesThatArriveNow) {
    Start();  // no camera, no picture
    MeasurementMenu* m = main->measurementMenu;
    QMenu* menu = main->measurementmn;
    menu->popup(main->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(RunUntil([menu] { return menu->isVisible(); }));
    menu->setActiveAction(m->storedarkmn);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &press);
    ASSERT_TRUE(RunUntil([menu] { return !menu->isVisible(); }));
    EXPECT_TRUE(RunUntil([this] { return MainStatus().startsWith(QStringLiteral(" Store dark refused")); }));
    EXPECT_TRUE(MainStatus().startsWith(QStringLiteral(" Store dark refused: no frames arrive: no source")))
        << MainStatus().toStdString();
    EXPECT_FALSE(m->Collecting());
    ASSERT_TRUE(k->OpenPicture(Picture("lamp.png", 1300, 400)));
    Frames(12);
    EXPECT_FALSE(measurement::current.dark.present);

    main->freezemnClick();
    ASSERT_TRUE(kp::menuChecks.freezemn);
    m->storereferencemn->trigger();
    EXPECT_TRUE(MainStatus().contains(QStringLiteral("unfreeze it first"))) << MainStatus().toStdString();
    main->freezemnClick();
    Frames(12);
    EXPECT_FALSE(measurement::current.reference.present);

    // Collecting from the picture, then another picture: stopped, nothing stored.
    m->storedarkmn->trigger();
    ASSERT_TRUE(m->Collecting());
    Frames(2);
    ASSERT_TRUE(k->OpenPicture(Picture("other.png", 1300, 400, 250)));
    EXPECT_FALSE(m->Collecting());
    EXPECT_TRUE(MainStatus().contains(QStringLiteral("the source of the frames changed")))
        << MainStatus().toStdString();
    Frames(12);
    EXPECT_FALSE(measurement::current.dark.present);

    // With frames arriving, it stores.
    m->storedarkmn->trigger();
    Frames(12);
    EXPECT_TRUE(measurement::current.dark.present);
}

}  // namespace
}  // namespace camuitest

namespace camuitest {
namespace {

// Files that are no pictures or spectra, or damaged ones, given to Open
// Spectrum Image and Load Spectrum as Reference: each call returns at once
// with one box that names the file and what is wrong, and the source stays.
TEST_F(Sources, OddFilesOpenedInTheWindowReturnAtOnceWithTheReason) {
    StartWithCamera(false);
    const QString fifoPng = File("fifo.png"), fifoCsv = File("fifo.csv");
    ASSERT_EQ(::mkfifo(fifoPng.toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoCsv.toLocal8Bit().constData(), 0600), 0);
    QImage busy(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < busy.height(); ++y)
        for (int x = 0; x < busy.width(); ++x) busy.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    ASSERT_TRUE(busy.save(File("whole.jpg"), "JPEG"));
    const std::string jpeg = Read(File("whole.jpg"));
    std::ofstream(File("cut.jpg").toStdString(), std::ios::binary) << jpeg.substr(0, jpeg.size() * 2 / 5);
    std::ofstream(File("big.svg").toStdString())
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>";
    struct Case {
        QString path;
        bool reference;  // Load Spectrum as Reference, else Open Spectrum Image
        const char* why;
    };
    const Case cases[] = {
        {fifoPng, false, "it is a FIFO (named pipe), not a file"},
        {File(""), false, "it is a folder, not a file"},
        {File("cut.jpg"), false, "premature end of data segment"},
        {File("big.svg"), false, "not one a camera saves"},
        {fifoCsv, true, "is a FIFO (named pipe), not a file"},
        {QStringLiteral("/dev/null"), true, "is a device, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        boxes.clear();
        EXPECT_FALSE(c.reference ? main->LoadReferenceSpectrum(c.path) : k->OpenPicture(c.path));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].second.contains(c.path)) << boxes[0].second.toStdString();
        EXPECT_TRUE(boxes[0].second.contains(QString::fromUtf8(c.why))) << boxes[0].second.toStdString();
        EXPECT_TRUE(k->PicturePath().isEmpty());
    }
}

// Measurement > Time series... over the spectra of a picture as the camera
// window computes them: one row per frame, and the file finished when another
// picture replaces the source.
TEST_F(Sources, TheTimeSeriesWindowRecordsTheFramesShownUntilTheSourceChanges) {
    Start();
    const QString lamp = Picture("lamp.png", 1300, 400);
    ASSERT_TRUE(k->OpenPicture(lamp));
    Frames(1);
    main->timeseriesmn->trigger();
    TTimeSeriesWindow* ts = main->timeseriesokno;
    ASSERT_NE(ts, nullptr);
    ts->AddBand(QStringLiteral("all"), std::min(kp::nmMin, kp::nmMax), std::max(kp::nmMin, kp::nmMax),
                series::BandKind::Mean);
    ts->fileED->setText(File("series.csv"));
    ASSERT_TRUE(ts->Start());
    Frames(3);
    ASSERT_TRUE(k->OpenPicture(Picture("other.png", 1300, 400, 90)));
    EXPECT_FALSE(ts->Running());
    const std::string text = Read(File("series.csv"));
    EXPECT_NE(text.find("# source: picture " + lamp.toStdString() + "\n"), std::string::npos) << text;
    std::istringstream in(text);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# ", 0) != 0) rows.push_back(line);
    ASSERT_EQ(rows.size(), 4u) << text;
    EXPECT_EQ(rows[0], "time_s,frame,all");
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_NE(rows[i].find("," + std::to_string(i - 1) + ","), std::string::npos) << rows[i];
        EXPECT_NE(rows[i].back(), ',') << "a value for the lit picture";
    }
}

}  // namespace
}  // namespace camuitest
