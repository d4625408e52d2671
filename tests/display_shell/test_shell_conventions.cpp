// The main window as desktop programs behave: messages that stay while the
// readout follows the pointer, dialogs that open where the last one of their
// kind chose, the usual keys, and a first start that says what to do.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <set>

#include "app/appstate.h"
#include "display/graphrender.h"
#include "display/measurementmenu.h"
#include "platform/canvas.h"
#include "platform/imagewidget.h"
#include "platform/menus.h"
#include "storage/folders.h"
#include "tests/display_shell/shell_fixture.h"

namespace {

void Fill(double n) {
    for (auto& s : kp::spectrum) s = {n, n, n, n, n, n, 0};
}

}  // namespace

// A message stays under the cursor readout, which has its own place; a hint
// shows only while the pointer is on its item, then the message comes back.
TEST_F(Shell, MessagesStayWhileTheReadoutFollowsTheFrames) {
    kp::mainStarting = false;
    w->show();
    Drain();
    Fill(100);
    kp::cursorX = kp::graphLeft + 10;
    kp::mouseX = kp::graphLeft + 20;
    w->StstBar->showMessage(QStringLiteral(" Dark stored: 10 frames"));
    for (int frame = 0; frame < 3; ++frame) w->RedrawSpectrum();
    EXPECT_EQ(w->StstBar->currentMessage(), QStringLiteral(" Dark stored: 10 frames"));
    EXPECT_TRUE(w->Readout().startsWith(QStringLiteral("Mouse at Column: 20 "))) << w->Readout().toStdString();
    EXPECT_TRUE(w->Readout().contains(QStringLiteral("Cursor at: "))) << w->Readout().toStdString();
    // The pointer leaves the graph: the readout names the cursor alone; the message stays.
    w->GrafIMMouseLeave();
    EXPECT_TRUE(w->Readout().startsWith(QStringLiteral(" Cursor at: "))) << w->Readout().toStdString();
    EXPECT_EQ(w->StstBar->currentMessage(), QStringLiteral(" Dark stored: 10 frames"));

    QStatusTipEvent hint(QStringLiteral(" Freeze current display "));
    QApplication::sendEvent(w.get(), &hint);
    EXPECT_EQ(w->StstBar->currentMessage(), QStringLiteral(" Freeze current display "));
    QStatusTipEvent gone{QString()};
    QApplication::sendEvent(w.get(), &gone);
    EXPECT_EQ(w->StstBar->currentMessage(), QStringLiteral(" Dark stored: 10 frames"));
    // A message that comes while a hint shows is the one that comes back.
    QApplication::sendEvent(w.get(), &hint);
    w->StstBar->showMessage(QStringLiteral(" Storing dark: 4 of 10 frames"));
    QApplication::sendEvent(w.get(), &gone);
    EXPECT_EQ(w->StstBar->currentMessage(), QStringLiteral(" Storing dark: 4 of 10 frames"));
    // The whole message is the status bar's tooltip, for a window too narrow to show it.
    EXPECT_EQ(w->StstBar->toolTip(), QStringLiteral(" Storing dark: 4 of 10 frames"));
}

// The saturation note is short in the status bar, with the whole advice as
// its tooltip; a saturated picture cannot be exposed less.
TEST_F(Shell, TheSaturationNoteFitsAndSuitsTheSource) {
    struct Case {
        int columns;
        bool picture;
        const char* text;
        const char* tip;
    } cases[] = {
        {1, false, " 1 column at 255 ", " 1 strip column at 255: lower the exposure "},
        {37, false, " 37 columns at 255 ", " 37 strip columns at 255: lower the exposure "},
        {37, true, " Picture saturated: 37 columns ", " The picture is saturated: 37 strip columns at 255 "},
    };
    for (const Case& c : cases) {
        const SaturationNote n = SaturationNoteFor(c.columns, c.picture);
        EXPECT_EQ(n.text.toStdString(), c.text);
        EXPECT_EQ(n.tip.toStdString(), c.tip);
        EXPECT_FALSE(n.text.contains(QStringLiteral("exposure")));
    }
    // In the window: the label follows the source once the frames do.
    MeasurementMenu* m = w->measurementMenu;
    bool picture = false;
    m->pictureSource = [&] { return picture; };
    kp::stripHeight = 1;
    kp::ResizeArrays(kp::stripWidth, kp::stripHeight);
    for (auto& row : kp::stripPixels)
        for (kp::Pixel& p : row) p = {255, 255, 255};
    w->MeasurementFrame(640, 480);
    EXPECT_FALSE(m->saturationLB->isHidden());
    EXPECT_TRUE(m->saturationLB->toolTip().endsWith(QStringLiteral("lower the exposure ")));
    picture = true;
    w->MeasurementFrame(640, 480);
    EXPECT_TRUE(m->saturationLB->text().startsWith(QStringLiteral(" Picture saturated")))
        << m->saturationLB->text().toStdString();
}

