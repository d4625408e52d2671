// The camera settings window: layout, menus, command dispatch and lifecycle.
#include "camera/kameroveOkno.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <csignal>
#include <exception>
#include <optional>
#include <utility>

#include "app/appstate.h"
#include "app/configuration.h"
#include "camera/KameraLive.h"
#include "camera/discovery.h"
#include "camera/kameroveOkno_p.h"
#include "display/hlavneOkno.h"
#include "platform/capture.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/imagewidget.h"
#include "platform/screenfit.h"
#include "platform/updown.h"

namespace {

// Client width of the window without and with the device-info panel, and the client height both
// share. FitWindowWidth switches between the two widths.
constexpr int kNormalWidth = 656;
constexpr int kInfoWidth = 1140;
constexpr int kClientHeight = 661;

// Every plain edit is 23 pixels high, like the labeled edits below, so fields in a row line up;
// callers give only position and width.
QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top, int width) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    platform::SetBounds(e, left, top, width, 23);
    return e;
}

platform::TLabeledEdit* MakeLabeledEdit(QWidget* parent, const char* name, const QString& caption, int left, int top,
                                        int width) {
    auto* e = new platform::TLabeledEdit(parent);
    e->setObjectName(name);
    e->SetCaption(caption);
    platform::SetBounds(e, left, top, width, 23);
    return e;
}

// Range, associated edit and then position are set in this order. The up-down is parented to
// parent.
platform::TUpDown* MakeUpDown(QWidget* parent, const char* name, QLineEdit* edit, Qt::Orientation o, int min, int max,
                              int position) {
    auto* ud = new platform::TUpDown(parent, o);
    ud->setObjectName(name);
    ud->SetRange(min, max);
    ud->SetAssociate(edit);
    ud->SetPosition(position);
    return ud;
}

// A caption over a field, naming it (its buddy); pixelSize > 0 sets its font's size.
QLabel* MakeCaption(QWidget* parent, const char* name, const QString& text, QWidget* field, int pixelSize = 0) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setBuddy(field);
    if (pixelSize > 0) {
        QFont small = l->font();
        small.setPixelSize(pixelSize);
        l->setFont(small);
    }
    // adjustSize comes first so that height() is the caption's real height when it is placed 3
    // pixels above the field's top edge.
    l->adjustSize();
    l->move(field->x(), field->y() - l->height() - 3);
    return l;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& caption, int left, int top, int width) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    platform::SetBounds(c, left, top, width, 22);
    return c;
}

// addAction parents the new action to the menu.
QAction* MakeAction(QMenu* menu, const char* name, const QString& caption, bool checkable = false) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(checkable);
    return a;
}

}  // namespace

// Class-wide values read by the window's capture code; each can be assigned before use, e.g.
// another sysfs root changes where device names are read.
std::string Tkmokno::sysfsRoot = camera::DefaultSysfsRoot;
std::function<std::uint32_t()> Tkmokno::tickSource = [] { return platform::GetTickCount(); };
int Tkmokno::captureStopLimitMs = platform::kCaptureStopLimitMs;
// By default this ends the program's own process at once with SIGKILL, which no signal handler can
// catch.
std::function<void()> Tkmokno::killProcess = [] { ::kill(::getpid(), SIGKILL); };

Tkmokno::Tkmokno(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("kmokno"));
    setWindowTitle(QStringLiteral(" Camera settings "));
    // Tooltips show even while the window is not active.
    setAttribute(Qt::WA_AlwaysShowToolTips, true);

    // Components first, then the menu, then the handlers that refer to both. SetReadingOrder needs
    // every field in place.
    CreateComponents();
    CreateMenu();
    ConnectHandlers();
    SetReadingOrder();
    // The width is fitted only after the menu bar and status bar exist, since their heights enter
    // the window height.
    FitWindowWidth(kNormalWidth);
    // The focus starts in the Minimum wavelength field.
    nmminle->setFocus();

    // Published as the camera window. The destructor clears it and detaches the configuration part
    // only while it still points at this window.
    kp::kmokno = this;
    // The configuration reaches this window through these three callbacks, registered under the
    // Camera key that the destructor detaches.
    app::ConfigPart part;
    part.put = [this](const storage::ConfigValues& v) { PutConfiguration(v); };
    part.take = [this](storage::ConfigValues& v) { TakeConfiguration(v); };
    part.beforeSave = [this] { ApplyTypedFields(); };  // a value still being typed is saved as shown
    app::Config().Attach(app::ConfigWindow::Camera, std::move(part));
    // Creation: the memo loses its design text, the handle is published, the
    // frame size and wavelength range start from the controls, and the
    // start-up sequence is queued behind whatever the main window is doing.
    devinfom->clear();
    // The handle is what PostMessage addresses. The destructor releases it and resets it to 0.
    kp::kmoknoHandle = platform::AllocateHandle(this);
    // The frame size starts at 1280x720, the same as FrameSize's defaults.
    kp::videoWidth = 1280;
    kp::videoHeight = 720;
    // The wavelength range is taken from the up-downs' stored positions (400 and 850 as created).
    kp::nmMin = nmminud->StoredPosition();
    kp::nmMax = nmmaxud->StoredPosition();
    kp::lastFrameTick = Now();
    // Posted, not called: the start-up sequence runs only when the event loop handles the message,
    // after construction has finished.
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::StartUp, 0);
}

Tkmokno::~Tkmokno() {
    typedFields_.clear();  // a field losing the focus while the window goes applies nothing
    picture_.reset();      // its timer goes with the window; the other windows may be gone already
    EndCapture();          // stops capture before anything it may call back is gone
    platform::ReleaseHandle(kp::kmoknoHandle);
    kp::kmoknoHandle = 0;
    // Only the window still registered clears the global and detaches, so a newer camera window
    // that replaced kp::kmokno keeps its attachment.
    if (kp::kmokno == this) {
        kp::kmokno = nullptr;
        app::Config().Detach(app::ConfigWindow::Camera);
    }
}

