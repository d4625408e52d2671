// The About box of the main window's "&About" item.
#pragma once

class QWidget;

namespace sysinfo {

// Reads the machine facts and shows the About text in a modal message box
// captioned "ORVEX" with one OK button and no icon; returns when it is closed.
void ShowAboutBox(QWidget* parent);

}  // namespace sysinfo
