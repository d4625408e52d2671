#include "display/measurementmenu.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QStatusBar>
#include <QWidgetAction>
#include <algorithm>

#include "core/konstatyapremenne.h"
#include "measurement/exposure.h"

MeasurementMenu::MeasurementMenu(QObject* parent, QMenu* menu, QStatusBar* statusBar)
    : QObject(parent), statusBar_(statusBar) {
    saturated_.assign(static_cast<std::size_t>(kp::MaxStripWidth) + 1, 0);
    menu->addSeparator();
    storedarkmn = menu->addAction(QStringLiteral("Store &Dark"));
    storedarkmn->setObjectName(QStringLiteral("storedarkmn"));
    storereferencemn = menu->addAction(QStringLiteral("Store R&eference"));
    storereferencemn->setObjectName(QStringLiteral("storereferencemn"));

    auto* framesRow = new QWidget(menu);
    auto* layout = new QHBoxLayout(framesRow);
    layout->setContentsMargins(24, 2, 8, 2);
    auto* label = new QLabel(QStringLiteral("Frames to average:"), framesRow);
    storeFramesSB = new QSpinBox(framesRow);
    storeFramesSB->setObjectName(QStringLiteral("storeFramesSB"));
    storeFramesSB->setRange(1, measurement::MaxStoreFrames);
    storeFramesSB->setValue(measurement::current.storeFrames);
    storeFramesSB->setToolTip(QStringLiteral(" Frames that Store Dark and Store Reference average "));
    label->setBuddy(storeFramesSB);
    layout->addWidget(label);
    layout->addWidget(storeFramesSB);
    auto* framesAction = new QWidgetAction(menu);
    framesAction->setObjectName(QStringLiteral("storeframesmn"));
    framesAction->setDefaultWidget(framesRow);
    menu->addAction(framesAction);

    cleardarkmn = menu->addAction(QStringLiteral("Clear Dark"));
    cleardarkmn->setObjectName(QStringLiteral("cleardarkmn"));
    clearreferencemn = menu->addAction(QStringLiteral("Clear Reference"));
    clearreferencemn->setObjectName(QStringLiteral("clearreferencemn"));

    saturationLB = new QLabel(statusBar);
    saturationLB->setObjectName(QStringLiteral("saturationLB"));
    statusBar->addPermanentWidget(saturationLB);
    saturationLB->hide();

    connect(storedarkmn, &QAction::triggered, this, [this] { StoreDark(); });
    connect(storereferencemn, &QAction::triggered, this, [this] { StoreReference(); });
    connect(cleardarkmn, &QAction::triggered, this, [this] { ClearDark(); });
    connect(clearreferencemn, &QAction::triggered, this, [this] { ClearReference(); });
    connect(storeFramesSB, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [](int n) { measurement::current.storeFrames = n; });
    // A loaded configuration may have changed what the menu shows.
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateItems(); });
    UpdateItems();
}

void MeasurementMenu::UpdateItems() {
    storeFramesSB->setValue(measurement::current.storeFrames);
    cleardarkmn->setEnabled(measurement::current.dark.present);
    clearreferencemn->setEnabled(measurement::current.reference.present);
}

void MeasurementMenu::StoreDark() { Start(Target::Dark); }
void MeasurementMenu::StoreReference() { Start(Target::Reference); }

void MeasurementMenu::Start(Target target) {
    target_ = target;
    averager_.Reset(kp::stripWidth, std::clamp(measurement::current.storeFrames, 1, measurement::MaxStoreFrames));
    geometry_ = measurement::StripGeometry{};  // taken from the first frame
    statusBar_->showMessage(QStringLiteral(" Storing %1: waiting for frames ...").arg(QLatin1String(Name(target))));
}

void MeasurementMenu::ClearDark() {
    measurement::current.dark = measurement::StoredSpectrum{};
    UpdateItems();
    statusBar_->showMessage(QStringLiteral(" Dark cleared"));
}

void MeasurementMenu::ClearReference() {
    measurement::current.reference = measurement::StoredSpectrum{};
    UpdateItems();
    statusBar_->showMessage(QStringLiteral(" Reference cleared"));
}

void MeasurementMenu::Frame(int FW, int FH) {
    const int W = std::min({kp::stripWidth, kp::MaxStripWidth + 1, static_cast<int>(kp::spectrum.size())});
    const int saturated = measurement::CountSaturated(kp::stripPixels, W, kp::stripHeight, saturated_.data());
    if (saturated != shownSaturated_) {
        shownSaturated_ = saturated;
        saturationLB->setText(saturated == 1
                                  ? QStringLiteral(" 1 strip column at 255: lower the exposure ")
                                  : QStringLiteral(" %1 strip columns at 255: lower the exposure ").arg(saturated));
        saturationLB->setVisible(saturated > 0);
    }
    if (target_ == Target::None) return;
    const measurement::StripGeometry now = measurement::CurrentGeometry(FW, FH);
    if (averager_.Collected() == 0) {
        geometry_ = now;
        averager_.Reset(W, averager_.Wanted());
    } else if (now != geometry_) {
        statusBar_->showMessage(QStringLiteral(" Store %1 stopped: the strip or the frame size changed. Nothing "
                                               "was stored.")
                                    .arg(QLatin1String(Name(target_))));
        target_ = Target::None;
        return;
    }
    averager_.Add(kp::spectrum.data(), saturated_.data(), W);
    if (!averager_.Done()) {
        statusBar_->showMessage(QStringLiteral(" Storing %1: %2 of %3 frames")
                                    .arg(QLatin1String(Name(target_)))
                                    .arg(averager_.Collected())
                                    .arg(averager_.Wanted()));
        return;
    }
    measurement::StoredSpectrum result = averager_.Result(geometry_, kp::exposure);
    const int clipped = static_cast<int>(std::count(result.saturated.begin(), result.saturated.end(), 1));
    QString text = QStringLiteral(" %1 stored: %2 frames")
                       .arg(QLatin1String(target_ == Target::Dark ? "Dark" : "Reference"))
                       .arg(result.frames);
    if (result.exposure >= kp::NotSetThreshold)
        text += QStringLiteral(", exposure ") + QString::fromStdString(measurement::ExposureText(result.exposure));
    if (clipped > 0) text += QStringLiteral(", %1 columns saturated").arg(clipped);
    if (target_ == Target::Dark)
        measurement::current.dark = std::move(result);
    else
        measurement::current.reference = std::move(result);
    target_ = Target::None;
    UpdateItems();
    statusBar_->showMessage(text);
}
