#include "platform/application.h"

#include <exception>

#include "platform/dialogs.h"

namespace platform {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // Handlers run inside the delivery of an event (a click, a timer, a
    // posted message); an exception must not leave the event loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowError(nullptr, QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(nullptr, QStringLiteral("Unknown error"));
    }
    return false;
}

}  // namespace platform
