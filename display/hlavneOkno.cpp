// The main window's shell: components and menus, start-up, messages, keys,
// the close question and the commands that only reach other windows.
//
// Start-up order (easy to break): FormCreate runs inside the constructor; the
// first showing posts the saved-configurations rebuild and then queues
// CreateOtherWindows, so the rebuild runs first and the other windows appear
// only once the message loop runs. Until then mainStarting keeps moves and
// resizes away from the totaliser, which does not exist yet.
#include "display/hlavneOkno.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include "display/measurementmenu.h"
#include "display/timeserieswindow.h"
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include <cstdio>
#include <utility>

#include "app/appstate.h"
#include "app/configuration.h"
#include "calibration/calibration.h"
#include "camera/KameraLive.h"
#include "camera/kameroveOkno.h"
#include "core/numfmt.h"
#include "display/graphrender.h"
#include "light/lightokno.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/imagewidget.h"
#include "platform/menus.h"
#include "platform/messages.h"
#include "platform/screenfit.h"
#include "storage/config.h"
#include "sysinfo/aboutbox.h"
#include "sysinfo/buildinfo.h"
#include "sysinfo/sysinfo.h"
#include "totaliser/totalokno.h"

using platform::ItemKind;
using platform::ItemSpec;

namespace {

// The laid-out size of the window's client area, status bar included; the constructor hands it to
// SetFormClientSize. The scrolling client gets the height less the status bar: 561 - 19 = 542
// pixels.
constexpr int kDesignClientWidth = 760;
constexpr int kDesignClientHeight = 561;
// The status bar is fixed at this height, and FormClientHeight adds it back to the client's
// height, so the height set and the height read both count it: 542 + 19 = 561.
constexpr int kStatusBarHeight = 19;

// Virtual key codes of the key table.
constexpr int VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;
// Numbered as the Windows virtual-key codes of the same names; FormKeyDown switches on these
// values.
constexpr int VK_ADD = 107, VK_SUBTRACT = 109, VK_OEM_PLUS = 187, VK_OEM_MINUS = 189;

// Turns a Qt key event into the code FormKeyDown expects. The keypad modifier separates the keypad
// plus and minus (107, 109) from the main keyboard's (187, 189). "=" gives the same code as "+",
// so it zooms in too. Any key not listed gives 0, which FormKeyDown ignores.
int VirtualKeyOf(const QKeyEvent* e) {
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    switch (e->key()) {
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Plus:
            return keypad ? VK_ADD : VK_OEM_PLUS;
        case Qt::Key_Equal:
            return VK_OEM_PLUS;
        case Qt::Key_Minus:
            return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
        case Qt::Key_Underscore:
            return VK_OEM_MINUS;
        default:
            break;
    }
    const int k = e->key();
    // Qt's letter and digit keys are consecutive, so an offset maps them. Key_C gives 'A' + 2 =
    // 67. A keypad digit gives 96 + digit, so keypad 3 gives 99, while the main row's 3 gives '3'
    // = 51.
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return keypad ? 96 + (k - Qt::Key_0) : '0' + (k - Qt::Key_0);
    // FormKeyDown acts only on the arrow, plus and minus codes. Letters, digits and Space reach
    // their commands as characters through FormKeyPress.
    if (k == Qt::Key_Space) return 32;
    return 0;
}

// The program's icon: a grating's rainbow under a spectrum curve.
QIcon ProgramIcon() {
    // A transparent fill, so the area outside the rounded square's corners stays see-through in
    // the icon.
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(24, 24, 32));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 10, 10);
    // The gradient spans x 8 to 56, the same span as the rainbow bar. The six stops sit at i / 5:
    // 0, 0.2, 0.4, 0.6, 0.8 and 1.
    QLinearGradient g(8, 0, 56, 0);
    const QColor stops[] = {QColor(130, 0, 180), QColor(0, 0, 255),   QColor(0, 255, 255),
                            QColor(0, 255, 0),   QColor(255, 255, 0), QColor(255, 0, 0)};
    for (int i = 0; i < 6; ++i) g.setColorAt(i / 5.0, stops[i]);
    p.setBrush(g);
    p.drawRect(QRectF(8, 40, 48, 14));
    // Two cubic segments, symmetric about x = 32, rise from (8, 38) to a peak at (32, 8) and fall
    // to (56, 38). The curve ends just above the bar's top edge at y = 40.
    QPainterPath curve(QPointF(8, 38));
    curve.cubicTo(QPointF(22, 38), QPointF(24, 8), QPointF(32, 8));
    curve.cubicTo(QPointF(40, 8), QPointF(42, 38), QPointF(56, 38));
    // Without a brush the path is only stroked; a filled path would be closed between its two
    // ends.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(240, 240, 240), 3));
    p.drawPath(curve);
    // Painting must end before the image is turned into a pixmap.
    p.end();
    return QIcon(QPixmap::fromImage(img));
}

// The vertical zoom as text, used both in the status bar message and in the disabled Level item of
// the zoom menu.
QString ZoomText() { return QString::fromStdString(numfmt::FloatToStr(kp::verticalZoom)); }

}  // namespace