void Tkmokno::CreateComponents() {
    // The window has a fixed size; on a screen too small for it the controls
    // scroll between the menu bar and the status bar.
    client_ = platform::SetScrollingClient(this, QStringLiteral("kmoknoView"), QStringLiteral("kmoknoClient"));
    QWidget* client = client_;

    DevCB = new QComboBox(client);
    DevCB->setObjectName(QStringLiteral("DevCB"));
    platform::SetBounds(DevCB, 16, 8, 304, 26);
    DevCB->setAccessibleName(QStringLiteral("Camera"));
    ResolCB = new QComboBox(client);
    ResolCB->setObjectName(QStringLiteral("ResolCB"));
    platform::SetBounds(ResolCB, 332, 8, 308, 26);
    ResolCB->setAccessibleName(QStringLiteral("Frame size"));
    VideoInfoL = new QLabel(QStringLiteral("Video Info"), client);
    VideoInfoL->setObjectName(QStringLiteral("VideoInfoL"));
    // Two lines: the caption of a strip that leaves the frame is longer than one.
    VideoInfoL->setWordWrap(true);
    VideoInfoL->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The height follows the font: two line spacings plus 4 pixels, so the wrapped caption fits at
    // any font size.
    platform::SetBounds(VideoInfoL, 16, 40, 624, 2 * VideoInfoL->fontMetrics().lineSpacing() + 4);

    CreateStripGroup();
    CreateWavelengthGroup();
    CreateImageGroup();
    // The groups below the caption, each as high as its controls and its
    // title (whose height follows the font) need.
    int top = VideoInfoL->geometry().bottom() + 5;
    for (QGroupBox* g : {GroupBox1, GroupBox2, GroupBox3}) {
        // Bottom of the lowest direct child, plus 1 because geometry().bottom() is its last pixel
        // row; 8 pixels pad below and between groups. Example: a child at y 26 with height 23 has
        // bottom 48, so the group is 57 high.
        int bottom = 0;
        for (const QWidget* c : g->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            bottom = std::max(bottom, c->geometry().bottom() + 1);
        g->setGeometry(g->x(), top, g->width(), bottom + 8);
        top += g->height() + 8;
    }

    DevInfoGB = new QGroupBox(QStringLiteral(" Camera Info "), client);
    DevInfoGB->setObjectName(QStringLiteral("DevInfoGB"));
    // The info panel sits right of the normal client width and fills the extra width, 1140 - 656 -
    // 12 = 472 pixels. It is hidden here and again by FormClose.
    platform::SetBounds(DevInfoGB, kNormalWidth + 4, 4, kInfoWidth - kNormalWidth - 12, 600);
    auto* infoLayout = new QVBoxLayout(DevInfoGB);
    infoLayout->setContentsMargins(2, 2, 2, 2);
    devinfom = new QPlainTextEdit(QStringLiteral("Device info"), DevInfoGB);
    devinfom->setObjectName(QStringLiteral("devinfom"));
    devinfom->setReadOnly(true);
    devinfom->setFrameShape(QFrame::NoFrame);
    devinfom->setLineWrapMode(QPlainTextEdit::NoWrap);
    // No wrapping and both scroll bars always shown, so long lines of device info scroll instead
    // of wrapping.
    devinfom->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    devinfom->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    infoLayout->addWidget(devinfom);
    DevInfoGB->hide();

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    // No size grip, since the window has a fixed size.
    StatusBar->setSizeGripEnabled(false);
    setStatusBar(StatusBar);
    // A message wider than the bar is cut there; its whole text is the bar's tooltip.
    connect(StatusBar, &QStatusBar::messageChanged, this, [this](const QString& text) {
        // The tooltip is set only when the message is wider than the bar's contents less 8 pixels,
        // and is written only when it changes.
        const int room = StatusBar->contentsRect().width() - 8;
        const QString tip = StatusBar->fontMetrics().horizontalAdvance(text) > room ? text : QString();
        if (StatusBar->toolTip() != tip) StatusBar->setToolTip(tip);
    });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Timer1 ticks every 100 ms once ConnectHandlers starts it; replugTimer_ is not started here.
    Timer1->setInterval(100);
    // Runs only while an unplugged camera is awaited.
    replugTimer_ = new QTimer(this);
    replugTimer_->setObjectName(QStringLiteral("replugTimer"));
    replugTimer_->setInterval(500);

    // One save dialog kept for the window's lifetime. It proposes config.cfg and adds .cfg to a
    // name typed without a suffix.
    savesetasDG = new QFileDialog(this);
    savesetasDG->setObjectName(QStringLiteral("savesetasDG"));
    savesetasDG->setAcceptMode(QFileDialog::AcceptSave);
    savesetasDG->setDefaultSuffix(QStringLiteral("cfg"));
    savesetasDG->setNameFilters({QStringLiteral("configuration files (*.cfg)"), QStringLiteral("all files (*)")});
    savesetasDG->selectFile(QStringLiteral("config.cfg"));
}

void Tkmokno::CreateStripGroup() {
    GroupBox1 = new QGroupBox(QStringLiteral(" Camera &Strip position "), client_);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    platform::SetBounds(GroupBox1, 8, 78, 640, 80);
    QWidget* g = GroupBox1;

    toped = MakeEdit(g, "toped", 8, 26, 56);
    // Top runs 2..2000 from 237 and height 1..100 from 50; left runs 0..2000 from 220 and width
    // 1..2000 from 1070.
    topud = MakeUpDown(g, "topud", toped, Qt::Vertical, 2, 2000, 237);
    // The edits named bottomed and righted show the height and the width, not edges; the up-downs
    // they are tied to decide that.
    bottomed = MakeEdit(g, "bottomed", 96, 26, 56);
    heightud = MakeUpDown(g, "heightud", bottomed, Qt::Vertical, 1, 100, 50);
    lefted = MakeEdit(g, "lefted", 184, 26, 56);
    leftud = MakeUpDown(g, "leftud", lefted, Qt::Horizontal, 0, 2000, 220);
    righted = MakeEdit(g, "righted", 290, 26, 56);
    widthud = MakeUpDown(g, "widthud", righted, Qt::Horizontal, 1, 2000, 1070);
    // Captions are made after their edits, since MakeCaption places each one from its field's
    // position.
    TopLB = MakeCaption(g, "TopLB", QStringLiteral("Top"), toped);
    HeightLB = MakeCaption(g, "HeightLB", QStringLiteral("Height"), bottomed);
    LeftLB = MakeCaption(g, "LeftLB", QStringLiteral("Left"), lefted);
    WidthLB = MakeCaption(g, "WidthLB", QStringLiteral("Width"), righted);
    platform::SetHint(toped, QStringLiteral(" top position in Pixels "));
    topud->SetHint(QStringLiteral(" top position in Pixels "));
    platform::SetHint(bottomed, QStringLiteral(" Height in pixels (max. 50 for Strip) "));
    heightud->SetHint(QStringLiteral(" Height in pixels (max. 50 for Strip) "));
    platform::SetHint(lefted, QStringLiteral(" Left position in Pixels "));
    leftud->SetHint(QStringLiteral(" starting position in Pixels "));
    platform::SetHint(righted, QStringLiteral(" Width in Pixels "));
    widthud->SetHint(QStringLiteral(" Width in pixels "));

    striptypecb = new QComboBox(g);
    striptypecb->setObjectName(QStringLiteral("striptypecb"));
    // The item index is the strip type: FormShow selects kp::stripType by index.
    striptypecb->addItems({QStringLiteral("Strip"), QStringLiteral("Line Up"), QStringLiteral("Line Down")});
    platform::SetBounds(striptypecb, 400, 25, 120, 25);
    striptypecb->setAccessibleName(QStringLiteral("Strip type"));
    FlipStripCB = MakeCheck(g, "FlipStripCB", QStringLiteral("&Flip"), 540, 26, 80);
    platform::SetHint(FlipStripCB, QStringLiteral(" Flip Spectrum Horizontally "));
}

void Tkmokno::CreateWavelengthGroup() {
    GroupBox2 = new QGroupBox(QStringLiteral(" Spectru&m nm "), client_);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    platform::SetBounds(GroupBox2, 8, 166, 640, 76);
    QWidget* g = GroupBox2;

    nmminle = MakeLabeledEdit(g, "nmminle", QStringLiteral("Mi&nimum"), 8, 26, 64);
    // Minimum runs 2..5000 and maximum 3..5002. ApplyTypedField reports a typed minimum that is
    // not below the maximum.
    nmminud = MakeUpDown(g, "nmminud", nmminle, Qt::Horizontal, 2, 5000, 400);
    pxnmlab = new QLabel(g);
    pxnmlab->setObjectName(QStringLiteral("pxnmlab"));
    pxnmlab->setAlignment(Qt::AlignCenter);
    platform::SetBounds(pxnmlab, 120, 27, 120, 22);
    nmmaxle = MakeLabeledEdit(g, "nmmaxle", QStringLiteral("Ma&ximum"), 256, 26, 64);
    nmmaxud = MakeUpDown(g, "nmmaxud", nmmaxle, Qt::Horizontal, 3, 5002, 850);
    levcutle = MakeLabeledEdit(g, "levcutle", QStringLiteral("&Level Cut "), 384, 26, 56);
    // Level cut runs from -1 to 255 and starts at 0.
    levcutUD = MakeUpDown(g, "levcutUD", levcutle, Qt::Vertical, -1, 255, 0);
    AutoLevelSubCB = MakeCheck(g, "AutoLevelSubCB", QStringLiteral("&Substract noise"), 468, 27, 164);

    nmminle->SetHint(QStringLiteral(" wavelength at Left position of Strip "));
    nmminud->SetHint(QStringLiteral(" wavelength at Left position of Strip "));
    platform::SetHint(pxnmlab, QStringLiteral(" pixels per nanometer "));
    nmmaxle->SetHint(QStringLiteral(" wavelength at Right position of Strip "));
    nmmaxud->SetHint(QStringLiteral(" wavelength at Right position of Strip "));
    platform::SetHint(AutoLevelSubCB, QStringLiteral(" Automatically detect and substract noise floor "));
}

void Tkmokno::CreateImageGroup() {
    GroupBox3 = new QGroupBox(QStringLiteral(" &Image settings "), client_);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    platform::SetBounds(GroupBox3, 8, 250, 640, 292);
    QWidget* g = GroupBox3;

    // Four columns of 160 pixels; rows 52 pixels apart leave room for the
    // small captions above the edits.
    auto numeric = [g](platform::TLabeledEdit*& le, platform::TUpDown*& ud, const char* leName, const char* udName,
                       const QString& caption, int col, int row) {
        // Column col sits at x = 8 + 158*col and row at y = 22 + 52*row: column 3, row 3 gives
        // (482, 178).
        le = MakeLabeledEdit(g, leName, caption, 8 + col * 158, 22 + row * 52, 104);
        QFont small = le->EditLabel->font();
        small.setPixelSize(11);
        le->EditLabel->setFont(small);
        // Every numeric up-down is created with range 0..100 at position 0.
        ud = MakeUpDown(g, udName, le, Qt::Vertical, 0, 100, 0);
        le->SetHint(QStringLiteral(" DoubleClick to set default value "));
    };
    numeric(BrightnessLE, BrightnessUD, "BrightnessLE", "BrightnessUD", QStringLiteral(" &Brightness"), 0, 0);
    numeric(ContrastLE, ContrastUD, "ContrastLE", "ContrastUD", QStringLiteral("&Contrast"), 0, 1);
    numeric(SaturationLE, SaturationUD, "SaturationLE", "SaturationUD", QStringLiteral("&Saturation"), 0, 2);
    numeric(HueLE, HueUD, "HueLE", "HueUD", QStringLiteral("&Hue"), 0, 3);

    // The flip check box heads column 1, where row 0 has no numeric field.
    FlipHorixontalCB = MakeCheck(g, "FlipHorixontalCB", QStringLiteral("Horiz. &Flip"), 166, 20, 140);
    platform::SetHint(FlipHorixontalCB, QStringLiteral(" Horizontal Flip  "));
    numeric(GammaLE, GammaUD, "GammaLE", "GammaUD", QStringLiteral("&Gamma"), 1, 1);
    numeric(SharpnessLE, SharpnessUD, "SharpnessLE", "SharpnessUD", QStringLiteral("S&harpness"), 1, 2);
    numeric(BackLightLE, backlightUD, "BackLightLE", "backlightUD", QStringLiteral("Bac&klight"), 1, 3);

    // Column 2 holds the automatic gain box and gain, then the two lists below them at y 140 and
    // 192.
    AutoGainCB = MakeCheck(g, "AutoGainCB", QStringLiteral("A&uto Gain"), 324, 20, 140);
    platform::SetHint(AutoGainCB, QStringLiteral(" Automatic Gain Control "));
    numeric(GainLE, GainUD, "GainLE", "GainUD", QStringLiteral(" Gai&n"), 2, 1);
    EposureAutoCB = new QComboBox(g);
    EposureAutoCB->setObjectName(QStringLiteral("EposureAutoCB"));
    EposureAutoCB->addItems({QStringLiteral("Automatic"), QStringLiteral("Manual"), QStringLiteral("Shutter Priority"),
                             QStringLiteral("Aperture Priority")});
    platform::SetBounds(EposureAutoCB, 324, 140, 152, 25);
    // Captions over the lists, in the small font of the other captions here.
    ExposureAutoLB = MakeCaption(g, "ExposureAutoLB", QStringLiteral("Auto. Exposure"), EposureAutoCB, 11);
    PlFeCB = new QComboBox(g);
    PlFeCB->setObjectName(QStringLiteral("PlFeCB"));
    PlFeCB->addItems({QStringLiteral("Disabled"), QStringLiteral("50 Hz"), QStringLiteral("60 Hz")});
    platform::SetBounds(PlFeCB, 324, 192, 152, 25);
    PlFeLB = MakeCaption(g, "PlFeLB", QStringLiteral("Power Line Freq."), PlFeCB, 11);

    AutoWhiteCB = MakeCheck(g, "AutoWhiteCB", QStringLiteral("Auto &White"), 482, 20, 150);
    platform::SetHint(AutoWhiteCB, QStringLiteral(" Automatic White Temperature "));
    numeric(WhiteTempLE, WhiteTempUD, "WhiteTempLE", "WhiteTempUD", QStringLiteral("White &Temperature"), 3, 1);
    // The caption gets its own tooltip naming the field.
    platform::SetHint(WhiteTempLE->EditLabel, QStringLiteral("White Temperature"));
    AutoExpPriCB = MakeCheck(g, "AutoExpPriCB", QStringLiteral("Exposure Prio."), 482, 124, 150);
    platform::SetHint(AutoExpPriCB, QStringLiteral(" Automatic Exposure Priority  "));
    numeric(ExposureLE, ExposureUD, "ExposureLE", "ExposureUD", QStringLiteral(" &Exposure"), 3, 3);
    ExposureUD->SetHint(QStringLiteral(" Exposure "));
    ExposureMsLB = new QLabel(g);
    ExposureMsLB->setObjectName(QStringLiteral("ExposureMsLB"));
    platform::SetBounds(ExposureMsLB, 482, 204, 150, 22);
    AutoExposureBT = new QPushButton(QStringLiteral("Auto exposure for spectrum"), g);
    AutoExposureBT->setObjectName(QStringLiteral("AutoExposureBT"));
    // A row of its own below the four columns.
    platform::SetBounds(AutoExposureBT, 8, 232, 270, 32);
    platform::SetHint(AutoExposureBT, QStringLiteral(" Sets the exposure so that the spectrum's highest column "
                                                     "reaches 80 to 90 % of full scale without saturation "));
    AutoExposureBT->setEnabled(false);

    using B = ControlBinding;
    // Each slot of bindings_ gets a new binding. The index fixes the slot, and indices 0..15 are
    // each used once below. refusal is null except for the five controls given a text.
    auto bind = [this](int i, std::uint32_t id, const char* label, int* setting, B::Kind kind, const char* refusal) {
        auto& b = bindings_[static_cast<std::size_t>(i)];
        b = std::make_unique<ControlBinding>();
        b->id = id;
        b->readingLabel = label;
        b->setting = setting;
        b->kind = kind;
        b->refusal = refusal;
        return b.get();
    };
    // Numeric bindings also hold their edit and up-down, which ConnectHandlers wires to arrow
    // steps, Enter and double clicks.
    auto num = [&](int i, std::uint32_t id, const char* label, int* setting, platform::TLabeledEdit* le,
                   platform::TUpDown* ud, const char* refusal = nullptr) {
        B* b = bind(i, id, label, setting, B::Numeric, refusal);
        b->edit = le;
        b->ud = ud;
    };
    // ConnectHandlers walks bindings_ in slot order, so the numeric image fields register as typed
    // fields in this order.
    num(0, camui::CID_BRIGHTNESS, "Brightness: ", &kp::brightness, BrightnessLE, BrightnessUD);
    num(1, camui::CID_CONTRAST, "Contrast: ", &kp::contrast, ContrastLE, ContrastUD);
    num(2, camui::CID_SATURATION, "Saturation: ", &kp::saturation, SaturationLE, SaturationUD);
    num(3, camui::CID_HUE, "Hue: ", &kp::hue, HueLE, HueUD);
    // Check and combo bindings get their widget through the returned pointer. Combos also keep
    // their caption, which eventFilter answers on double click.
    bind(4, camui::CID_AUTO_WHITE_BALANCE, "White Balance: ", &kp::whiteAuto, B::Check, nullptr)->box = AutoWhiteCB;
    num(5, camui::CID_GAMMA, "Gamma: ", &kp::gamma, GammaLE, GammaUD);
    bind(6, camui::CID_AUTOGAIN, "AutoGain: ", &kp::gainAuto, B::Check, nullptr)->box = AutoGainCB;
    num(7, camui::CID_GAIN, "Gain: ", &kp::gain, GainLE, GainUD);
    bind(8, camui::CID_HFLIP, "Horizontal Flip: ", &kp::hFlip, B::Check, "Error: Horizontal flip was Not Set!")->box =
        FlipHorixontalCB;
    B* plfe = bind(9, camui::CID_POWER_LINE_FREQUENCY, "Power Line Frequency: ", &kp::powerLineFrequency, B::Combo,
                   "Error: Power Line Frequency was Not Set!");
    plfe->combo = PlFeCB;
    plfe->label = PlFeLB;
    num(10, camui::CID_WHITE_BALANCE_TEMPERATURE, "White Temperature: ", &kp::whiteTemperature, WhiteTempLE,
        WhiteTempUD);
    num(11, camui::CID_SHARPNESS, "Sharpness: ", &kp::sharpness, SharpnessLE, SharpnessUD);
    num(12, camui::CID_BACKLIGHT_COMPENSATION, "Backlight: ", &kp::backLight, BackLightLE, backlightUD);
    B* expAuto = bind(13, camui::CID_EXPOSURE_AUTO, "Automatic Exposure: ", &kp::exposureAuto, B::Combo,
                      "Error: Exposure Automatic was Not Set!");
    expAuto->combo = EposureAutoCB;
    expAuto->label = ExposureAutoLB;
    num(14, camui::CID_EXPOSURE_ABSOLUTE, "Exposure: ", &kp::exposure, ExposureLE, ExposureUD,
        "Error: Exposure was Not Set!");
    bind(15, camui::CID_EXPOSURE_AUTO_PRIORITY, "Exposure Priority: ", &kp::exposurePriority, B::Check,
         "Error: Exposure Priority was Not Set!")
        ->box = AutoExpPriCB;

    // All image controls start disabled, and the horizontal flip check box is disabled by itself
    // as well.
    SetImageControlsEnabled(false);
    FlipHorixontalCB->setEnabled(false);
}

void Tkmokno::CreateMenu() {
    kameramenuhl = new QMenuBar(this);
    kameramenuhl->setObjectName(QStringLiteral("kameramenuhl"));
    setMenuBar(kameramenuhl);

    cameramenu = kameramenuhl->addMenu(QStringLiteral("&Camera"));
    cameramenu->setObjectName(QStringLiteral("cameramenu"));
    connectmn = MakeAction(cameramenu, "connectmn", QStringLiteral("Co&nnect selected device!"));
    getdeviceinfomn = MakeAction(cameramenu, "getdeviceinfomn", QStringLiteral("&Get device info!"));
    getcamcontrlmn = MakeAction(cameramenu, "getcamcontrlmn", QStringLiteral("Get ca&mera controls!"));
    cameramenu->addSeparator();
    CalibMN = MakeAction(cameramenu, "CalibMN", QStringLiteral("Cali&bration..."));
    livevideowindmn = MakeAction(cameramenu, "livevideowindmn", QStringLiteral("Preview &Live video"), true);
    cameramenu->addSeparator();
    CreateResponseMenu();

    programmenu = kameramenuhl->addMenu(QStringLiteral("P&rogram"));
    programmenu->setObjectName(QStringLiteral("programmenu"));
    // Checked and hidden: the library is used by default and this menu offers no way to switch it.
    UseLibV4lmn = MakeAction(programmenu, "UseLibV4lmn", QStringLiteral("Use  Libr&ary V4L"), true);
    UseLibV4lmn->setChecked(true);
    UseLibV4lmn->setVisible(false);
    autoconnectmn = MakeAction(programmenu, "autoconnectmn",
                               QStringLiteral("&Connect Camera automatically on Program start"), true);
    programmenu->addSeparator();
    refreshdevicesmn = MakeAction(programmenu, "refreshdevicesmn", QStringLiteral("&Refresh devices!"));
    MenuItem7 = MakeAction(programmenu, "MenuItem7", QStringLiteral("List all V4&L devices!"));
    allownoresmn = MakeAction(programmenu, "allownoresmn", QStringLiteral("Allow devices without resolution"), true);
    programmenu->addSeparator();
    savecurconfig = MakeAction(programmenu, "savecurconfig", QStringLiteral("Save current settings!"));
    // Shows the current configuration file's name as a disabled item, so it reads as information
    // rather than a command.
    cursetmn = MakeAction(programmenu, "cursetmn", QString::fromStdString(kp::currentConfigFile));
    cursetmn->setEnabled(false);
    cursetmn->setStatusTip(QStringLiteral(" current configuration file "));
    cursetmn->setToolTip(QStringLiteral(" current configuration file "));
    savesetasmn = MakeAction(programmenu, "savesetasmn", QStringLiteral("Sa&ve current settings as..."));
    saveConfigmn = MakeAction(programmenu, "saveConfigmn", QStringLiteral("&Save current settings as default!"));
    // Lets cursetmn's tooltip show in the menu.
    programmenu->setToolTipsVisible(true);
}

void Tkmokno::ConnectHandlers() {
    // What the user starts runs inside the window's error boundary: an error
    // it raises ends that handler and is shown in the error box; the program
    // goes on. No exception may leave a slot.
    const auto guarded = [this](void (Tkmokno::*handler)()) {
        return [this, handler] { platform::RunShowingErrors(this, [this, handler] { (this->*handler)(); }); };
    };
    // activated rather than currentIndexChanged: only a user's choice runs the handler, never a
    // selection made by code.
    connect(DevCB, QOverload<int>::of(&QComboBox::activated), this, guarded(&Tkmokno::DevCBUserSelect));
    connect(ResolCB, QOverload<int>::of(&QComboBox::activated), this, guarded(&Tkmokno::ResolCBSelect));

    topud->OnClick = [this](platform::UDBtnType) { topudClick(); };
    heightud->OnClick = [this](platform::UDBtnType) { heightudClick(); };
    leftud->OnClick = [this](platform::UDBtnType) { leftudClick(); };
    widthud->OnClick = [this](platform::UDBtnType) { widthudClick(); };
    connect(striptypecb, QOverload<int>::of(&QComboBox::activated), this, [this](int) { striptypecbChange(); });
    connect(AutoExposureBT, &QPushButton::clicked, this, guarded(&Tkmokno::AutoExposureBTClick));
    connect(responseNoneMN, &QAction::triggered, this, [this] {
        // The three fixed curves carry the state's current gamma along unchanged.
        ChooseResponse({kp::TransferCurve::None, kp::AppState().linearity.gamma});
    });
    connect(responseSrgbMN, &QAction::triggered, this, [this] {
        ChooseResponse({kp::TransferCurve::Srgb, kp::AppState().linearity.gamma});
    });
    connect(responseRec709MN, &QAction::triggered, this, [this] {
        ChooseResponse({kp::TransferCurve::Rec709, kp::AppState().linearity.gamma});
    });
    connect(responseGammaMN, &QAction::triggered, this, guarded(&Tkmokno::ResponseGammaClick));
    connect(measureLinearityMN, &QAction::triggered, this, guarded(&Tkmokno::MeasureLinearityClick));
    // The response menu's checks and linearity item are refreshed each time it opens.
    connect(responsemenu, &QMenu::aboutToShow, this, [this] {
        UpdateLinearityAction();
        ShowResponse();
    });
    connect(FlipStripCB, &QCheckBox::toggled, this, [this](bool) { FlipStripCBChange(); });
    nmminud->OnClick = [this](platform::UDBtnType) { nmminudClick(); };
    nmmaxud->OnClick = [this](platform::UDBtnType) { nmmaxudClick(); };
    levcutUD->OnClick = [this](platform::UDBtnType) { levcutUDClick(); };
    connect(AutoLevelSubCB, &QCheckBox::toggled, this, [this](bool) { AutoLevelSubCBChange(); });

    // The numeric image controls: arrow steps, Enter and double clicks.
    for (const auto& b : bindings_) {
        // Only numeric bindings have an edit and an up-down to wire.
        if (b->kind != ControlBinding::Numeric) continue;
        platform::TLabeledEdit* le = b->edit;
        // An arrow step applies the value as Enter (key 13) in the field would.
        b->ud->OnClick = [this, le](platform::UDBtnType) {
            platform::RunShowingErrors(this, [this, le] { NumericLEKeyPress(le, 13); });
        };
        le->OnDblClick = [this, le] { platform::RunShowingErrors(this, [this, le] { NumericLEDblClick(le); }); };
    }
    // Check boxes and menu controls react to the user only: reading sets them
    // without writing anything back.
    connect(AutoWhiteCB, &QCheckBox::clicked, this, guarded(&Tkmokno::AutoWhiteCBChange));
    connect(AutoGainCB, &QCheckBox::clicked, this, guarded(&Tkmokno::AutoGainCBChange));
    connect(AutoExpPriCB, &QCheckBox::clicked, this, guarded(&Tkmokno::AutoExpPriCBChange));
    connect(FlipHorixontalCB, &QCheckBox::clicked, this, guarded(&Tkmokno::FlipHorixontalCBChange));
    connect(EposureAutoCB, QOverload<int>::of(&QComboBox::activated), this, guarded(&Tkmokno::EposureAutoCBChange));
    connect(PlFeCB, QOverload<int>::of(&QComboBox::activated), this, guarded(&Tkmokno::PlFeCBChange));
    // The captions of the two lists get their double clicks through eventFilter.
    ExposureAutoLB->installEventFilter(this);
    PlFeLB->installEventFilter(this);

    // The numeric fields: a value typed there takes effect on Enter (always,
    // as a click would) and when the field is left (after a change), through
    // the handler of its up-down's arrows; the wavelength fields store their
    // bound as their Enter handlers do.
    const auto field = [this](QLineEdit* edit, platform::TUpDown* ud, QString caption) {
        caption.remove(QLatin1Char('&'));
        typedFields_.push_back({edit, ud, caption.trimmed()});
        edit->installEventFilter(this);
    };
    field(toped, topud, TopLB->text());
    field(bottomed, heightud, HeightLB->text());
    field(lefted, leftud, LeftLB->text());
    field(righted, widthud, WidthLB->text());
    field(nmminle, nmminud, nmminle->EditLabel->text());
    field(nmmaxle, nmmaxud, nmmaxle->EditLabel->text());
    field(levcutle, levcutUD, levcutle->EditLabel->text());
    // Image fields are registered after the strip and wavelength fields, so ApplyTypedFields
    // applies them in that order.
    for (const auto& b : bindings_)
        if (b->kind == ControlBinding::Numeric) field(b->edit, b->ud, b->edit->EditLabel->text());

    connect(connectmn, &QAction::triggered, this, guarded(&Tkmokno::connectmnClick));
    connect(getdeviceinfomn, &QAction::triggered, this, guarded(&Tkmokno::getdeviceinfomnClick));
    connect(getcamcontrlmn, &QAction::triggered, this, guarded(&Tkmokno::getcamcontrlmnClick));
    connect(CalibMN, &QAction::triggered, this, guarded(&Tkmokno::CalibMNClick));
    connect(livevideowindmn, &QAction::triggered, this, guarded(&Tkmokno::livevideowindmnClick));
    // toggled mirrors the check into kp::menuChecks whether the user or code changes it, unlike
    // triggered.
    connect(livevideowindmn, &QAction::toggled, this, [](bool on) { kp::menuChecks.livevideowindmn = on; });
    connect(refreshdevicesmn, &QAction::triggered, this, guarded(&Tkmokno::refreshdevicesmnClick));
    connect(MenuItem7, &QAction::triggered, this, guarded(&Tkmokno::MenuItem7Click));
    connect(savecurconfig, &QAction::triggered, this, guarded(&Tkmokno::savecurconfigClick));
    connect(savesetasmn, &QAction::triggered, this, guarded(&Tkmokno::savesetasmnClick));
    connect(saveConfigmn, &QAction::triggered, this, guarded(&Tkmokno::saveConfigmnClick));

    connect(Timer1, &QTimer::timeout, this, guarded(&Tkmokno::Timer1Timer));
    connect(replugTimer_, &QTimer::timeout, this, guarded(&Tkmokno::ReplugTimerTimer));
    // Started last, after every handler is connected.
    Timer1->start();
}

void Tkmokno::SetReadingOrder() {
    // Tab runs as the window reads: row by row, left to right.
    QWidget* const order[] = {
        DevCB,        ResolCB,          toped,        bottomed,    lefted,         righted,
        striptypecb,  FlipStripCB,      nmminle,      nmmaxle,     levcutle,       AutoLevelSubCB,
        BrightnessLE, FlipHorixontalCB, AutoGainCB,   AutoWhiteCB, ContrastLE,     GammaLE,
        GainLE,       WhiteTempLE,      SaturationLE, SharpnessLE, EposureAutoCB,  AutoExpPriCB,
        HueLE,        BackLightLE,      PlFeCB,       ExposureLE,  AutoExposureBT, devinfom,
    };
    // Each neighbouring pair is chained, so Tab goes from each widget to the next one in the
    // array.
    for (std::size_t i = 1; i < sizeof order / sizeof order[0]; ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void Tkmokno::FitWindowWidth(int width) {
    const int menuH = kameramenuhl ? kameramenuhl->sizeHint().height() : 0;
    const int statusH = StatusBar ? StatusBar->sizeHint().height() : 0;
    // The client keeps the full width and the client height less the status bar. The window is
    // sized for the client plus the menu bar, as far as FitSizeFor allows.
    client_->setMinimumSize(width, std::max(0, kClientHeight - statusH));
    setFixedSize(platform::FitSizeFor(this, QSize(width, kClientHeight + menuH), kp::hlokno));
    // A visible window is placed again from its current top-left corner after its size changes.
    if (isVisible()) platform::PlaceOnScreen(this, frameGeometry().topLeft(), this);
}

void Tkmokno::HandleMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    // Only camera commands are handled, and lParam is not read.
    if (msg != kp::MSG_CAMERA_COMMAND) return;
    (void)lParam;
    // Every command runs inside the error boundary, so a failing one shows the error box and the
    // message loop goes on.
    platform::RunShowingErrors(this, [this, wParam] {
        switch (wParam) {
            case kp::CameraCommand::StartUp:
                StartupSequence();
                break;
            case kp::CameraCommand::RebuildDeviceList:
                RebuildDeviceList(false);
                break;
            case kp::CameraCommand::UpdateStripTables:
                UpdateStripTables();
                break;
            case kp::CameraCommand::DisconnectIfConnected:
                // The same handler as ConnectOrDisconnect, run here only while MVid1 is set.
                if (MVid1) connectmnClick();
                break;
            case kp::CameraCommand::ConnectOrDisconnect:
                connectmnClick();
                break;
            case kp::CameraCommand::FreeCapture:
                FreeCaptureComponent();
                break;
            case kp::CameraCommand::LiveWindowClosed:
                // The live window has closed; unless it has been shown again
                // since (the item already reflects the close then).
                if (!kp::kamLivef || !kp::kamLivef->isVisible()) livevideowindmn->setChecked(false);
                break;
            case kp::CameraCommand::ToggleLiveWindow:
                // The check is flipped first, so livevideowindmnClick sees the new state as after
                // a menu click.
                livevideowindmn->setChecked(!livevideowindmn->isChecked());
                livevideowindmnClick();
                break;
            case kp::CameraCommand::ReadControls:
                ReadControls();
                break;
            case kp::CameraCommand::RestoreControls:
                // The stored controls are written back before the reconnect is announced.
                ApplyStoredControls();
                AnnounceReconnect();
                break;
            default:
                break;
        }
    });
}

namespace {

// Handles everything that is waiting, including what the handled messages post.
void ProcessMessages() {
    // Posted events first, including those just posted to this window, then everything else that
    // is pending.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

void Tkmokno::StartupSequence() {
    // The device list is rebuilt through a posted message that ProcessMessages runs before the
    // images are prepared. The lParam values 1 and 2 are not read by HandleMessage.
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::RebuildDeviceList, 1);
    ProcessMessages();
    // Filled only when the live window and its image both exist.
    if (kp::kamLivef && kp::kamLivef->MVidImg) kp::kamLivef->MVidImg->Fill(0x800000);
    if (kp::hlokno) {
        // Both main-window images are prepared the same way; a missing one is skipped.
        for (platform::TImage* img : {kp::hlokno->stripIMG, kp::hlokno->fallIMG}) {
            if (!img) continue;
            // An image without a bitmap gets one of its own size when first drawn on.
            if (img->PictureWidth() == 0 || img->PictureHeight() == 0) img->SetPictureSize(img->width(), img->height());
            img->Fill(0x030303);
        }
    }
    // The strip tables are updated last, after the images have their bitmaps.
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::UpdateStripTables, 2);
    ProcessMessages();
}

void Tkmokno::SetCaptionText(const QString& text) {
    VideoInfoL->setText(text);
    const QRect room = VideoInfoL->contentsRect();
    // The fit is measured only when the text length or the room's width changes; a new text of the
    // same length keeps the last result.
    if (text.size() != captionFitLength_ || room.width() != captionFitWidth_) {
        // Wrapped text is measured in a box 10000 pixels high; it counts as cut when it needs more
        // width or height than the label shows.
        const QRect needed = VideoInfoL->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000),
                                                                    Qt::AlignLeft | Qt::TextWordWrap, text);
        captionCut_ = needed.width() > room.width() || needed.height() > room.height();
        captionFitLength_ = static_cast<int>(text.size());
        captionFitWidth_ = room.width();
    }
    // The tooltip holds the whole text only while it is cut, and is written only when it changes.
    const QString tip = captionCut_ ? text : QString();
    if (VideoInfoL->toolTip() != tip) VideoInfoL->setToolTip(tip);
}

