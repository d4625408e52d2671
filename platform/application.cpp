#include "platform/application.h"

#include "platform/dialogs.h"

#include <exception>

namespace platform {
namespace {
std::function<void(const QString&)>& ErrorHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}
}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // Handlers run inside the delivery of an event (a click, a timer, a
    // posted message); an exception must not leave the event loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowApplicationError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowApplicationError(QStringLiteral("Unknown error"));
    }
    return false;
}

void ShowApplicationError(const QString& text) {
    if (ErrorHook()) {
        ErrorHook()(text);
        return;
    }
    ShowMessageBox(nullptr, QMessageBox::Critical, QStringLiteral("ORVEX Error"), text);
}

void SetApplicationErrorHook(std::function<void(const QString&)> hook) { ErrorHook() = std::move(hook); }

}  // namespace platform
