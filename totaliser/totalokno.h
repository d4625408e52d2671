// The totaliser window: the summed red, green and blue bytes of the latest
// frame and their total with SI prefixes, and the noise floors while noise
// subtraction is on.
//
// It receives MSG_TOTALISER_UPDATE through kp::ttotaloknoHandle:
//   wParam 1   update the labels from kp::totalRed/Green/Blue/All and, with
//              kp::detectNoise, kp::noiseRed/Green/Blue;
//   wParam 20  set the height for kp::detectNoise (260 shows the noise
//              labels, 161 hides them below the visible area);
//   other      ignored.
// The first showing sets kp::totaliserActive for the rest of the run; closing
// only hides the window and updates keep reaching the hidden labels.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>

#include "app/appstate.h"
#include "platform/messages.h"

class QLabel;

class Tttotalokno : public QWidget, public platform::MessageReceiver {
    Q_OBJECT
  public:
    explicit Tttotalokno(QWidget* parent = nullptr);
    ~Tttotalokno() override;

    QLabel* totredl = nullptr;
    QLabel* totgreenl = nullptr;
    QLabel* totbluel = nullptr;
    QLabel* totall = nullptr;
    QLabel* noiseredl = nullptr;
    QLabel* noisegreenl = nullptr;
    QLabel* noisebluel = nullptr;

    void HandleMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) override;

    void FormCreate();
    void FormShow();

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    QLabel* MakeLabel(const char* name, int left, int top, int width, kp::TColor colour, bool defaultColour,
                      const char* hint, const char* caption);
    void SetLabel(QLabel* label, const std::string& text);
    void SetHeightForNoise();
};
