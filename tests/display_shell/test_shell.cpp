/*
 * Tests of the main window, Thlokno: what it prints and sets up when built, its designed layout
 * and menu items, its two radio groups, its key handlers, the commands it takes by message, the
 * questions asked on closing, the messages it sends the camera window, the CPU caption of the Help
 * menu and the placing of the totaliser window. Most tests use the Shell fixture, whose camera
 * window logs every message, so a log that is empty right after a command and filled after Drain()
 * shows that the message was posted rather than sent. Many handlers are called directly instead of
 * through Qt events, and the question box is answered by a hook.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "app/appstate.h"
#include "core/numfmt.h"
#include "platform/forms.h"
#include "platform/menus.h"
#include "shell_fixture.h"
#include "totaliser/totalokno.h"

namespace {

// ---------------------------------------------------------------- start-up

std::string CaptureStdout(const std::function<void()>& fn) {
    // Flushed before fd 1 is redirected, so output buffered earlier goes to the real stdout and
    // not into the capture.
    std::fflush(stdout);
    // mkstemp needs a writable array ending in XXXXXX and fills it in place, so path afterwards
    // names the file to unlink.
    char path[] = "/tmp/orvex-stdout-XXXXXX";
    const int fd = mkstemp(path);
    // A duplicate of the real stdout, used to put fd 1 back once fn has run.
    const int saved = dup(1);
    dup2(fd, 1);
    fn();
    // What fn printed through stdio may still sit in the buffer; flushing writes it into the file
    // before fd 1 is restored.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out;
    // fd 1 shared this descriptor's offset while writing, which now stands at the end, so reading
    // must start from the beginning.
    lseek(fd, 0, SEEK_SET);
    char buf[512];
    // Reads until read returns 0 at the end or -1 on error, appending exactly n bytes each time.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    return out;
}

// Building the window must print exactly one line: the pattern is anchored at ^ and at the final
// \n$, so any extra output fails the match.
TEST(ShellStart, FormCreatePrintsOneTemperatureLine) {
    kp::Initialise();
    std::unique_ptr<Thlokno> w;
    const std::string out = CaptureStdout([&] { w = std::make_unique<Thlokno>(); });
    // Captures, in order: the source number, a value with two decimals padded with spaces, the
    // sensor name (which may be empty) and the path.
    const QRegularExpression line(QStringLiteral("^Temperature: (-?\\d+) : ( *-?\\d+\\.\\d\\d) (\\S*) (\\S+)\\n$"));
    const auto m = line.match(QString::fromStdString(out));
    ASSERT_TRUE(m.hasMatch()) << out;
    EXPECT_EQ(m.captured(1).toInt(), kp::temperatureSource);
    EXPECT_GE(m.captured(2).size(), 5);
    EXPECT_EQ(m.captured(3).toStdString(), kp::temperatureSensor);
    EXPECT_EQ(m.captured(4).toStdString(), kp::temperaturePath);
    EXPECT_NE(kp::hloknoHandle, 0u);
    EXPECT_TRUE(kp::mainStarting);
    // Kept so that, once the window is gone, posting to the old handle can be shown to fail.
    const platform::Handle h = kp::hloknoHandle;
    w.reset();
    EXPECT_EQ(kp::hloknoHandle, 0u) << "FormDestroy clears the handle";
    // PostMessage returns false for a handle that was released, so nothing can reach a destroyed
    // window.
    EXPECT_FALSE(platform::PostMessage(h, kp::MSG_MAIN_COMMAND, 1, 1));
    EXPECT_EQ(kp::hlokno, nullptr);
}

// StartApplication builds the window, sets kp::hlokno and names the application; the application
// name has a leading space, the window title has none.
TEST(ShellStart, EntryTitlesAndDefaults) {
    Thlokno* w = StartApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral(" ORVEX"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ORVEX"));
    EXPECT_EQ(kp::liveRefreshInterval, 0);
    EXPECT_EQ(kp::hlokno, w);
    EXPECT_EQ(kp::cursorX, -1);
    EXPECT_EQ(kp::cursorWave, 5);
    EXPECT_EQ(kp::graphBaseY, 270);
    EXPECT_EQ(kp::graphLeft, 40);
    EXPECT_EQ(kp::graphBackground, kp::clWhite);
    EXPECT_EQ(kp::colourizedWave, 5);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(w->windowIcon().isNull());
    // The client area is 760 by 561; ClientSizeMovesTheBottomAnchoredBoxes grows it from these
    // numbers.
    EXPECT_EQ(w->FormClientWidth(), 760);
    EXPECT_EQ(w->FormClientHeight(), 561);
    kp::mainStarting = false;  // no other windows in this test
    DestroyWindows();
    EXPECT_EQ(kp::hlokno, nullptr);
}

// ---------------------------------------------------------------- components

struct ComponentRow {
    const char* name;
    const char* parent;
    int left, top, width, height;
};

// Each row gives an object name, the object name of its parent and its rectangle within that
// parent as platform::LeftOf and TopOf report it.
TEST_F(Shell, ComponentsSitWhereDesigned) {
    const ComponentRow rows[] = {
        {"measspgb", "hloknoClient", 24, 16, 712, 333}, {"GrafIM", "measspgb", 12, 8, 680, 290},
        {"fallgb", "hloknoClient", 24, 344, 712, 88},   {"fallIMG", "fallgb", 52, 8, 648, 50},
        {"histbevel", "fallgb", 50, 13, 655, 3},        {"Histla", "fallgb", 5, 8, 43, 50},
        {"livegb", "hloknoClient", 24, 448, 712, 76},   {"stripIMG", "livegb", 52, 8, 648, 40},
    };
    // ASSERT stops at the first missing component, since the lines after it dereference the
    // pointer.
    for (const ComponentRow& r : rows) {
        auto* c = w->findChild<QWidget*>(QString::fromLatin1(r.name));
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(c->parentWidget()->objectName().toStdString(), r.parent) << r.name;
        // Whole rectangles are compared, so one failure message shows all four numbers.
        EXPECT_EQ(QRect(platform::LeftOf(c), platform::TopOf(c), c->width(), c->height()),
                  QRect(r.left, r.top, r.width, r.height))
            << r.name;
    }
    EXPECT_EQ(w->StstBar->height(), 19);
    EXPECT_EQ(w->measspgb->title(), QStringLiteral(" Me&asured Spectrum "));
    EXPECT_EQ(w->measspgb->toolTip(), QStringLiteral(" click outside chart to disable cursor "));
    EXPECT_EQ(w->fallgb->title(), QStringLiteral(" History of Camera Strip Mean "));
    EXPECT_EQ(w->livegb->title(), QStringLiteral(" Strip of Camera Live Image "));
    EXPECT_EQ(w->fallIMG->toolTip(), QStringLiteral(" when Freezed, Click to select history line "));
    EXPECT_EQ(w->Histla->text(), QStringLiteral("&Live"));
    EXPECT_EQ(w->Histla->toolTip(), QStringLiteral("History position, Click to Frozen / Live"));
    // isVisibleTo checks visibility relative to the window, which holds even though the window
    // itself is never shown here.
    EXPECT_FALSE(w->histbevel->isVisibleTo(w.get()));
    EXPECT_EQ(platform::AnchorsOf(w->fallgb), platform::akLeft | platform::akBottom);
    EXPECT_EQ(platform::AnchorsOf(w->livegb), platform::akLeft | platform::akBottom);
    EXPECT_EQ(w->GrafIM->cursor().shape(), Qt::CrossCursor);
    // The graph is drawn at its size; the history and strip rows spread under its columns.
    EXPECT_FALSE(w->GrafIM->Stretch());
    EXPECT_TRUE(w->fallIMG->Stretch());
    EXPECT_TRUE(w->stripIMG->Stretch());
    // The timer is off until "Show CPU utilization" is checked (see
    // CpuUtilisationInTheHelpCaption).
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(w->Timer1->interval(), 1000);
    EXPECT_EQ(w->savespectrumdg->defaultSuffix(), QStringLiteral("txt"));
    EXPECT_EQ(w->savesppicd->defaultSuffix(), QStringLiteral("png"));
    // Only the toggle box takes the focus, so Space reaches it.
    for (QWidget* c : w->findChildren<QWidget*>())
        if (c->isVisibleTo(w.get()) && c->focusPolicy() != Qt::NoFocus && c != w->Histla &&
            !qobject_cast<QMenuBar*>(c) && !qobject_cast<QMenu*>(c) && !c->isWindow() && c->window() == w.get() &&
            c->parentWidget() != w->savesppicd && c->parentWidget() != w->savespectrumdg)
            ADD_FAILURE() << "focusable: " << c->objectName().toStdString() << " " << c->metaObject()->className();
}

struct ItemRow {
    const char* name;
    const char* caption;  // with the key hint FormCreate appended
    // "cmd" items are not checkable; "check" items are checkable outside both groups; "radio1" and
    // "radio4" belong to radioGroup1 and radioGroup4.
    const char* kind;     // "cmd", "check", "radio1", "radio4"
    bool checked;
    bool enabled;
    // Compared with the action's status tip; an empty string means the item has none.
    const char* hint;
};

TEST_F(Shell, MenuItemsAsDesigned) {
    const ItemRow rows[] = {
        {"saveimgmn", "&Save Spectrum as Image ", "cmd", false, true, ""},
        {"savetxtmn", "Save Spectrum as [Tab] separated &TXT", "cmd", false, true, ""},
        {"graphtoclipmn", "Copy Spectrum to Clipboard as &Image", "cmd", false, true, ""},
        {"closemn", "&Close!", "cmd", false, true, ""},
        {"freezemn", "Freeze!\t[Space]", "check", false, true, " Freeze current display "},
        {"MenuItem12", "Filtered wave to Reference", "cmd", false, true, ""},
        {"MenuItem8", "Max wave to Reference", "cmd", false, true, ""},
        {"MenuItem10", "Mean wave to Reference", "cmd", false, true, ""},
        {"MenuItem9", "Cursor at Filtered wave", "radio1", true, true, ""},
        {"MenuItem16", "Cursor at Max wave", "radio1", false, true, ""},
        {"MenuItem17", "Cursor at Mean wave", "radio1", false, true, ""},
        {"relativemn", "Relative mode", "check", false, true, ""},
        {"currtorelative", "Current data to Relative mode!", "cmd", false, true, ""},
        {"MenuItem22", "Clear data in Relative!", "cmd", false, true, ""},
        {"showreferencemn", "Show Reference wave\t[E]", "check", false, true, ""},
        {"ShowMousePosMN", "Show Mouse Position", "check", true, true, ""},
        {"showmeanmn", "Show Mean wave\t[M]", "check", false, true, ""},
        {"showmaxmn", "Show Maximum of RGB wave\t[X]", "check", false, true, ""},
        {"showfilteredmn", "Show Filtered wave\t[F]", "check", true, true, ""},
        {"horfiltermn", "Horizontal Filter\t[H]", "check", false, true, ""},
        {"agressivefiltermn", "Agressive Filter\t[A]", "check", false, true, " Use more agressive filtering "},
        {"showredmn", "Show Red\t[R]", "check", false, true, ""},
        {"showgreenmn", "Show Green\t[G]", "check", false, true, ""},
        {"showbluemn", "Show Blue\t[B]", "check", false, true, ""},
        {"colourfiltwmn", "Colourize Filtered wave\t[C]", "radio4", false, true, ""},
        {"MenuItem29", "Colourize Maximum wave", "radio4", false, true, ""},
        {"MenuItem30", "Colourize Mean wave", "radio4", false, true, ""},
        {"MenuItem32", "Do not Colourize ", "radio4", false, true, ""},
        {"graphlinesmn", "Show Vertical Intesity Lines\t[I]", "check", true, true, ""},
        {"blackgraphmn", "Graph Black Background\t[K]", "radio4", false, true, ""},
        {"defaultgracmn", "Graph Default Background", "radio4", false, true, ""},
        {"whitegrafmn", "Graph White Background\t[W]", "radio4", true, true, ""},
        {"peakdetectmn", "Detect and show Peaks\t[P]", "check", false, true,
         " [Q] to show filtered wave for Peak detection "},
        {"DoubleMN", "Double size of Spectrum\t[D]", "check", false, true, ""},
        {"vertzlevelmn", "Level", "cmd", false, false, ""},
        {"vzoominmn", "Zoom In (+ 0.1)\t[+]", "cmd", false, true, ""},
        {"vzoomoutmn", "Zoom Out (- 0.1)\t[-]", "cmd", false, true, ""},
        {"showtotal", "Show Totaliser", "cmd", false, true, ""},
        {"connectcammn", "Connect Camera!", "cmd", false, false, ""},
        {"camnamemn", "Camera Name", "cmd", false, false, ""},
        {"MenuItem35", "Load &Default configuration!", "cmd", false, true, ""},
        {"MenuItem28", "No saved configurations found!", "cmd", false, true, ""},
        {"MenuItem4", "Show Camera Settings ...", "cmd", false, true, ""},
        {"MenuItem2", "Show Calibration ...", "cmd", false, true, ""},
        {"showcameralivemn", "Show / Hide Camera Live Window", "cmd", false, true, ""},
        {"previewstripmn", "&Preview Camera Strip", "check", true, true, ""},
        {"usecalcumn", "Use calibration c&urve", "check", false, true,
         " Use Pixel to nm calibration table and generate calibration curve "},
        {"aboutmn", "&About", "cmd", false, true, ""},
        {"MenuItem33", "&Open configuration folder", "cmd", false, true, ""},
        {"MenuItem34", "Open ORVEX &web page", "cmd", false, true, ""},
        {"showcpumn", "Show &CPU utilization", "check", false, true, ""},
    };
    for (const ItemRow& r : rows) {
        auto* a = w->findChild<QAction*>(QString::fromLatin1(r.name));
        ASSERT_NE(a, nullptr) << r.name;
        const std::string kind = r.kind;
        EXPECT_EQ(a->text().toStdString(), r.caption) << r.name;
        // Only "cmd" rows must be uncheckable.
        EXPECT_EQ(a->isCheckable(), kind != "cmd") << r.name;
        EXPECT_EQ(a->isChecked(), r.checked) << r.name;
        EXPECT_EQ(a->isEnabled(), r.enabled) << r.name;
        EXPECT_EQ(a->statusTip().toStdString(), r.hint) << r.name;
        // For items outside any group g is null, so both comparisons below expect false on both
        // sides.
        const QActionGroup* g = a->actionGroup();
        EXPECT_EQ(g == w->radioGroup1, kind == "radio1") << r.name;
        EXPECT_EQ(g == w->radioGroup4, kind == "radio4") << r.name;
    }
    // Submenus are QMenus rather than actions, so their titles are checked here rather than in the
    // table.
    EXPECT_EQ(w->vertzommn->title(), QStringLiteral("Vertical zoom"));
    EXPECT_EQ(w->MenuItem24->title(), QStringLiteral("Saved configurations ..."));
    EXPECT_EQ(w->helpmn->title(), QStringLiteral("&Help"));
    // Collecting the four titles into one list checks their order as well as their text.
    const QStringList menus = {w->filemn->title(), w->measurementmn->title(), w->viewmn->title(), w->cameramn->title()};
    EXPECT_EQ(menus, (QStringList{"&File", "&Measurement", "&View", "&Camera"}));
}

// radioGroup4 holds both the colourising items and the background items: a click changes only its
// own setting, and the group's exclusivity merely removes the check from the other kind. Clicking
// MenuItem29, for example, sets colourizedWave to 4 and unchecks whitegrafmn, but graphBackground
// stays clWhite.
TEST_F(Shell, RadioGroupFourSpansTwoSettingsThatKeepTheirValues) {
    platform::Click(w->MenuItem29);
    EXPECT_EQ(kp::colourizedWave, 4);
    EXPECT_TRUE(w->MenuItem29->isChecked());
    EXPECT_FALSE(w->whitegrafmn->isChecked()) << "a colourisation item clears the background marks";
    EXPECT_EQ(kp::graphBackground, kp::clWhite) << "the background stays";

    platform::Click(w->blackgraphmn);
    EXPECT_EQ(kp::graphBackground, kp::clBlack);
    EXPECT_FALSE(w->MenuItem29->isChecked());
    EXPECT_EQ(kp::colourizedWave, 4) << "colourising goes on with the same mode";

    platform::Click(w->defaultgracmn);
    EXPECT_EQ(kp::graphBackground, kp::clBtnFace);
    // After three clicks in the group, exactly one of its items is checked.
    const QList<QAction*> group4 = w->radioGroup4->actions();
    const auto checked = std::count_if(group4.begin(), group4.end(), [](QAction* a) { return a->isChecked(); });
    EXPECT_EQ(checked, 1);

    // Group 1 is separate; group 2 (red, green, blue) is no radio group at all.
    platform::Click(w->MenuItem16);
    // MenuItem16 moves cursorWave from 5 (MenuItem9's default) to 4 and unchecks MenuItem9, while
    // group 4 keeps defaultgracmn checked.
    EXPECT_EQ(kp::cursorWave, 4);
    EXPECT_FALSE(w->MenuItem9->isChecked());
    EXPECT_TRUE(w->defaultgracmn->isChecked());
    platform::Click(w->showredmn);
    platform::Click(w->showgreenmn);
    EXPECT_TRUE(w->showredmn->isChecked() && w->showgreenmn->isChecked());
}

TEST_F(Shell, MenuChecksMirrorFollowsTheItems) {
    struct Row {
        QAction* item;
        // A pointer to member lets one loop compare each MenuChecks field with its own menu item.
        bool kp::MenuChecks::*field;
    };
    const Row rows[] = {{w->freezemn, &kp::MenuChecks::freezemn},
                        {w->horfiltermn, &kp::MenuChecks::horfiltermn},
                        {w->peakdetectmn, &kp::MenuChecks::peakdetectmn},
                        {w->previewstripmn, &kp::MenuChecks::previewstripmn},
                        {w->usecalcumn, &kp::MenuChecks::usecalcumn}};
    for (const Row& r : rows) {
        // Checked both before and after FlipCheck, so the mirror matches the designed default and
        // also follows a change.
        EXPECT_EQ(kp::menuChecks.*r.field, r.item->isChecked()) << r.item->objectName().toStdString();
        platform::FlipCheck(r.item);
        EXPECT_EQ(kp::menuChecks.*r.field, r.item->isChecked()) << r.item->objectName().toStdString();
    }
}

// ---------------------------------------------------------------- keys

// One input of a row: a key-down code, or a character when key is 0.
struct Input {
    // The row labels below give the meaning of the codes used: 37 and 39 are left and right, 38
    // and 40 up and down, 107 and 187 plus, 109 and 189 minus.
    int key;
    char ch;
};

struct KeyRow {
    const char* what;
    std::function<void(Thlokno&)> setup;
    std::vector<Input> inputs;
    std::function<void(Thlokno&)> check;
};

// n copies of the same input, for the runs of arrow keys below.
std::vector<Input> Repeat(Input in, int n) { return std::vector<Input>(static_cast<size_t>(n), in); }

// Each row starts from a freshly built window, so the zoom, checks, cursor and history line left
// by one row never reach the next.
TEST_F(Shell, KeyTable) {
    auto none = [](Thlokno&) {};
    const KeyRow rows[] = {
        {"digit 1 sets zoom 1",
         [](Thlokno&) { kp::verticalZoom = 2.5; },
         {{0, '1'}},
         [](Thlokno& w) {
             // '1' sets the zoom to 1 even from 2.5 and lays the graph out again: base Y is 1·255
             // + 15 = 270.
             EXPECT_EQ(kp::verticalZoom, 1.0);
             EXPECT_EQ(w.StstBar->currentMessage(), QStringLiteral(" Vertical Zoom: 1"));
             EXPECT_EQ(w.vertzlevelmn->text(), QStringLiteral("Zoom : 1 / 1"));
             EXPECT_EQ(kp::graphBaseY, 270) << "LayoutGraph ran";
         }},
        {"digits 0 and 3",
         none,
         {{0, '0'}},
         [](Thlokno& w) {
             EXPECT_EQ(kp::verticalZoom, 0.5);
             EXPECT_EQ(w.vertzlevelmn->text(), QStringLiteral("Zoom : 0.5 / 1"));
             // At zoom 0.5 the base is 0.5·255 + 15 = 142.5, rounded by numfmt::Round; zoom 1
             // gives 270 and zoom 2 gives 525 by the same formula.
             EXPECT_EQ(kp::graphBaseY, numfmt::Round(0.5 * 255 + 15));
         }},
        {"digit 3", none, {{0, '3'}}, [](Thlokno&) { EXPECT_EQ(kp::verticalZoom, 3.0); }},
        {"c twice",
         none,
         {{0, 'c'}},
         [](Thlokno& w) {
             // From the default of 5, 'c' goes to 0 and checks "Do not Colourize"; being in group
             // 4, this takes the check from the white background item.
             EXPECT_EQ(kp::colourizedWave, 0);
             EXPECT_TRUE(w.MenuItem32->isChecked());
             EXPECT_FALSE(w.whitegrafmn->isChecked());
         }},
        {"c twice, second",
         [](Thlokno& w) { w.FormKeyPress(QLatin1Char('c')); },
         {{0, 'C'}},
         [](Thlokno& w) {
             // A second press, here upper case, goes from 0 back to 5 and the filtered-wave item,
             // so 'C' acts as 'c' does.
             EXPECT_EQ(kp::colourizedWave, 5);
             EXPECT_TRUE(w.colourfiltwmn->isChecked());
         }},
        {"left/right without cursor", none, {{37, 0}, {39, 0}, {39, 0}}, [](Thlokno&) { EXPECT_EQ(kp::cursorX, -1); }},
        {"left/right with cursor",
         [](Thlokno&) { kp::cursorX = 50; },
         {{37, 0}, {37, 0}, {39, 0}},
         [](Thlokno&) { EXPECT_EQ(kp::cursorX, 49); }},
        {"twenty ups from 0", none, Repeat({38, 0}, 20), [](Thlokno&) { EXPECT_EQ(kp::historyLine, 0); }},
        {"sixty downs", none, Repeat({40, 0}, 60), [](Thlokno&) { EXPECT_EQ(kp::historyLine, 49); }},
        {"any key clamps historyLine",
         [](Thlokno&) { kp::historyLine = 77; },
         {{65, 0}},
         [](Thlokno&) { EXPECT_EQ(kp::historyLine, 49); }},
        {"plus keys zoom in",
         none,
         {{107, 0}, {187, 0}},
         [](Thlokno& w) {
             // 107 and 187 each add 0.1, so 1.0 becomes 1.2; NEAR allows for the rounding error
             // that the 0.1 steps build up.
             EXPECT_NEAR(kp::verticalZoom, 1.2, 1e-12);
             EXPECT_EQ(w.StstBar->currentMessage(), QStringLiteral(" Vertical Zoom: 1.2"));
         }},
        {"minus keys zoom out",
         none,
         {{109, 0}, {189, 0}},
         [](Thlokno&) { EXPECT_NEAR(kp::verticalZoom, 0.8, 1e-12); }},
        {"r g b e x m f h i p flip without handlers",
         none,
         {{0, 'r'}, {0, 'G'}, {0, 'b'}, {0, 'e'}, {0, 'x'}, {0, 'm'}, {0, 'f'}, {0, 'h'}, {0, 'i'}, {0, 'p'}},
         [](Thlokno& w) {
             // Each letter flips its item once; these items start unchecked and so end checked.
             for (QAction* a : {w.showredmn, w.showgreenmn, w.showbluemn, w.showreferencemn, w.showmaxmn, w.showmeanmn,
                                w.horfiltermn, w.peakdetectmn})
                 EXPECT_TRUE(a->isChecked()) << a->objectName().toStdString();
             // 'f' and 'i' flip items that start checked (see the menu table), so these two end
             // unchecked.
             EXPECT_FALSE(w.showfilteredmn->isChecked());
             EXPECT_FALSE(w.graphlinesmn->isChecked());
             // The key flips the filter item along a path that also updates the MenuChecks mirror.
             EXPECT_TRUE(kp::menuChecks.horfiltermn);
         }},
        {"a clicks the filter item",
         none,
         {{0, 'a'}},
         [](Thlokno& w) {
             // 'a' goes through the item's click, so its handler sets kp::aggressiveFilter as well
             // as the check.
             EXPECT_TRUE(w.agressivefiltermn->isChecked());
             EXPECT_TRUE(kp::aggressiveFilter);
         }},
        {"k then w",
         none,
         {{0, 'k'}},
         [](Thlokno& w) {
             EXPECT_EQ(kp::graphBackground, kp::clBlack);
             EXPECT_TRUE(w.blackgraphmn->isChecked());
             // Called inside the check, after 'k' has made the background black, so 'w' is seen to
             // switch it back to white.
             w.FormKeyPress(QLatin1Char('w'));
             EXPECT_EQ(kp::graphBackground, kp::clWhite);
             EXPECT_TRUE(w.whitegrafmn->isChecked());
         }},
        {"q flips the peak trace", none, {{0, 'q'}}, [](Thlokno&) { EXPECT_TRUE(kp::peakTraceEnabled); }},
        {"d flips double size", none, {{0, 'd'}}, [](Thlokno& w) { EXPECT_TRUE(w.DoubleMN->isChecked()); }},
        {"d leaves double size alone in relative mode",
         [](Thlokno& w) { platform::Click(w.relativemn); },
         {{0, 'd'}},
         [](Thlokno& w) { EXPECT_FALSE(w.DoubleMN->isChecked()); }},
        {"other characters do nothing",
         none,
         {{0, 'z'}, {0, '9'}, {0, ' '}},
         [](Thlokno& w) {
             // None of these characters changes anything; in particular ' ' through FormKeyPress
             // does not freeze (Space freezes only through the focused toggle box).
             EXPECT_EQ(kp::verticalZoom, 1.0);
             EXPECT_FALSE(w.freezemn->isChecked());
             EXPECT_EQ(kp::colourizedWave, 5);
         }},
        {"a character redraws while frozen",
         [](Thlokno& w) {
             // The frozen display is redrawn on a key, and the redraw writes the live box's
             // tooltip from samplesPerFrame.
             w.freezemn->setChecked(true);
             kp::samplesPerFrame = 123;
             // Cleared first, so a tooltip found afterwards can only have come from the redraw.
             w.livegb->setToolTip(QString());
         },
         {{0, 'z'}},
         [](Thlokno& w) { EXPECT_EQ(w.livegb->toolTip(), QStringLiteral(" Total pixels : 123")); }},
        {"no redraw while live",
         [](Thlokno& w) {
             kp::samplesPerFrame = 123;
             // While live, neither a character nor an arrow key redraws, so the tooltip stays
             // empty.
             w.livegb->setToolTip(QString());
         },
         {{0, 'z'}, {39, 0}},
         [](Thlokno& w) { EXPECT_EQ(w.livegb->toolTip(), QString()); }},
    };
    for (const KeyRow& r : rows) {
        SCOPED_TRACE(r.what);
        // The fixture has already run SetUp before the body, so each row first tears that down;
        // the fixture's own TearDown cleans up after the last row.
        TearDown();
        SetUp();
        r.setup(*w);
        for (const Input& in : r.inputs) {
            // A nonzero key goes to FormKeyDown and a zero key sends ch to FormKeyPress, calling
            // the handlers directly rather than through Qt events.
            if (in.key)
                w->FormKeyDown(in.key);
            else
                w->FormKeyPress(QLatin1Char(in.ch));
        }
        // Work the handlers posted, such as a layout, is delivered before the row's check runs.
        Drain();
        r.check(*w);
    }
}

TEST_F(Shell, KeysReachTheHandlersBeforeTheFocusedControl) {
    kp::mainStarting = false;
    w->show();
    Drain();
    QWindow* win = w->windowHandle();
    ASSERT_NE(win, nullptr);
    // Real key events: '2' sets zoom 2, keypad plus adds 0.1 to make 2.1, 'R' flips the red item
    // and Down moves the history line from 0 to 1.
    QTest::keyClick(win, Qt::Key_2);
    QTest::keyClick(win, Qt::Key_R);
    QTest::keyClick(win, Qt::Key_Plus, Qt::KeypadModifier);
    QTest::keyClick(win, Qt::Key_Down);
    EXPECT_NEAR(kp::verticalZoom, 2.1, 1e-12);
    EXPECT_TRUE(w->showredmn->isChecked());
    EXPECT_EQ(kp::historyLine, 1);
    // Space is no key of the window: the focused toggle box takes it and freezes.
    w->Histla->setFocus();
    QTest::keyClick(win, Qt::Key_Space);
    Drain();
    EXPECT_TRUE(w->freezemn->isChecked());
}

// ---------------------------------------------------------------- messages

TEST_F(Shell, MainCommandMessages) {
    // 3 rebuilds the saved-configurations submenu.
    ASSERT_TRUE(platform::SendMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, 3, 0));
    // After the rebuild the placeholder item "No saved configurations found!" is gone and its
    // pointer is null; the status bar reports how many were found.
    EXPECT_EQ(w->MenuItem28, nullptr);
    EXPECT_TRUE(w->StstBar->currentMessage().contains(QStringLiteral(" Found: ")));

    // 2 lays out; 22 waits 200 ms and only then posts 2.
    kp::verticalZoom = 2.0;
    // Command 2 lays out at once: at zoom 2 the base is 2·255 + 15 = 525.
    platform::SendMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, 2, 0);
    EXPECT_EQ(kp::graphBaseY, 525);
    kp::verticalZoom = 1.0;
    // SendMessage returns only after the wait, so more than 200 ticks pass within the call.
    const std::uint32_t t0 = platform::GetTickCount();
    platform::SendMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, 22, 0);
    EXPECT_GT(platform::GetTickCount() - t0, 200u);
    // The zoom was set back to 1 beforehand, so the posted layout shows itself only after Drain,
    // as 525 becomes 270.
    EXPECT_EQ(kp::graphBaseY, 525) << "the layout is posted, not run inside the wait";
    Drain();
    EXPECT_EQ(kp::graphBaseY, 270);

    // Other numbers and other messages are ignored.
    const QString before = w->StstBar->currentMessage();
    // Command 4 and a camera command sent to the main window do nothing; an unchanged status
    // message is the evidence.
    platform::SendMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, 4, 0);
    platform::SendMessage(kp::hloknoHandle, kp::MSG_CAMERA_COMMAND, 3, 0);
    EXPECT_EQ(w->StstBar->currentMessage(), before);
}

// ---------------------------------------------------------------- close

TEST_F(Shell, CloseQuestionAnsweredNoKeepsRunning) {
    kp::mainStarting = false;
    w->show();
    Drain();
    std::vector<std::string> asked;
    // The hook answers in place of the question box and records its caption, text and default
    // button.
    platform::SetQuestionHook([&](const QString& caption, const QString& text, QMessageBox::StandardButton def) {
        asked.push_back(caption.toStdString() + "|" + text.toStdString() + "|" +
                        (def == QMessageBox::No ? "No" : "Yes"));
        return QMessageBox::No;
    });
    // With the capture component present, closing asks whether to terminate.
    w->captureQuery = [] { return true; };
    // Answering No makes close() return false, leaves the window visible and sends the camera
    // window nothing.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(asked, (std::vector<std::string>{"ORVEX|Do you want to terminate application?|No"}));
    EXPECT_TRUE(camera->log.empty());

    platform::SetQuestionHook(
        [](const QString&, const QString&, QMessageBox::StandardButton) { return QMessageBox::Yes; });
    EXPECT_TRUE(w->close());
    // The log is filled without a Drain, so this message was sent synchronously.
    EXPECT_EQ(camera->log, (std::vector<std::string>{"1031/11/1"})) << "sent, not posted";
}

TEST_F(Shell, CloseWithoutCaptureComponentAsksNothing) {
    kp::mainStarting = false;
    w->show();
    Drain();
    bool asked = false;
    platform::SetQuestionHook([&](const QString&, const QString&, QMessageBox::StandardButton) {
        asked = true;
        return QMessageBox::No;
    });
    // Without a capture component the close asks nothing and still sends the camera window the
    // same message.
    w->captureQuery = [] { return false; };
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(asked);
    EXPECT_EQ(camera->log, (std::vector<std::string>{"1031/11/1"}));
}

// Settings that differ from those last loaded or saved: closing asks whether
// to save them (Save, Discard, Cancel) instead of the terminate question.
// Save writes to the file they were loaded from or saved to and closes when
// that worked; Discard closes; Cancel, a failed save or closing the box stays.
TEST_F(Shell, ChangedSettingsAskWhetherToSaveThemOnClose) {
    kp::mainStarting = false;
    w->show();
    Drain();
    w->captureQuery = [] { return true; };
    std::string current = "settings A";
    // Changes are found by comparing this text with the one recorded at the last
    // NoteSettingsStored or SettingsSaved.
    w->settingsText = [&] { return current; };
    std::vector<std::string> saves;
    bool saveWorks = true;
    // Records each path asked for; on success it reports through SettingsSaved, which stores the
    // current text and writes the status message checked below.
    w->saveSettings = [&](const std::string& path) {
        saves.push_back(path);
        if (saveWorks) w->SettingsSaved(path);
        return saveWorks;
    };
    // Records "settings A" as stored with this path; the next line makes the settings differ from
    // it.
    w->NoteSettingsStored("/home/u/.config/fernwick/orvex/Default.orvex");
    current = "settings B";

    struct Case {
        QMessageBox::StandardButton answer;
        bool saveWorks;
        bool closes;
        std::size_t saves;
    };
    // Order matters: the first two cases leave the window open, the Discard case closes it (so it
    // is shown again before the last case), and the last one saves and closes.
    const Case cases[] = {
        {QMessageBox::Cancel, true, false, 0},
        {QMessageBox::Save, false, false, 1},  // the save's error has been shown; nothing is lost
        {QMessageBox::Discard, true, true, 0},
        {QMessageBox::Save, true, true, 1},
    };
    for (const Case& c : cases) {
        const std::string where = "answer " + std::to_string(c.answer);
        // A case that closed the window hides it, and close() on a hidden window would not ask
        // again.
        if (!w->isVisible()) w->show();
        camera->log.clear();
        saves.clear();
        saveWorks = c.saveWorks;
        std::vector<std::string> asked;
        platform::SetQuestionHook([&](const QString& caption, const QString& text, QMessageBox::StandardButton def) {
            // The default button is recorded as a number, so it can be compared with
            // std::to_string(QMessageBox::Save).
            asked.push_back(caption.toStdString() + "|" + text.toStdString() + "|" + std::to_string(def));
            return c.answer;
        });
        EXPECT_EQ(w->close(), c.closes) << where;
        EXPECT_EQ(asked, (std::vector<std::string>{
                             "ORVEX|The settings differ from the configuration file\n/home/u/.config/fernwick/orvex/"
                             "Default.orvex\n\nDo you want to save them before closing?|" +
                             std::to_string(QMessageBox::Save)}))
            << where;
        EXPECT_EQ(saves.size(), c.saves) << where;
        for (const std::string& p : saves) EXPECT_EQ(p, "/home/u/.config/fernwick/orvex/Default.orvex") << where;
        // The camera window hears of the close only when the window actually closed.
        EXPECT_EQ(camera->log, c.closes ? std::vector<std::string>{"1031/11/1"} : std::vector<std::string>{}) << where;
        if (c.answer == QMessageBox::Save && c.saveWorks) {
            EXPECT_EQ(w->StstBar->currentMessage(),
                      QStringLiteral("Saved settings to /home/u/.config/fernwick/orvex/Default.orvex"));
            // The successful save stored "settings B", so the text now matches the stored one.
            EXPECT_FALSE(w->SettingsChanged()) << "saved: the same again asks nothing";
        }
    }
}

// Unchanged settings (or none loaded yet) leave the close as it was: the
// terminate question only with a capture component; "&Close!" asks nothing.
// Changed ones make "&Close!" ask too, and Cancel keeps the program.
TEST_F(Shell, UnchangedSettingsCloseAsBefore) {
    kp::mainStarting = false;
    w->show();
    Drain();
    std::string current = "settings A";
    w->settingsText = [&] { return current; };
    std::vector<std::string> asked;
    platform::SetQuestionHook([&](const QString&, const QString& text, QMessageBox::StandardButton) {
        asked.push_back(text.left(20).toStdString());
        return QMessageBox::No;
    });
    w->captureQuery = [] { return true; };
    // With nothing stored yet, no text counts as changed, and the terminate question is asked as
    // before.
    EXPECT_FALSE(w->SettingsChanged()) << "nothing loaded or saved yet";
    EXPECT_FALSE(w->close());
    w->NoteSettingsStored("/x/Default.orvex");
    // Once stored and unchanged, the close still asks only the terminate question, and No keeps
    // the program open.
    EXPECT_FALSE(w->close());
    EXPECT_EQ(asked, (std::vector<std::string>{"Do you want to termi", "Do you want to termi"}));

    asked.clear();
    // With unchanged settings the Close item asks no question.
    w->closemnClick();
    EXPECT_TRUE(asked.empty());
    current = "settings B";
    platform::SetQuestionHook([&](const QString&, const QString& text, QMessageBox::StandardButton) {
        asked.push_back(text.left(20).toStdString());
        return QMessageBox::Cancel;
    });
    w->closemnClick();
    // Changed settings make the Close item ask the save question, and the Cancel answer keeps the
    // program running.
    EXPECT_EQ(asked, (std::vector<std::string>{"The settings differ "}));
    current = "settings A";
    // The text is back to the stored "settings A", so nothing counts as changed.
    EXPECT_FALSE(w->SettingsChanged()) << "changed back: nothing to save";
}

// ---------------------------------------------------------------- commands

TEST_F(Shell, CommandsThatReachTheCameraWindow) {
    // The disabled item's click does nothing, so only two messages arrive: 13 for showing the live
    // window and then 10 from connectcammnClick, in that order; the log is empty before Drain, so
    // both were posted.
    platform::Click(w->showcameralivemn);
    platform::Click(w->connectcammn);  // disabled: the menu would not offer it
    w->connectcammnClick();
    EXPECT_TRUE(camera->log.empty()) << "posted";
    Drain();
    EXPECT_EQ(camera->log, (std::vector<std::string>{"1031/13/1", "1031/10/1"}));
}

// Alt+H has one owner, the "&Help" menu: no other title of the window claims
// it (two owners would take turns, opening Help only every second time).
TEST_F(Shell, AltHOpensHelpEveryTime) {
    kp::mainStarting = false;
    w->show();
    // Alt shortcuts act only in the active window.
    QApplication::setActiveWindow(w.get());
    Drain();
    QWindow* win = w->windowHandle();
    ASSERT_NE(win, nullptr);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(win, Qt::Key_H, Qt::AltModifier);
        Drain();
        EXPECT_TRUE(w->helpmn->isVisible()) << "press " << i + 1;
        // Hidden again before the next press, so each press must open the menu anew.
        w->helpmn->hide();
        Drain();
    }
}

// Checking the item starts Timer1; each tick writes the CPU load, and an optional temperature, in
// front of the Help title, and unchecking stops the timer and restores the plain title.
TEST_F(Shell, CpuUtilisationInTheHelpCaption) {
    platform::Click(w->showcpumn);
    EXPECT_TRUE(w->Timer1->isActive());
    w->Timer1Timer();
    // Five characters of digits, spaces, dots or minus signs, then '%', then an optional
    // five-character temperature with °C, then " &Help".
    const QRegularExpression caption(QStringLiteral("^[ \\d.-]{5}% ([ \\d.-]{5}°C)? &Help$"));
    EXPECT_TRUE(caption.match(w->helpmn->title()).hasMatch()) << w->helpmn->title().toStdString();
    QWidget* corner = w->HlavneMenu->cornerWidget(Qt::TopRightCorner);
    // The Help menu sits in the menu bar's top-right corner widget, which must widen to fit the
    // longer title.
    EXPECT_GE(corner->width(), corner->sizeHint().width()) << "the longer caption is not cut";
    platform::Click(w->showcpumn);
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(w->helpmn->title(), QStringLiteral("&Help"));
}

TEST_F(Shell, MovingTheWindowMovesTheTotaliserOnceStarted) {
    auto* tot = new Tttotalokno();
    tot->move(5, 5);
    w->show();  // a hidden window learns of its moves only when shown
    w->move(100, 60);
    // While kp::mainStarting is set, moving the main window leaves the totaliser where it is.
    EXPECT_EQ(tot->pos(), QPoint(5, 5)) << "not while starting";
    kp::mainStarting = false;
    w->move(120, 70);
    const QRect f = w->frameGeometry();
    // Afterwards the totaliser sits 10 pixels to the right of the main frame's right edge, level
    // with its top.
    EXPECT_EQ(tot->pos(), QPoint(f.x() + f.width() + 10, f.y()));
    w->SetFormClientSize(900, 600);
    // Resizing the client area moves the totaliser as well, since the frame's width changes.
    EXPECT_EQ(tot->pos(), QPoint(w->frameGeometry().x() + w->frameGeometry().width() + 10, w->frameGeometry().y()));
    delete tot;
}

TEST_F(Shell, TotaliserOpensOnTheMainWindowsScreen) {
    auto* tot = new Tttotalokno();
    kp::ttotalokno = tot;
    w->show();
    tot->move(5000, -300);  // left there by a screen that is gone
    // Showing the totaliser moves it back from off screen into the primary screen's available
    // area, aligned to that area's top-right corner.
    w->showtotalClick();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(avail.contains(tot->frameGeometry())) << tot->frameGeometry().x() << "," << tot->frameGeometry().y();
    EXPECT_EQ(tot->frameGeometry().right(), avail.right());
    EXPECT_EQ(tot->frameGeometry().top(), avail.top());
    kp::ttotalokno = nullptr;
    delete tot;
}

TEST_F(Shell, ClientSizeMovesTheBottomAnchoredBoxes) {
    const int fallTop = platform::TopOf(w->fallgb);
    const int liveTop = platform::TopOf(w->livegb);
    // Growing the client height by 40 moves the two bottom-anchored boxes down by 40, while
    // measspgb stays at its top of 16.
    w->SetFormClientSize(760, 561 + 40);
    EXPECT_EQ(w->FormClientHeight(), 601);
    EXPECT_EQ(platform::TopOf(w->fallgb), fallTop + 40);
    EXPECT_EQ(platform::TopOf(w->livegb), liveTop + 40);
    EXPECT_EQ(platform::TopOf(w->measspgb), 16);
}

}  // namespace