// Order matters here. The menus come first, because the configuration hooks and the key hints use
// their items. The components come next, because MeasurementMenu needs StstBar. The light and
// time-series items are added after the items MeasurementMenu puts into measurementmn.
// ConnectHandlers runs only once every item it connects exists.
Thlokno::Thlokno(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("hlokno"));
    kp::hlokno = this;
    setWindowTitle(QStringLiteral("ORVEX"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
    setWindowIcon(ProgramIcon());
    // True only while a camera window exists and holds a capture component; FormCloseQuery then
    // asks before quitting.
    captureQuery = [] { return kp::kmokno != nullptr && kp::kmokno->HasCaptureComponent(); };
    // The camera window's gathered settings as text, or an empty string until the camera window is
    // attached. SettingsChanged compares this text with the stored one.
    settingsText = []() -> std::string {
        if (app::Config().Attached(app::ConfigWindow::Camera)) return storage::SettingsText(app::Config().Gather());
        return std::string();
    };
    // On failure it shows the save's message and returns false, so AskToSaveChangedSettings keeps
    // the program open.
    saveSettings = [this](const std::string& path) {
        const storage::SaveResult r = app::Config().Save(path);
        if (!r.ok) platform::ShowError(this, QString::fromStdString(r.message));
        return r.ok;
    };
    CreateMenu();
    // This window's share of the configuration is only the two camera-menu checks, moved in by put
    // and out by take. saved and stored make the current settings text the new baseline.
    app::ConfigPart part;
    part.put = [this](const storage::ConfigValues& v) { PutConfiguration(v); };
    part.take = [this](storage::ConfigValues& v) { TakeConfiguration(v); };
    part.saved = [this](const std::string& path) { SettingsSaved(path); };
    part.stored = [this](const std::string& path) { NoteSettingsStored(path); };
    app::Config().Attach(app::ConfigWindow::Main, std::move(part));
    CreateComponents();
    // MeasurementMenu adds its items to measurementmn and writes to the status bar. pictureSource
    // is true only when the camera window exists and has a non-empty picture path.
    measurementMenu = new MeasurementMenu(this, measurementmn, StstBar);
    measurementMenu->pictureSource = [] { return kp::kmokno && !kp::kmokno->PicturePath().isEmpty(); };
    platform::AddSeparator(measurementmn);
    lightmn = platform::AddItem(measurementmn,
                                ItemSpec{"lightmn", QStringLiteral("Light..."), ItemKind::Command, false,
                                         QStringLiteral(" Light metrics: chromaticity, CCT, colour rendering ")});
    timeseriesmn =
        platform::AddItem(measurementmn, ItemSpec{"timeseriesmn", QStringLiteral("Time series..."), ItemKind::Command,
                                                  false, QStringLiteral(" Bands of the spectrum over time ")});
    ConnectHandlers();
    ConnectImageEvents();
    // The window takes its laid-out size before FormCreate runs and before the first showing.
    SetFormClientSize(kDesignClientWidth, kDesignClientHeight);
    FormCreate();
    LoadMeasurementLog();
}

// The other windows are released in the reverse of their creation order in CreateOtherWindows:
// totaliser, live, camera, then calibration. The global pointer and the configuration part are
// cleared only if they still belong to this window.
Thlokno::~Thlokno() {
    totaliserWindow_.reset();
    liveWindow_.reset();
    cameraWindow_.reset();
    calibrationWindow_.reset();
    FormDestroy();
    if (keyPreviewWindow_) keyPreviewWindow_->removeEventFilter(this);
    if (kp::hlokno == this) {
        kp::hlokno = nullptr;
        app::Config().Detach(app::ConfigWindow::Main);
    }
}

// ---------------------------------------------------------------- components

void Thlokno::CreateMenu() {
    // A menu bar inside the window, not a native one, so it can carry the Help bar as a corner
    // widget.
    HlavneMenu = new QMenuBar(this);
    HlavneMenu->setObjectName(QStringLiteral("HlavneMenu"));
    HlavneMenu->setNativeMenuBar(false);
    setMenuBar(HlavneMenu);

    // Each menu and item gets its member's name as its object name.
    auto menu = [](QMenuBar* bar, const char* name, const QString& title) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    // The defaults make a plain command with no check, hint or group; radio items pass their
    // group.
    auto item = [](QMenu* m, const char* name, const char* caption, ItemKind kind = ItemKind::Command,
                   bool checked = false, const char* hint = "", QActionGroup* group = nullptr) {
        return platform::AddItem(m, ItemSpec{name, QString::fromUtf8(caption), kind, checked, QString::fromUtf8(hint)},
                                 group);
    };
    using K = ItemKind;

    filemn = menu(HlavneMenu, "filemn", QStringLiteral("&File"));
    saveimgmn = item(filemn, "saveimgmn", "&Save Spectrum as Image ");
    savetxtmn = item(filemn, "savetxtmn", "Save Spectrum as [Tab] separated &TXT");
    savecsvmn = item(filemn, "savecsvmn", "Save Spectrum as CS&V ...");
    savejdxmn = item(filemn, "savejdxmn", "Save Spectrum as &JCAMP-DX ...");
    evengridmn = item(filemn, "evengridmn", "CSV and JCAMP-DX on an even 1 nm &grid", K::Check, false,
                      " Write CSV and JCAMP-DX files at every whole nanometre, interpolated ");
    platform::AddSeparator(filemn);
    openimagemn = item(filemn, "openimagemn", "&Open Spectrum Image...");
    loadreferencemn = item(filemn, "loadreferencemn", "&Load Spectrum as Reference...");
    platform::AddSeparator(filemn);
    graphtoclipmn = item(filemn, "graphtoclipmn", "Copy Spectrum to Clipboard as &Image");
    keepmn = item(filemn, "keepmn", "&Keep Spectrum in Log", K::Command, false,
                  " Keep the displayed spectrum in the measurement log ");
    platform::AddSeparator(filemn);
    closemn = item(filemn, "closemn", "&Close!");
    // The two keys every desktop program has; no key handler of the window
    // takes Ctrl with S or Q.
    savecsvmn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // A window shortcut works whenever the main window is active, not only while its menu is open.
    savecsvmn->setShortcutContext(Qt::WindowShortcut);
    closemn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    closemn->setShortcutContext(Qt::WindowShortcut);
    // Ctrl+K keeps the displayed spectrum in the log, like the menu command.
    keepmn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    keepmn->setShortcutContext(Qt::WindowShortcut);

    measurementmn = menu(HlavneMenu, "measurementmn", QStringLiteral("&Measurement"));
    // The three "Cursor at" radio items share this group, so exactly one is checked; "Filtered
    // wave" starts checked.
    radioGroup1 = platform::NewRadioGroup(this, "radioGroup1");
    platform::AddSeparator(measurementmn);
    // Mirrored into kp::menuChecks by ConnectHandlers. The key handlers check it to redraw at once
    // while the display is frozen.
    freezemn = item(measurementmn, "freezemn", "Freeze!", K::ManualCheck, false, " Freeze current display ");
    platform::AddSeparator(measurementmn);
    MenuItem12 = item(measurementmn, "MenuItem12", "Filtered wave to Reference");
    MenuItem8 = item(measurementmn, "MenuItem8", "Max wave to Reference");
    MenuItem10 = item(measurementmn, "MenuItem10", "Mean wave to Reference");
    platform::AddSeparator(measurementmn);
    MenuItem9 = item(measurementmn, "MenuItem9", "Cursor at Filtered wave", K::Radio, true, "", radioGroup1);
    MenuItem16 = item(measurementmn, "MenuItem16", "Cursor at Max wave", K::Radio, false, "", radioGroup1);
    MenuItem17 = item(measurementmn, "MenuItem17", "Cursor at Mean wave", K::Radio, false, "", radioGroup1);
    platform::AddSeparator(measurementmn);
    relativemn = item(measurementmn, "relativemn", "Relative mode", K::Check);
    currtorelative = item(measurementmn, "currtorelative", "Current data to Relative mode!");
    MenuItem22 = item(measurementmn, "MenuItem22", "Clear data in Relative!");

    viewmn = menu(HlavneMenu, "viewmn", QStringLiteral("&View"));
    radioGroup4 = platform::NewRadioGroup(this, "radioGroup4");
    showreferencemn = item(viewmn, "showreferencemn", "Show Reference wave", K::Check);
    ShowMousePosMN = item(viewmn, "ShowMousePosMN", "Show Mouse Position", K::Check, true);
    platform::AddSeparator(viewmn);
    showmeanmn = item(viewmn, "showmeanmn", "Show Mean wave", K::Check);
    showmaxmn = item(viewmn, "showmaxmn", "Show Maximum of RGB wave", K::Check);
    platform::AddSeparator(viewmn);
    showfilteredmn = item(viewmn, "showfilteredmn", "Show Filtered wave", K::Check, true);
    horfiltermn = item(viewmn, "horfiltermn", "Horizontal Filter", K::Check);
    agressivefiltermn =
        item(viewmn, "agressivefiltermn", "Agressive Filter", K::Check, false, " Use more agressive filtering ");
    platform::AddSeparator(viewmn);
    showredmn = item(viewmn, "showredmn", "Show Red", K::Check);
    showgreenmn = item(viewmn, "showgreenmn", "Show Green", K::Check);
    showbluemn = item(viewmn, "showbluemn", "Show Blue", K::Check);
    platform::AddSeparator(viewmn);
    // The 'C' key switches between the first and the last of these four items, setting
    // kp::colourizedWave to match.
    colourfiltwmn = item(viewmn, "colourfiltwmn", "Colourize Filtered wave", K::Radio, false, "", radioGroup4);
    MenuItem29 = item(viewmn, "MenuItem29", "Colourize Maximum wave", K::Radio, false, "", radioGroup4);
    MenuItem30 = item(viewmn, "MenuItem30", "Colourize Mean wave", K::Radio, false, "", radioGroup4);
    MenuItem32 = item(viewmn, "MenuItem32", "Do not Colourize ", K::Radio, false, "", radioGroup4);
    platform::AddSeparator(viewmn);
    graphlinesmn = item(viewmn, "graphlinesmn", "Show Vertical Intesity Lines", K::Check, true);
    blackgraphmn = item(viewmn, "blackgraphmn", "Graph Black Background", K::Radio, false, "", radioGroup4);
    defaultgracmn = item(viewmn, "defaultgracmn", "Graph Default Background", K::Radio, false, "", radioGroup4);
    whitegrafmn = item(viewmn, "whitegrafmn", "Graph White Background", K::Radio, true, "", radioGroup4);
    platform::AddSeparator(viewmn);
    // 'P' flips this check, and 'Q' flips kp::peakTraceEnabled as the hint describes.
    peakdetectmn = item(viewmn, "peakdetectmn", "Detect and show Peaks", K::Check, false,
                        " [Q] to show filtered wave for Peak detection ");
    DoubleMN = item(viewmn, "DoubleMN", "Double size of Spectrum", K::Check);
    // The Level item is disabled and only shows the zoom (ShowZoomLevel). The 0 to 3 keys of the
    // status tip are handled in FormKeyPress.
    vertzommn = viewmn->addMenu(QStringLiteral("Vertical zoom"));
    vertzommn->setObjectName(QStringLiteral("vertzommn"));
    vertzommn->menuAction()->setStatusTip(QStringLiteral(" Use 0, 1, 2, 3 to fixed zoom "));
    vertzlevelmn = item(vertzommn, "vertzlevelmn", "Level");
    vertzlevelmn->setEnabled(false);
    vzoominmn = item(vertzommn, "vzoominmn", "Zoom In (+ 0.1)");
    vzoomoutmn = item(vertzommn, "vzoomoutmn", "Zoom Out (- 0.1)");
    showtotal = item(viewmn, "showtotal", "Show Totaliser");
    showlinesmn = item(viewmn, "showlinesmn", "Show Lines ...", K::Command, false,
                       " Line centres, wavelengths and widths of the mean wave ");
    showlogmn = item(viewmn, "showlogmn", "Measurement &Log ...", K::Command, false,
                     " Kept spectra: overlay, rename, delete, export ");

    cameramn = menu(HlavneMenu, "cameramn", QStringLiteral("&Camera"));
    // Starts disabled; a click posts ConnectOrDisconnect to the camera window's handle.
    connectcammn = item(cameramn, "connectcammn", "Connect Camera!");
    connectcammn->setEnabled(false);
    camnamemn = item(cameramn, "camnamemn", "Camera Name");
    camnamemn->setEnabled(false);
    platform::AddSeparator(cameramn);
    MenuItem35 = item(cameramn, "MenuItem35", "Load &Default configuration!");
    // Rebuilt by MenuItem24Click each time the submenu opens and on the RefreshSavedConfigs
    // message; this placeholder shows until then.
    MenuItem24 = cameramn->addMenu(QStringLiteral("Saved configurations ..."));
    MenuItem24->setObjectName(QStringLiteral("MenuItem24"));
    MenuItem28 = item(MenuItem24, "MenuItem28", "No saved configurations found!");
    platform::AddSeparator(cameramn);
    MenuItem4 = item(cameramn, "MenuItem4", "Show Camera Settings ...");
    MenuItem2 = item(cameramn, "MenuItem2", "Show Calibration ...");
    showcameralivemn = item(cameramn, "showcameralivemn", "Show / Hide Camera Live Window");
    platform::AddSeparator(cameramn);
    // Checked by default; this check and usecalcumn are the only values PutConfiguration and
    // TakeConfiguration move.
    previewstripmn = item(cameramn, "previewstripmn", "&Preview Camera Strip", K::Check, true);
    usecalcumn = item(cameramn, "usecalcumn", "Use calibration c&urve", K::Check, false,
                      " Use Pixel to nm calibration table and generate calibration curve ");

    // "&Help" stands at the right end of the menu bar.
    auto* helpBar = new QMenuBar(HlavneMenu);
    helpBar->setObjectName(QStringLiteral("helpBar"));
    helpBar->setNativeMenuBar(false);
    helpmn = menu(helpBar, "helpmn", QStringLiteral("&Help"));
    // SetHelpCaption sets this corner again whenever the Help title changes.
    HlavneMenu->setCornerWidget(helpBar, Qt::TopRightCorner);
    aboutmn = item(helpmn, "aboutmn", "&About");
    MenuItem33 = item(helpmn, "MenuItem33", "&Open configuration folder");
    MenuItem34 = item(helpmn, "MenuItem34", "Open ORVEX &web page");
    platform::AddSeparator(helpmn);
    // Starts and stops Timer1, which writes the CPU figure into the Help menu's title.
    showcpumn = item(helpmn, "showcpumn", "Show &CPU utilization", K::Check);
}

void Thlokno::CreateComponents() {
    // On a screen too small for the laid-out window the client area scrolls
    // between the menu bar and the status bar, which stay in reach.
    client_ = platform::SetScrollingClient(this, QStringLiteral("hloknoView"), QStringLiteral("hloknoClient"));
    // Mouse tracking lets moves without a pressed button reach the event filter, which passes them
    // to FormMouseMove.
    client_->setMouseTracking(true);
    client_->installEventFilter(this);
    // The design size before anything is placed: the anchors count from it.
    client_->resize(kDesignClientWidth, kDesignClientHeight - kStatusBarHeight);

    StstBar = new QStatusBar(this);
    StstBar->setObjectName(QStringLiteral("StstBar"));
    StstBar->setSizeGripEnabled(false);
    // The same height that FormClientHeight and SetFormClientSize add for the status bar.
    StstBar->setFixedHeight(kStatusBarHeight);
    setStatusBar(StstBar);
    // The whole message as a tooltip, for a window too narrow to show it.
    connect(StstBar, &QStatusBar::messageChanged, this, [this](const QString& text) {
        // Only real messages are remembered; event() sets showingHint_ while it shows a hint, so a
        // hint never replaces lastMessage_.
        if (!showingHint_) lastMessage_ = text;
        StstBar->setToolTip(text.trimmed().isEmpty() ? QString() : text);
    });
    // A permanent widget stays at the right end of the bar, beside whatever message is shown;
    // ShowReadout writes to it.
    readoutlab = new QLabel(StstBar);
    readoutlab->setObjectName(QStringLiteral("readoutlab"));
    StstBar->addPermanentWidget(readoutlab);

    measspgb = new QGroupBox(QStringLiteral(" Me&asured Spectrum "), client_);
    measspgb->setObjectName(QStringLiteral("measspgb"));
    // Bounds are in client coordinates: the spectrum box is 712 by 333 pixels at (24, 16).
    platform::SetBounds(measspgb, 24, 16, 712, 333);
    platform::SetHint(measspgb, QStringLiteral(" click outside chart to disable cursor "));
    // The filter turns a left-button release inside the box into measspgbClick, the "click outside
    // chart" of its hint.
    measspgb->installEventFilter(this);

    GrafIM = new platform::TImage(measspgb);
    GrafIM->setObjectName(QStringLiteral("GrafIM"));
    platform::SetBounds(GrafIM, 12, 8, 680, 290);
    GrafIM->setCursor(Qt::CrossCursor);
    // Drawn at its size, never stretched (GraphImageResized).
    GrafIM->installEventFilter(this);

    // No mnemonic: Alt+H belongs to the "&Help" menu, and a second owner would
    // make the key alternate between the two.
    fallgb = new QGroupBox(QStringLiteral(" History of Camera Strip Mean "), client_);
    fallgb->setObjectName(QStringLiteral("fallgb"));
    platform::SetBounds(fallgb, 24, 344, 712, 88);
    // Anchored to the bottom, so when the client grows the history box moves down with the bottom
    // edge.
    platform::SetAnchors(fallgb, platform::akLeft | platform::akBottom);

    fallIMG = new platform::TImage(fallgb);
    fallIMG->setObjectName(QStringLiteral("fallIMG"));
    platform::SetBounds(fallIMG, 52, 8, 648, 50);
    platform::SetHint(fallIMG, QStringLiteral(" when Freezed, Click to select history line "));
    // One bitmap column per strip column, spread under the graph's columns.
    fallIMG->SetStretch(true);

    // A 3-pixel raised bar over the history image, hidden at first. The wheel over it moves the
    // history line through the event filter.
    histbevel = new QFrame(fallgb);
    histbevel->setObjectName(QStringLiteral("histbevel"));
    histbevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    histbevel->setLineWidth(1);
    platform::SetBounds(histbevel, 50, 13, 655, 3);
    histbevel->setVisible(false);
    histbevel->installEventFilter(this);

    // A checkable button that switches between frozen and live through histlaClick; it is the only
    // control that takes focus.
    Histla = new QPushButton(QStringLiteral("&Live"), fallgb);
    Histla->setObjectName(QStringLiteral("Histla"));
    Histla->setCheckable(true);
    platform::SetBounds(Histla, 5, 8, 43, 50);
    platform::SetHint(Histla, QStringLiteral("History position, Click to Frozen / Live"));
    Histla->setFocusPolicy(Qt::StrongFocus);

    livegb = new QGroupBox(QStringLiteral(" Strip of Camera Live Image "), client_);
    livegb->setObjectName(QStringLiteral("livegb"));
    platform::SetBounds(livegb, 24, 448, 712, 76);
    platform::SetAnchors(livegb, platform::akLeft | platform::akBottom);

    stripIMG = new platform::TImage(livegb);
    stripIMG->setObjectName(QStringLiteral("stripIMG"));
    platform::SetBounds(stripIMG, 52, 8, 648, 40);
    stripIMG->SetStretch(true);

    // Only the toggle box takes the keyboard focus, so Space reaches it.
    for (QWidget* w : {static_cast<QWidget*>(measspgb), static_cast<QWidget*>(GrafIM), static_cast<QWidget*>(fallgb),
                       static_cast<QWidget*>(fallIMG), static_cast<QWidget*>(histbevel), static_cast<QWidget*>(livegb),
                       static_cast<QWidget*>(stripIMG)})
        w->setFocusPolicy(Qt::NoFocus);
    // Focus given to the window passes on to the toggle button.
    setFocusProxy(Histla);

    // The dialogs are made once and kept, so each one keeps its folder and file name between uses.
    // "png" is appended when the typed name has no suffix.
    savesppicd = new QFileDialog(this, QStringLiteral("Save Spectrum image as ..."));
    savesppicd->setObjectName(QStringLiteral("savesppicd"));
    savesppicd->setAcceptMode(QFileDialog::AcceptSave);
    savesppicd->setDefaultSuffix(QStringLiteral("png"));
    savesppicd->setNameFilters({QStringLiteral("Portable Network Graphic (*.png)"), QStringLiteral("Bitmap (*.bmp)"),
                                QStringLiteral("all files (*)")});
    savesppicd->setDirectory(QDir::homePath());
    savesppicd->selectFile(QStringLiteral("orvex-spectra.png"));
    savesppicd->setViewMode(QFileDialog::Detail);

    savespectrumdg = new QFileDialog(this, QStringLiteral("Save Spectrum to tab separated file ... "));
    savespectrumdg->setObjectName(QStringLiteral("savespectrumdg"));
    savespectrumdg->setAcceptMode(QFileDialog::AcceptSave);
    savespectrumdg->setDefaultSuffix(QStringLiteral("txt"));
    savespectrumdg->setNameFilters({QStringLiteral("text files (*.txt)"), QStringLiteral("all files (*)")});
    savespectrumdg->setDirectory(QDir::homePath());
    savespectrumdg->selectFile(QStringLiteral("orvex-spectra.txt"));
    savespectrumdg->setViewMode(QFileDialog::Detail);

    // No filters or default suffix are set here, unlike the other save dialogs.
    savedatadg = new QFileDialog(this, QStringLiteral("Save Spectrum for other programs ..."));
    savedatadg->setObjectName(QStringLiteral("savedatadg"));
    savedatadg->setAcceptMode(QFileDialog::AcceptSave);
    savedatadg->setDirectory(QDir::homePath());
    savedatadg->setViewMode(QFileDialog::Detail);

    openimagedg = new QFileDialog(this, QStringLiteral("Open Spectrum Image ..."));
    openimagedg->setObjectName(QStringLiteral("openimagedg"));
    openimagedg->setAcceptMode(QFileDialog::AcceptOpen);
    // Only an existing file can be chosen.
    openimagedg->setFileMode(QFileDialog::ExistingFile);
    openimagedg->setNameFilters(
        {QStringLiteral("pictures (*.png *.jpg *.jpeg *.bmp)"), QStringLiteral("all files (*)")});
    openimagedg->setDirectory(QDir::homePath());
    openimagedg->setViewMode(QFileDialog::Detail);

    loadreferencedg = new QFileDialog(this, QStringLiteral("Load Spectrum as Reference ..."));
    loadreferencedg->setObjectName(QStringLiteral("loadreferencedg"));
    loadreferencedg->setAcceptMode(QFileDialog::AcceptOpen);
    loadreferencedg->setFileMode(QFileDialog::ExistingFile);
    loadreferencedg->setNameFilters(
        {QStringLiteral("spectra written by ORVEX (*.txt *.csv)"), QStringLiteral("all files (*)")});
    loadreferencedg->setDirectory(QDir::homePath());
    loadreferencedg->setViewMode(QFileDialog::Detail);

    // Ticks once a second, but starts only when showcpumn is checked.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
}

void Thlokno::ConnectHandlers() {
    using platform::OnClick;
    OnClick(saveimgmn, [this] { saveimgmnClick(); });
    OnClick(savetxtmn, [this] { savetxtmnClick(); });
    OnClick(savecsvmn, [this] { savecsvmnClick(); });
    OnClick(savejdxmn, [this] { savejdxmnClick(); });
    OnClick(openimagemn, [this] { openimagemnClick(); });
    OnClick(loadreferencemn, [this] { loadreferencemnClick(); });
    OnClick(graphtoclipmn, [this] { graphtoclipmnClick(); });
    OnClick(keepmn, [this] { keepmnClick(); });
    OnClick(closemn, [this] { closemnClick(); });

    OnClick(freezemn, [this] { freezemnClick(); });
    OnClick(MenuItem12, [this] { MenuItem12Click(); });
    OnClick(MenuItem8, [this] { MenuItem8Click(); });
    OnClick(MenuItem10, [this] { MenuItem10Click(); });
    OnClick(MenuItem9, [this] { MenuItem9Click(); });
    OnClick(MenuItem16, [this] { MenuItem16Click(); });
    OnClick(MenuItem17, [this] { MenuItem17Click(); });
    OnClick(relativemn, [this] { relativemnClick(); });
    OnClick(currtorelative, [this] { currtorelativeClick(); });
    OnClick(MenuItem22, [this] { MenuItem22Click(); });

    OnClick(ShowMousePosMN, [this] { ShowMousePosMNClick(); });
    OnClick(agressivefiltermn, [this] { agressivefiltermnClick(); });
    OnClick(colourfiltwmn, [this] { colourfiltwmnClick(); });
    OnClick(MenuItem29, [this] { MenuItem29Click(); });
    OnClick(MenuItem30, [this] { MenuItem30Click(); });
    OnClick(MenuItem32, [this] { MenuItem32Click(); });
    OnClick(blackgraphmn, [this] { blackgraphmnClick(); });
    OnClick(defaultgracmn, [this] { defaultgracmnClick(); });
    OnClick(whitegrafmn, [this] { whitegrafmnClick(); });
    OnClick(DoubleMN, [this] { DoubleMNClick(); });
    OnClick(vzoominmn, [this] { vzoominmnClick(); });
    OnClick(vzoomoutmn, [this] { vzoomoutmnClick(); });
    OnClick(showtotal, [this] { showtotalClick(); });
    OnClick(showlinesmn, [this] { showlinesmnClick(); });
    OnClick(lightmn, [this] { lightmnClick(); });
    OnClick(timeseriesmn, [this] { timeseriesmnClick(); });
    OnClick(showlogmn, [this] { showlogmnClick(); });

    OnClick(connectcammn, [this] { connectcammnClick(); });
    OnClick(MenuItem35, [this] { MenuItem35Click(); });
    // The saved configurations are listed again each time the submenu is about to open, so the
    // list matches the files at that moment.
    connect(MenuItem24, &QMenu::aboutToShow, this, [this] { MenuItem24Click(); });
    OnClick(MenuItem4, [this] { MenuItem4Click(); });
    OnClick(MenuItem2, [this] { MenuItem2Click(); });
    OnClick(showcameralivemn, [this] { showcameralivemnClick(); });
    OnClick(previewstripmn, [this] { previewstripmnClick(); });

    OnClick(aboutmn, [this] { aboutmnClick(); });
    OnClick(MenuItem33, [this] { MenuItem33Click(); });
    OnClick(MenuItem34, [this] { MenuItem34Click(); });
    OnClick(showcpumn, [this] { showcpumnClick(); });

    connect(Histla, &QPushButton::clicked, this, [this] { histlaClick(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // Logic without a window reads these checks through kp::menuChecks.
    auto mirror = [this](QAction* a, bool kp::MenuChecks::*field) {
        // The current check is copied before connecting, so the mirror is right from the start.
        // toggled also fires for setChecked calls, such as those from PutConfiguration and
        // FlipCheck.
        kp::menuChecks.*field = a->isChecked();
        connect(a, &QAction::toggled, this, [field](bool on) { kp::menuChecks.*field = on; });
    };
    mirror(freezemn, &kp::MenuChecks::freezemn);
    mirror(horfiltermn, &kp::MenuChecks::horfiltermn);
    mirror(peakdetectmn, &kp::MenuChecks::peakdetectmn);
    mirror(previewstripmn, &kp::MenuChecks::previewstripmn);
    mirror(usecalcumn, &kp::MenuChecks::usecalcumn);
}

void Thlokno::ConnectImageEvents() {
    using platform::TImage;
    // The click position is dropped; GrafIMClick reads no position from the signal.
    connect(GrafIM, &TImage::clicked, this, [this](QPoint) { GrafIMClick(); });
    connect(GrafIM, &TImage::mouseMoved, this, [this](QPoint p) { GrafIMMouseMove(p.x(), p.y()); });
    connect(GrafIM, &TImage::mouseLeft, this, [this] { GrafIMMouseLeave(); });
    connect(GrafIM, &TImage::wheelDown, this, [this] { GrafIMMouseWheelDown(); });
    connect(GrafIM, &TImage::wheelUp, this, [this] { GrafIMMouseWheelUp(); });
    connect(fallIMG, &TImage::clicked, this, [this](QPoint) { fallIMGClick(); });
    connect(fallIMG, &TImage::doubleClicked, this, [this](QPoint) { fallIMGDblClick(); });
    connect(fallIMG, &TImage::wheelDown, this, [this] { fallIMGMouseWheelDown(); });
    connect(fallIMG, &TImage::wheelUp, this, [this] { fallIMGMouseWheelUp(); });
}

// ---------------------------------------------------------------- form size

int Thlokno::FormClientWidth() const { return client_->width(); }

// The height includes the status bar, matching what SetFormClientSize takes: a 542-pixel client
// reads as 561.
int Thlokno::FormClientHeight() const { return client_->height() + kStatusBarHeight; }

// Clamped so the client keeps at least one pixel each way; a height of 19 or less becomes 20.
// Before the first showing the menu bar has no laid-out height, so its size hint stands in. For
// example, 760 by 561 with a 22-pixel menu asks for a 760 by 583 window and a 760 by 542 client.
void Thlokno::SetFormClientSize(int width, int height) {
    if (width < 1) width = 1;
    if (height < kStatusBarHeight + 1) height = kStatusBarHeight + 1;
    const int menuHeight = HlavneMenu->isVisible() ? HlavneMenu->height() : HlavneMenu->sizeHint().height();
    // The client widget takes its new size now, so that the anchored group
    // boxes move before the caller places them; the window's layout gives it
    // the same size later.
    const QSize clientSize(width, height - kStatusBarHeight);
    const QSize wanted(width, menuHeight + height);
    const QSize fitted = platform::FitSizeFor(this, wanted, this);
    // The laid-out size is the smallest the client area takes: a window cut
    // to the screen or made smaller by hand scrolls it, so that the graph
    // never has fewer pixels than strip columns. A larger window spreads
    // the graph over its size.
    client_->setMinimumSize(clientSize);
    client_->resize(clientSize);
    // The anchored group boxes move to the client's new size here.
    platform::ApplyAnchors(client_);
    resize(fitted);
    // Only a shown window is placed on the screen again, from its current top-left corner.
    if (isVisible()) platform::PlaceOnScreen(this, frameGeometry().topLeft(), this);
}

// ---------------------------------------------------------------- life

void Thlokno::FormCreate() {
#ifndef QT_NO_SESSIONMANAGER
    // Answers the session manager's commit-data request only by platform::WaitWithMessages(50);
    // nothing is saved and the logout is not cancelled.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this,
                [](QSessionManager&) { platform::WaitWithMessages(50); });
#endif
    // The temperature monitor's start line goes to standard output, flushed at once so it appears
    // even when output is buffered.
    const std::string line = sysinfo::StartTemperatureMonitor(kp::AppState());
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);

    // Stays true until CreateOtherWindows runs; meanwhile FormResize returns at once.
    kp::mainStarting = true;
    kp::hloknoHandle = platform::AllocateHandle(this);
    // -1 means no cursor. The graph's base line and left edge start at 270 and 40 pixels, the
    // values the renderers read until the graph is laid out again.
    kp::cursorX = -1;
    kp::cursorWave = 5;
    kp::graphBaseY = 270;
    kp::graphLeft = 40;
    // Needs the menu items, which CreateMenu has made earlier in the constructor.
    AppendKeyHints();
    kp::graphBackground = kp::clWhite;
}

void Thlokno::AppendKeyHints() {
    // The flag stops a second call from appending every key hint again.
    if (keyHintsAppended_) return;
    keyHintsAppended_ = true;
    // The text after the tab shows in the item's shortcut column. The letters match the cases of
    // FormKeyPress, and [+] and [-] match FormKeyDown.
    const std::pair<QAction*, const char*> hints[] = {
        {freezemn, "\t[Space]"},    {showredmn, "\t[R]"},      {showgreenmn, "\t[G]"},  {showbluemn, "\t[B]"},
        {showreferencemn, "\t[E]"}, {colourfiltwmn, "\t[C]"},  {DoubleMN, "\t[D]"},     {showmaxmn, "\t[X]"},
        {showmeanmn, "\t[M]"},      {showfilteredmn, "\t[F]"}, {horfiltermn, "\t[H]"},  {whitegrafmn, "\t[W]"},
        {blackgraphmn, "\t[K]"},    {graphlinesmn, "\t[I]"},   {peakdetectmn, "\t[P]"}, {agressivefiltermn, "\t[A]"},
        {vzoominmn, "\t[+]"},       {vzoomoutmn, "\t[-]"},
    };
    for (const auto& h : hints) platform::AppendKeyHint(h.first, QString::fromLatin1(h.second));
}

void Thlokno::FormShow() {
    // The picture takes the widget's size only if it has none yet, so an existing picture keeps
    // its size on later showings.
    if (GrafIM->PictureWidth() == 0 || GrafIM->PictureHeight() == 0)
        GrafIM->SetPictureSize(GrafIM->width(), GrafIM->height());
    GrafIM->Fill(kp::clBlack);
    // The start notice is drawn until a spectrum has been shown; after that the graph is only
    // cleared to black here.
    if (!spectrumShown_) graph::DrawStartNotice(GrafIM->canvas());
    // Posted, not called, so the saved-configurations rebuild runs from the message queue after
    // this method returns.
    platform::PostMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, kp::MainCommand::RefreshSavedConfigs, 3);
    ShowZoomLevel();
    ShowStatusNow(QString::fromUtf8(" Start \u2022"));
    if (kp::mainStarting) {
        // If the window is destroyed before the queued call runs, the pointer is null and nothing
        // is created.
        QPointer<Thlokno> self(this);
        platform::QueueAsyncCall([self] {
            if (self) self->CreateOtherWindows();
        });
    }
}

// Each window is created only if its global pointer is still null, so a window made elsewhere is
// kept and not owned here. ShowStatusNow repaints at once, so each step shows while the
// constructors block the message loop. The dots grow by one per step, after the single dot of "
// Start".
void Thlokno::CreateOtherWindows() {
    // A second showing before the queue ran queues a second call; only one creates.
    if (!kp::mainStarting) return;
    kp::mainStarting = false;
    ShowStatusNow(QString::fromUtf8(" Calibration \u2022\u2022"));
    if (!kp::calokno) calibrationWindow_ = std::make_unique<Tcalokno>();
    ShowStatusNow(QString::fromUtf8(" Camera \u2022\u2022\u2022"));
    if (!kp::kmokno) cameraWindow_ = std::make_unique<Tkmokno>();
    ShowStatusNow(QString::fromUtf8(" Live \u2022\u2022\u2022\u2022"));
    if (!kp::kamLivef) liveWindow_ = std::make_unique<TkamLivef>();
    ShowStatusNow(QString::fromUtf8(" Totalizer \u2022\u2022\u2022\u2022\u2022"));
    if (!kp::ttotalokno) totaliserWindow_ = std::make_unique<Tttotalokno>();
}

// Keeps the totaliser 10 pixels right of the main window's frame and level with its top. A frame
// at x 100 and 800 wide puts the totaliser at x 910.
void Thlokno::FormResize() {
    if (kp::mainStarting) return;
    if (kp::ttotalokno) {
        const QRect f = frameGeometry();
        kp::ttotalokno->move(f.x() + f.width() + 10, f.y());
    }
}

void Thlokno::FormChangeBounds() { FormResize(); }

// Only one question is asked. Changed settings take precedence, and the capture question comes
// only when the settings are unchanged. Once closing is allowed, FreeCapture goes to the camera
// window's handle every time.
void Thlokno::FormCloseQuery(bool& canClose) {
    if (SettingsChanged()) {
        // The settings question asks whether to close as well (Cancel stays).
        if (!AskToSaveChangedSettings()) {
            canClose = false;
            return;
        }
    } else if (captureQuery && captureQuery()) {
        const auto answer = platform::AskQuestion(
            this, QStringLiteral("ORVEX"), QStringLiteral("Do you want to terminate application?"), QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            canClose = false;
            return;
        }
    }
    platform::SendMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::FreeCapture, 1);
    canClose = true;
}

