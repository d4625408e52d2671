// The application object: an error raised inside a handler ends that handler
// and is shown in the program's error box (platform::ShowError); the program
// goes on.
//
// Threading: GUI thread only.
#pragma once

#include <QApplication>

namespace platform {

class TApplication : public QApplication {
    Q_OBJECT
  public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace platform
