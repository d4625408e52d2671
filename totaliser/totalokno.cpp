/*
 * Builds the totaliser window: a fixed-width dialog with seven right-aligned fixed-pitch labels,
 * which registers itself in kp::ttotalokno and gets a message handle in FormCreate, released again
 * by the destructor. Label geometry is stored per label as two dynamic properties, its right edge
 * and its design width, which SetLabel uses so that each new text stays anchored at the right.
 * HandleMessage is the data path: wParam 1 takes texts from totaliser::UpdateTexts on
 * kp::AppState() and writes them through SetLabel, and wParam 20 resizes for kp::detectNoise. An
 * application-initiated show sets kp::totaliserActive and the height.
 */
#include "totaliser/totalokno.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPalette>
#include <QShowEvent>
#include <algorithm>

#include "app/appstate.h"
#include "platform/canvas.h"
#include "totaliser/totals.h"

namespace {

constexpr int kWidth = 141;
// Initial screen position of the window, applied in the constructor.
constexpr int kDesignLeft = 1326;
constexpr int kDesignTop = 361;
constexpr int kFontPixels = 17;

// Property names that MakeLabel sets and SetLabel reads; SetLabel relies on both being present.
const char* const kRightEdge = "orvexRightEdge";
const char* const kDesignWidth = "orvexDesignWidth";

// The loop tests the current font before each replacement, so the first fixed-pitch candidate
// wins. If none of them is fixed pitch, the last family is returned unchecked.
QFont FixedFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(kFontPixels);
    // Some platforms (the offscreen one among them) name a proportional font
    // here; digits must line up, so look for a fixed-pitch family instead.
    for (const char* family :
         {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Nimbus Mono PS", "Monospace"}) {
        if (QFontInfo(f).fixedPitch()) break;
        f = QFont(QString::fromLatin1(family));
        // The TypeWriter hint lets font matching pick a monospace substitute when the named family
        // is missing.
        f.setStyleHint(QFont::TypeWriter);
        // A new QFont drops the earlier pixel size, so it is set again.
        f.setPixelSize(kFontPixels);
    }
    return f;
}

}  // namespace

Tttotalokno::Tttotalokno(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ttotalokno"));
    // A small fixed dialog with only the close icon; closing hides it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Totaliser"));
    // The window starts at the taller height; FormShow sets the real height when the window is
    // first shown.
    setFixedSize(kWidth, totaliser::HeightWithNoise);
    move(kDesignLeft, kDesignTop);

    const char* totalHint = " Totalised value for all pixels ";
    const char* noiseHint = " detected noise floor ";
    totredl = MakeLabel("totredl", 30, 32, 80, platform::RGBToColor(128, 0, 0), false, totalHint, "0123456789");
    totgreenl = MakeLabel("totgreenl", 30, 60, 80, platform::RGBToColor(0, 128, 0), false, totalHint, "0123456789");
    totbluel = MakeLabel("totbluel", 30, 88, 80, platform::RGBToColor(0, 0, 128), false, totalHint, "0123456789");
    // With defaultColour true, the colour argument is ignored and the palette keeps its normal
    // text colour; a null hint leaves the label without a tooltip.
    totall = MakeLabel("totall", 30, 120, 80, 0, true, nullptr, "0123456789");
    // The noise labels sit between y 168 and 216, so the 161-pixel height leaves them out of view.
    noiseredl = MakeLabel("noiseredl", 68, 168, 44, platform::RGBToColor(255, 0, 0), false, noiseHint, "000.00");
    noisegreenl = MakeLabel("noisegreenl", 68, 192, 44, platform::RGBToColor(0, 255, 0), false, noiseHint, "000.00");
    noisebluel = MakeLabel("noisebluel", 68, 216, 44, platform::RGBToColor(0, 0, 255), false, noiseHint, "000.00");

    kp::ttotalokno = this;
    FormCreate();
}

Tttotalokno::~Tttotalokno() {
    // Once released, the old handle is no longer alive, and later posts to it reach no window.
    platform::ReleaseHandle(kp::ttotaloknoHandle);
    kp::ttotaloknoHandle = 0;
    // The pointer is cleared only when it still names this window.
    if (kp::ttotalokno == this) kp::ttotalokno = nullptr;
}

void Tttotalokno::FormCreate() { kp::ttotaloknoHandle = platform::AllocateHandle(this); }

QLabel* Tttotalokno::MakeLabel(const char* name, int left, int top, int width, kp::TColor colour, bool defaultColour,
                               const char* hint, const char* caption) {
    auto* l = new QLabel(this);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(FixedFont());
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!defaultColour) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgb(platform::ColorToRgb32(colour)));
        l->setPalette(pal);
    }
    if (hint) l->setToolTip(QString::fromLatin1(hint));
    // Example: noiseredl stores 68+44=112 as its right edge and 44 as its minimum width.
    l->setProperty(kRightEdge, left + width);
    l->setProperty(kDesignWidth, width);
    l->move(left, top);
    SetLabel(l, caption);
    return l;
}

// Right-aligned within the design width; a text wider than that grows to the
// left so that its digits are never cut off.
void Tttotalokno::SetLabel(QLabel* label, const std::string& text) {
    const QString t = QString::fromStdString(text);
    // The width check keeps the early return from skipping the first layout of a label.
    if (label->text() == t && label->width() > 0) return;
    label->setText(t);
    const int right = label->property(kRightEdge).toInt();
    // The label width is the larger of the design width and the text's size hint, so with a 44
    // design width and a 50-pixel text it is placed at x 112-50=62.
    const int w = std::max(label->property(kDesignWidth).toInt(), label->sizeHint().width());
    label->setGeometry(right - w, label->y(), w, label->sizeHint().height());
}

void Tttotalokno::SetHeightForNoise() { setFixedSize(kWidth, totaliser::WindowHeight(kp::detectNoise)); }

void Tttotalokno::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, such as restoring a minimised window,
    // so only show() calls reach FormShow.
    if (!e->spontaneous()) FormShow();
}

void Tttotalokno::FormShow() {
    // Nothing here resets the flag, so hiding or closing keeps it set.
    kp::totaliserActive = true;
    SetHeightForNoise();
}

void Tttotalokno::HandleMessage(unsigned msg, std::intptr_t wParam, std::intptr_t) {
    if (msg != kp::MSG_TOTALISER_UPDATE) return;
    if (wParam == 1) {
        // lParam is ignored; all values come from the global application state.
        const totaliser::TotaliserTexts t = totaliser::UpdateTexts(kp::AppState());
        SetLabel(totredl, t.totredl);
        SetLabel(totgreenl, t.totgreenl);
        SetLabel(totbluel, t.totbluel);
        SetLabel(totall, t.totall);
        // While detection is off the noise labels keep whatever text they last had.
        if (t.noiseUpdated) {
            SetLabel(noiseredl, t.noiseredl);
            SetLabel(noisegreenl, t.noisegreenl);
            SetLabel(noisebluel, t.noisebluel);
        }
    } else if (wParam == 20) {
        SetHeightForNoise();
    }
}