void Thlokno::FormDestroy() {
    // Zeroed after release, so a second call does nothing.
    if (kp::hloknoHandle != 0) platform::ReleaseHandle(kp::hloknoHandle);
    kp::hloknoHandle = 0;
}

void Thlokno::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Installed on every showing, because the native window may exist only once the window is
    // shown; InstallKeyPreview ignores a window it already watches.
    InstallKeyPreview();
    // Spontaneous showings, such as a restore by the window system, skip FormShow, so the start
    // sequence does not run again.
    if (!e->spontaneous()) FormShow();
}

void Thlokno::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    FormResize();
}

void Thlokno::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    FormChangeBounds();
}

void Thlokno::closeEvent(QCloseEvent* e) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        // A refused close leaves every window as it was.
        e->ignore();
        return;
    }
    e->accept();
    // The other windows may still be open; closing this one ends the program.
    QCoreApplication::quit();
}

// ---------------------------------------------------------------- messages

void Thlokno::HandleMessage(unsigned msg, std::intptr_t wParam, std::intptr_t) {
    // Only main-window commands are handled; wParam names the command, and the last argument is
    // unused.
    if (msg != kp::MSG_MAIN_COMMAND) return;
    switch (wParam) {
        case kp::MainCommand::Redraw:
            RedrawSpectrum();
            break;
        case kp::MainCommand::LayoutGraph:
            LayoutGraph();
            break;
        case kp::MainCommand::RefreshSavedConfigs:
            MenuItem24Click();
            break;
        case kp::MainCommand::LayoutGraphSoon:
            // Waits 200 ms while processing messages, then posts LayoutGraph, so the layout runs
            // later from the queue rather than inside this call.
            platform::WaitWithMessages(200);
            platform::PostMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, kp::MainCommand::LayoutGraph, 2);
            break;
        default:
            break;
    }
}

