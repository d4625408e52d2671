#include "sysinfo/aboutbox.h"

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include "app/appstate.h"
#include "platform/screenfit.h"
#include "sysinfo/buildinfo.h"

namespace sysinfo {

void ShowAboutBox(QWidget* parent) {
    const std::string text = AboutText(GatherAboutFacts(kp::AppState()));
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ORVEX"), QString::fromStdString(text), QMessageBox::Ok,
                    parent);
    box.setObjectName(QStringLiteral("aboutBox"));
    box.setTextFormat(Qt::PlainText);
    // The box knows its size (and frame) only once shown: it is kept on the
    // main window's screen right after it appears.
    if (parent) QTimer::singleShot(0, &box, [&box, parent] { platform::PlaceCentredOn(&box, parent); });
    box.exec();
}

}  // namespace sysinfo