const Tkmokno::TypedField* Tkmokno::TypedFieldOf(const QObject* edit) const {
    // Linear search over the registered fields. It gives null for any other object, so eventFilter
    // passes those events on.
    for (const TypedField& f : typedFields_)
        if (f.edit == edit) return &f;
    return nullptr;
}

void Tkmokno::ApplyTypedField(const TypedField& f, bool onEnter) {
    platform::TUpDown* ud = f.ud;
    const QString typed = f.edit->text().trimmed();
    // A whole number outside the range comes back clamped, which the check below relies on: typed
    // "6000" for a range of 2..5000 gives 5000.
    const std::optional<int> value = platform::ParseUpDownText(typed, ud->Min(), ud->Max());
    if (!value) {
        // What is shown is what is in use.
        ud->SetPosition(ud->StoredPosition());
        SetStatusText(QStringLiteral(" %1: \"%2\" is not a whole number; %3 is kept")
                          .arg(f.name, typed)
                          .arg(ud->StoredPosition()));
        return;
    }
    // Leaving a field whose value did not change only rewrites its text; Enter always applies, as
    // a click would.
    if (*value == ud->StoredPosition() && !onEnter) {
        ud->SetPosition(*value);  // "0400" or "1,000" shown in its plain form
        return;
    }
    // The wavelength bounds go through their Enter handlers, which store kp::nmMin and kp::nmMax;
    // every other field applies through its up-down.
    const bool wavelength = ud == nmminud || ud == nmmaxud;
    if (ud == nmminud)
        nmminleKeyPress(13);
    else if (ud == nmmaxud)
        nmmaxleKeyPress(13);
    else
        ud->ApplyTypedValue(true);
    // Parsed again without limits to tell a clamped value from an exact one. Example: "6000" for
    // Minimum gives " Minimum: 6000 is outside 2..5000; 5000 is used" when the stored position is
    // 5000.
    const std::optional<int> typedNumber = platform::ParseUpDownText(typed, INT_MIN, INT_MAX);
    // A camera that refuses the value has put its own back, with its own message.
    if (typedNumber && *typedNumber != *value && ud->StoredPosition() == *value)
        SetStatusText(QStringLiteral(" %1: %2 is outside %3..%4; %5 is used")
                          .arg(f.name, typed)
                          .arg(ud->Min())
                          .arg(ud->Max())
                          .arg(*value));
    else if (wavelength && kp::nmMin >= kp::nmMax)
        SetStatusText(QStringLiteral(" Minimum %1 nm is not below Maximum %2 nm").arg(kp::nmMin).arg(kp::nmMax));
}