void Thlokno::MeasurementFrame(int FW, int FH) {
    measurementMenu->Frame(FW, FH);
    // The time series window gets frames only while not frozen, so a frozen display adds no points
    // to it.
    if (timeseriesokno && !freezemn->isChecked()) timeseriesokno->Frame();
}

void Thlokno::ShowStatusNow(const QString& text) {
    StstBar->showMessage(text);
    // Repainting at once makes the message visible while long work still holds the message loop.
    StstBar->repaint();
}

// The same text returns early. Otherwise the place grows but never shrinks while there is a
// readout. A 120-pixel readout followed by a 90-pixel one keeps 120, and an empty readout resets
// the minimum to 0. The width is the text's advance plus twice the margin plus 4.
void Thlokno::ShowReadout(const QString& text) {
    if (readoutlab->text() == text) return;
    // The place grows to the widest readout and keeps it while there is one,
    // so that the message beside it does not jump with every frame.
    if (text.isEmpty()) {
        readoutlab->setMinimumWidth(0);
    } else {
        const int wanted = readoutlab->fontMetrics().horizontalAdvance(text) + 2 * readoutlab->margin() + 4;
        if (wanted > readoutlab->minimumWidth()) readoutlab->setMinimumWidth(wanted);
    }
    readoutlab->setText(text);
}

