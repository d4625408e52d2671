// The application object: an error raised inside a handler ends that handler
// and is shown in the application's error dialog; the program goes on.
//
// Threading: GUI thread only.
#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace platform {

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The application's error dialog: an error icon, caption "ORVEX Error", the
// error's text and an OK button.
void ShowApplicationError(const QString& text);

// While set, ShowApplicationError passes the text to the hook instead of
// showing the dialog (tests). Pass nullptr to remove.
void SetApplicationErrorHook(std::function<void(const QString&)> hook);

}  // namespace platform
