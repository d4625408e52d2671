#include "sysinfo/aboutbox.h"

#include <QMessageBox>
#include <QString>

#include "sysinfo/buildinfo.h"

namespace sysinfo {

void ShowAboutBox(QWidget* parent) {
    const std::string text = AboutText(GatherAboutFacts());
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ORVEX"), QString::fromStdString(text), QMessageBox::Ok,
                    parent);
    box.setObjectName(QStringLiteral("aboutBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace sysinfo