QString Thlokno::Readout() const { return readoutlab->text(); }

bool Thlokno::event(QEvent* e) {
    if (e->type() == QEvent::StatusTip) {
        // A hint shows while the pointer is on its item; leaving it brings the
        // last message back instead of an empty bar.
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        // An empty tip comes when the pointer leaves an item; it shows the remembered message
        // again.
        if (tip.isEmpty()) {
            showingHint_ = false;
            StstBar->showMessage(lastMessage_);
        } else {
            // The flag is true only while this message is set, which keeps messageChanged from
            // storing the hint as the last message.
            showingHint_ = true;
            StstBar->showMessage(tip);
            showingHint_ = false;
        }
        return true;
    }
    return QMainWindow::event(e);
}

void Thlokno::ZoomChanged() {
    // Laid out first: in double size the layout keeps the zoom at 1, and the
    // texts name the zoom the graph is drawn with (LayoutGraph sets the item).
    LayoutGraph();
    // The message is written after LayoutGraph, so it names the zoom the graph is drawn with.
    StstBar->showMessage(QStringLiteral(" Vertical Zoom: ") + ZoomText());
}

void Thlokno::ShowZoomLevel() {
    // For a zoom text Z the item reads "Zoom : Z / 1".
    if (vertzlevelmn) vertzlevelmn->setText(QStringLiteral("Zoom : ") + ZoomText() + QStringLiteral(" / 1"));
}