// Every dialog opens in the folder that the last dialog of its kind chose,
// kept in a section of its own beside the settings; at first in home.
TEST_F(Shell, FileDialogsOpenWhereTheLastOfTheirKindChose) {
    QTemporaryDir spectra, pictures;
    std::vector<QString> boxes;
    platform::SetMessageHook([&](const platform::ShownMessage& m) { boxes.push_back(m.text); });
    w->GrafIM->SetPictureSize(100, 50);  // a graph to save as a picture
    std::vector<QString> openedIn;
    QString answer;
    platform::SetSaveDialogHook([&](QFileDialog* d) -> std::optional<QString> {
        openedIn.push_back(d->directory().absolutePath());
        if (answer.isEmpty()) return std::nullopt;
        return answer;
    });
    answer = spectra.filePath(QStringLiteral("lamp.txt"));
    w->savetxtmnClick();
    answer = pictures.filePath(QStringLiteral("graph.png"));
    w->saveimgmnClick();
    answer = spectra.filePath(QStringLiteral("lamp2.txt"));
    w->savetxtmnClick();
    answer = pictures.filePath(QStringLiteral("graph2.png"));
    w->saveimgmnClick();
    // CSV and JCAMP-DX are spectra as well.
    answer.clear();
    w->savecsvmnClick();
    platform::SetSaveDialogHook(nullptr);
    platform::SetMessageHook(nullptr);
    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
    const QString home = QDir(QDir::homePath()).absolutePath();
    ASSERT_EQ(openedIn.size(), 5u);
    EXPECT_EQ(openedIn[0], home);
    EXPECT_EQ(openedIn[1], home);
    EXPECT_EQ(openedIn[2], QDir(spectra.path()).absolutePath());
    EXPECT_EQ(openedIn[3], QDir(pictures.path()).absolutePath());
    EXPECT_EQ(openedIn[4], QDir(spectra.path()).absolutePath());
    EXPECT_EQ(storage::StartFolder(kp::defaultConfigFile, storage::FolderKind::GraphImages, "/"),
              QDir(pictures.path()).absolutePath().toStdString());
}

// The File menu gives each letter to one item ("&Close!" keeps C), and
// Ctrl+S and Ctrl+Q do what they do in other programs, through real keys.
TEST_F(Shell, FileMenuMnemonicsAndTheUsualKeys) {
    std::set<QChar> letters;
    for (QAction* a : w->filemn->actions()) {
        const int amp = a->text().indexOf(QLatin1Char('&'));
        if (amp < 0 || amp + 1 >= a->text().size()) continue;
        const QChar letter = a->text().at(amp + 1).toUpper();
        EXPECT_TRUE(letters.insert(letter).second)
            << "second " << QString(letter).toStdString() << " in " << a->text().toStdString();
    }
    EXPECT_EQ(w->closemn->text(), QStringLiteral("&Close!"));
    EXPECT_EQ(w->savecsvmn->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(w->closemn->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    kp::mainStarting = false;
    w->show();
    QApplication::setActiveWindow(w.get());
    Drain();
    QWindow* win = w->windowHandle();
    ASSERT_NE(win, nullptr);
    std::vector<QString> dialogs;
    platform::SetSaveDialogHook([&](QFileDialog* d) -> std::optional<QString> {
        dialogs.push_back(d->objectName() + QLatin1Char(' ') + d->defaultSuffix());
        return std::nullopt;
    });
    std::vector<bool> checks;
    for (QAction* a : w->viewmn->actions()) checks.push_back(a->isChecked());
    const double zoom = kp::verticalZoom;
    QTest::keyClick(win, Qt::Key_S, Qt::ControlModifier);
    Drain();
    EXPECT_EQ(dialogs, (std::vector<QString>{QStringLiteral("savedatadg csv")}));
    // No key handler of the window took the keys as well.
    std::vector<bool> after;
    for (QAction* a : w->viewmn->actions()) after.push_back(a->isChecked());
    EXPECT_EQ(after, checks);
    EXPECT_EQ(kp::verticalZoom, zoom);
    platform::SetSaveDialogHook(nullptr);

    // Ctrl+Q closes with the question about changed settings; Cancel stays.
    std::string current = "settings A";
    w->settingsText = [&] { return current; };
    w->NoteSettingsStored("/x/Default.orvex");
    current = "settings B";
    std::vector<QString> asked;
    platform::SetQuestionHook([&](const QString&, const QString& text, QMessageBox::StandardButton) {
        asked.push_back(text.left(20));
        return QMessageBox::Cancel;
    });
    QTest::keyClick(win, Qt::Key_Q, Qt::ControlModifier);
    Drain();
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("The settings differ ")}));
    EXPECT_TRUE(w->isVisible());
}

// Before any spectrum the graph says how to get one, instead of staying black.
TEST_F(Shell, TheFirstStartSaysHowToGetASpectrum) {
    w->show();
    Drain();
    EXPECT_FALSE(w->SpectrumShown());
    const QImage& g = w->GrafIM->Picture();
    int lit = 0;
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) lit += qGray(g.pixel(x, y)) > 128;
    EXPECT_GT(lit, 500) << "the notice is drawn";
    const std::vector<std::string>& lines = graph::StartNoticeLines();
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    for (const char* what : {"Camera > Connect Camera!", "File > Open Spectrum Image...", "./scripts/demo"})
        EXPECT_NE(all.find(what), std::string::npos) << what;
    // Every line fits in the graph of the default window.
    platform::Canvas c(&w->GrafIM->Picture());
    c.SetFontSize(10);
    for (const std::string& l : lines) EXPECT_LT(c.TextWidth(l), w->GrafIM->width()) << l;
    // The first spectrum replaces it.
    Fill(0);
    w->RedrawSpectrum();
    EXPECT_TRUE(w->SpectrumShown());
    EXPECT_EQ(w->GrafIM->canvas().Pixel(w->GrafIM->width() - 2, 5), kp::graphBackground);
}