void Tkmokno::ApplyTypedFields() {
    // Disabled fields are skipped. Each enabled one applies as on leaving it, so an unchanged
    // value only has its text rewritten.
    for (const TypedField& f : typedFields_)
        if (f.edit->isEnabled()) ApplyTypedField(f, false);
}

void Tkmokno::ShowError(const QString& text) { platform::ShowError(this, text); }

QString Tkmokno::StatusText() const { return StatusBar->currentMessage(); }

void Tkmokno::SetStatusText(const QString& text) {
    StatusBar->showMessage(text);
    // Repainted at once so the message shows before the event loop next runs.
    StatusBar->repaint();
}

void Tkmokno::FormShow() {
    // A kp::stripType outside the list leaves the selection as it is.
    if (kp::stripType >= 0 && kp::stripType < striptypecb->count()) striptypecb->setCurrentIndex(kp::stripType);
    if (kp::hlokno) platform::PlaceCentredOn(this, kp::hlokno);
}

void Tkmokno::FormClose() {
    DevInfoGB->hide();
    FitWindowWidth(kNormalWidth);
}

void Tkmokno::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Spontaneous show events come from the window system; only a show by the program runs
    // FormShow.
    if (!e->spontaneous()) FormShow();
}

void Tkmokno::closeEvent(QCloseEvent* e) {
    FormClose();
    // The close is ignored and the window only hidden, so it stays in existence for the next show.
    e->ignore();
    hide();
}

bool Tkmokno::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::FocusOut) {
        if (const TypedField* f = TypedFieldOf(watched)) {
            if (e->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(e)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    platform::RunShowingErrors(this, [this, f] { ApplyTypedField(*f, true); });
                    // Enter is consumed, so the field itself never sees the Return key.
                    return true;
                }
            } else if (static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) {
                // A context menu of the edit takes the focus while the user is still typing.
                platform::RunShowingErrors(this, [this, f] { ApplyTypedField(*f, false); });
            }
        }
    }
    if (e->type() == QEvent::MouseButtonDblClick && (watched == ExposureAutoLB || watched == PlFeLB)) {
        platform::RunShowingErrors(this, [this, watched] {
            if (watched == ExposureAutoLB)
                ExposureAutoLBDblClick();
            else
                PlFeLBDblClick();
        });
        // Double clicks on the two list captions are consumed after their handlers run.
        return true;
    }
    // Every other event goes on as usual.
    return QMainWindow::eventFilter(watched, e);
}