// ---------------------------------------------------------------- keys

void Thlokno::InstallKeyPreview() {
    // Key events reach the window before any of its controls; watching them
    // there is the form's key preview.
    QWindow* w = windowHandle();
    // Before the window has a native handle nothing is installed; the next showing tries again.
    if (!w || w == keyPreviewWindow_) return;
    if (keyPreviewWindow_) keyPreviewWindow_->removeEventFilter(this);
    keyPreviewWindow_ = w;
    w->installEventFilter(this);
}

bool Thlokno::eventFilter(QObject* watched, QEvent* e) {
    if (watched == keyPreviewWindow_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Every key press reaches FormKeyDown, with 0 for unmapped keys. Each character of the
        // text reaches FormKeyPress unless Alt or Meta is held, so an Alt mnemonic does not also
        // flip a view check.
        FormKeyDown(VirtualKeyOf(k));
        const bool menuKey = (k->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) != 0;
        if (!menuKey) {
            for (QChar c : k->text()) FormKeyPress(c);
        }
        return false;  // the focused control gets the key as well
    }
    // A resized graph image is redrawn at its own size (GraphImageResized).
    if (watched == GrafIM && e->type() == QEvent::Resize) {
        GraphImageResized();
    } else if (watched == measspgb && e->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(e);
        // Only a left-button release still inside the box counts, so a press dragged out and
        // released elsewhere does nothing.
        if (m->button() == Qt::LeftButton && measspgb->rect().contains(m->pos())) measspgbClick();
    } else if (watched == histbevel && e->type() == QEvent::Wheel) {
        // The event is consumed, so it does not scroll the client area. A wheel with no vertical
        // movement does nothing.
        const int dy = static_cast<QWheelEvent*>(e)->angleDelta().y();
        if (dy < 0) histbevelMouseWheelDown();
        if (dy > 0) histbevelMouseWheelUp();
        return true;
    } else if (watched == client_ && e->type() == QEvent::MouseMove) {
        // Moves over a control that lets them through reach the client too;
        // only the window's own area counts.
        auto* m = static_cast<QMouseEvent*>(e);
        // A move over a child control is ignored; only the client's own background reaches
        // FormMouseMove.
        if (!client_->childAt(m->pos())) FormMouseMove(m->pos().x(), m->pos().y());
    }
    return QMainWindow::eventFilter(watched, e);
}

// Up and down step the history line. After any key the line is held within 0 to 49, that is 50
// lines. Plus and minus zoom like the menu items. Left and right move an existing cursor one
// column, and the graph is redrawn at once only while frozen.
void Thlokno::FormKeyDown(int key) {
    switch (key) {
        case VK_UP:
            --kp::historyLine;
            ShowHistoryLine();
            break;
        case VK_DOWN:
            ++kp::historyLine;
            ShowHistoryLine();
            break;
        case VK_ADD:
        case VK_OEM_PLUS:
            vzoominmnClick();
            break;
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            vzoomoutmnClick();
            break;
        case VK_LEFT:
        case VK_RIGHT:
            if (kp::cursorX >= 0) {
                kp::cursorX += key == VK_LEFT ? -1 : 1;
                if (freezemn->isChecked()) RedrawSpectrum();
            }
            break;
        default:
            break;
    }
    if (kp::historyLine < 0) kp::historyLine = 0;
    if (kp::historyLine > 49) kp::historyLine = 49;
}

void Thlokno::FormKeyPress(QChar key) {
    // Lower-case ASCII letters are raised to upper case, so 'r' and 'R' act alike; other
    // characters stay as they are.
    const char16_t c = key.unicode() >= u'a' && key.unicode() <= u'z' ? key.unicode() - u'a' + u'A' : key.unicode();
    switch (c) {
        case u'R':
            platform::FlipCheck(showredmn);
            break;
        case u'G':
            platform::FlipCheck(showgreenmn);
            break;
        case u'B':
            platform::FlipCheck(showbluemn);
            break;
        case u'E':
            platform::FlipCheck(showreferencemn);
            break;
        case u'X':
            platform::FlipCheck(showmaxmn);
            break;
        case u'M':
            platform::FlipCheck(showmeanmn);
            break;
        case u'F':
            platform::FlipCheck(showfilteredmn);
            break;
        case u'H':
            platform::FlipCheck(horfiltermn);
            break;
        case u'I':
            platform::FlipCheck(graphlinesmn);
            break;
        case u'P':
            platform::FlipCheck(peakdetectmn);
            break;
        case u'C':
            // The key switches between 5 (checking "Colourize Filtered wave") and 0 (checking "Do
            // not Colourize"). Any value other than 5, such as one set by the mean or maximum
            // item, goes to 5.
            if (kp::colourizedWave == 5) {
                kp::colourizedWave = 0;
                MenuItem32->setChecked(true);
            } else {
                kp::colourizedWave = 5;
                colourfiltwmn->setChecked(true);
            }
            break;
        case u'D':
            // Relative mode disables double size; the key keeps to that too.
            if (DoubleMN->isEnabled()) {
                // The check is flipped first, because DoubleMNClick reads the new state.
                platform::FlipCheck(DoubleMN);
                DoubleMNClick();
            }
            break;
        case u'W':
            // W and K check their radio item and then run its handler, since setChecked alone does
            // not run it.
            whitegrafmn->setChecked(true);
            whitegrafmnClick();
            break;
        case u'K':
            blackgraphmn->setChecked(true);
            blackgraphmnClick();
            break;
        case u'A':
            // Click runs the item's handler, so kp::aggressiveFilter follows the new check.
            platform::Click(agressivefiltermn);
            break;
        case u'Q':
            kp::peakTraceEnabled = !kp::peakTraceEnabled;
            break;
        case u'0':
        case u'1':
        case u'2':
        case u'3': {
            static const double zooms[] = {0.5, 1.0, 2.0, 3.0};
            // The digits index the table: '2' - '0' = 2 gives a zoom of 2.0, and '0' gives 0.5.
            kp::verticalZoom = zooms[c - u'0'];
            ZoomChanged();
            break;
        }
        default:
            break;
    }
    // Runs after every character, handled or not, so a frozen display shows the change at once.
    if (freezemn->isChecked()) RedrawSpectrum();
}

// ---------------------------------------------------------------- commands

void Thlokno::Timer1Timer() { SetHelpCaption(QString::fromStdString(sysinfo::CpuMonitorTick(kp::AppState()))); }

void Thlokno::SetHelpCaption(const QString& caption) {
    // Called both by the timer and by unchecking the CPU item, which puts "&Help" back.
    helpmn->setTitle(caption);
    // The menu bar places its corner only when told; a longer caption would
    // otherwise be cut to a chevron.
    if (QWidget* corner = HlavneMenu->cornerWidget(Qt::TopRightCorner)) {
        corner->adjustSize();
        HlavneMenu->setCornerWidget(corner, Qt::TopRightCorner);
    }
}

void Thlokno::closemnClick() {
    // Cancel, or a failed save, keeps the program running. Unlike closeEvent, this path asks no
    // capture question and sends nothing to the camera window.
    if (SettingsChanged() && !AskToSaveChangedSettings()) return;
    QCoreApplication::quit();
}

// ---------------------------------------------------------------- settings

void Thlokno::NoteSettingsStored(const std::string& file) {
    // The current settings text becomes the baseline that SettingsChanged compares with. Before
    // the first call the settings never count as changed.
    storedSettings_ = settingsText ? settingsText() : std::string();
    storedSettingsFile_ = file;
    settingsStored_ = true;
}

void Thlokno::SettingsSaved(const std::string& path) {
    ShowStatusNow(QStringLiteral("Saved settings to ") + QString::fromStdString(path));
    NoteSettingsStored(path);
}

void Thlokno::PutConfiguration(const storage::ConfigValues& v) {
    // Setting the checks also updates their mirrors in kp::menuChecks through the toggled
    // connections.
    previewstripmn->setChecked(v.previewstripmn);
    usecalcumn->setChecked(v.usecalcumn);
}

void Thlokno::TakeConfiguration(storage::ConfigValues& v) const {
    v.previewstripmn = previewstripmn->isChecked();
    v.usecalcumn = usecalcumn->isChecked();
}

// False until settings have been stored once, or when there is no settingsText. Otherwise it
// compares the current text with the stored one.
bool Thlokno::SettingsChanged() const { return settingsStored_ && settingsText && settingsText() != storedSettings_; }

bool Thlokno::AskToSaveChangedSettings() {
    const QString text = QStringLiteral("The settings differ from the configuration file\n") +
                         QString::fromStdString(storedSettingsFile_) +
                         QStringLiteral("\n\nDo you want to save them before closing?");
    // Save is the default button and Escape means Cancel. The result is true to close on Discard,
    // false on Cancel, and the save's own result on Save.
    const auto answer = platform::AskQuestion(this, QStringLiteral("ORVEX"), text,
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                              QMessageBox::Save, QMessageBox::Cancel);
    if (answer == QMessageBox::Discard) return true;
    if (answer != QMessageBox::Save) return false;
    // A failed save has shown its error; the program stays open with the settings.
    return saveSettings && saveSettings(storedSettingsFile_);
}

void Thlokno::MenuItem4Click() {
    // Nothing happens while the camera window does not exist yet, before CreateOtherWindows.
    if (kp::kmokno) kp::kmokno->show();
}

void Thlokno::MenuItem2Click() {
    if (kp::calokno) kp::calokno->show();
}

void Thlokno::showcameralivemnClick() {
    // Posted to the camera window's handle; the camera window decides whether to show or hide the
    // live view.
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::ToggleLiveWindow, 1);
}

void Thlokno::connectcammnClick() {
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::ConnectOrDisconnect, 1);
}

void Thlokno::lightmnClick() {
    // The light window is made once, owned by this window, and kept. Its input is read at call
    // time from the current state and the processed measurement, or null when there is no
    // measurement menu.
    if (!lightokno) {
        lightokno = new TLightWindow(this);
        lightokno->input = [this] {
            return light::LightInputOf(kp::AppState(), measurementMenu ? measurementMenu->Processed() : nullptr);
        };
        lightokno->spectrumCount = [this] { return spectrumCount_; };
    }
    lightokno->show();
    lightokno->raise();
    lightokno->activateWindow();
}

void Thlokno::showtotalClick() {
    if (kp::ttotalokno) {
        // The totaliser is placed at its current position, then shown. The main window is then
        // raised and activated again, so the keys still reach it.
        platform::PlaceOnScreen(kp::ttotalokno, kp::ttotalokno->pos(), this);
        kp::ttotalokno->show();
    }
    activateWindow();
    raise();
}

void Thlokno::MenuItem33Click() {
    // The configuration folder opens as a local file URL in the desktop's file manager.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(kp::configDir)));
}

void Thlokno::MenuItem34Click() { QDesktopServices::openUrl(QUrl(QString::fromUtf8(sysinfo::WebPageAddress()))); }

// The flag follows the check; the 'A' key reaches it through platform::Click.
void Thlokno::agressivefiltermnClick() { kp::aggressiveFilter = agressivefiltermn->isChecked(); }

void Thlokno::showcpumnClick() {
    if (showcpumn->isChecked()) {
        // The timer's first tick comes a second after checking, so the caption changes only then.
        Timer1->start();
    } else {
        Timer1->stop();
        SetHelpCaption(QStringLiteral("&Help"));
    }
}

void Thlokno::aboutmnClick() { sysinfo::ShowAboutBox(this); }

// ---------------------------------------------------------------- entry

namespace {
// The program's main window between StartApplication and DestroyWindows.
std::unique_ptr<Thlokno> mainWindow;
}  // namespace

// Qt reads this attribute only if it is set before the application object is constructed.
void PrepareApplication() { QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling); }

// The state and the configuration paths are set up before the window. The window's constructor
// runs FormCreate and reads them.
Thlokno* StartApplication() {
    kp::Initialise();
    storage::InitialiseConfigPaths(kp::AppState());
    // The title names the application (task bar, session); the window's own
    // caption is "ORVEX" without the blank.
    QCoreApplication::setApplicationName(QStringLiteral(" ORVEX"));
    kp::liveRefreshInterval = 0;
    mainWindow = std::make_unique<Thlokno>();
    return mainWindow.get();
}

// Destroying the main window also releases the other windows it created.
void DestroyWindows() { mainWindow.reset(); }
