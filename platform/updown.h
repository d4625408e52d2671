// Edits bound to up-down controls, and edits with a caption label.
//
// An up-down keeps an integer position within Min..Max and shows it in its
// bound edit. The user may type anything into the edit; the position is read
// back from the edit only when the program asks for it (Position()) or when an
// arrow is clicked, so that typing 300 and clicking the up arrow gives 301.
//
// Threading: GUI thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QToolButton;

namespace platform {

// The value an up-down takes from its edit's text: trimmed, thousands
// separators (',') removed, a decimal integer (optional sign) clamped to
// min..max. Empty when the text is not a decimal integer; then the position
// stays as it was. Digits too many for 64 bits still clamp to the range.
std::optional<int> ParseUpDownText(const QString& text, int min, int max);

enum class UDBtnType { btNext, btPrev };  // up/right arrow, down/left arrow

class TUpDown : public QWidget {
    Q_OBJECT
  public:
    explicit TUpDown(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Vertical);

    // Binds the edit: it shows the position from now on and is read back as
    // described above. With the same parent, the up-down moves beside it.
    void SetAssociate(QLineEdit* edit);
    QLineEdit* Associate() const { return associate_; }

    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetMin(int v) { min_ = v; }
    void SetMax(int v) { max_ = v; }
    void SetRange(int min, int max) {
        min_ = min;
        max_ = max;
    }
    int Increment() const { return increment_; }
    void SetIncrement(int v) { increment_ = v; }
    Qt::Orientation Orientation() const { return orientation_; }

    // Reads the bound edit first (see ParseUpDownText); a valid text becomes
    // the position and is written back in its plain form.
    int Position();
    // The position without reading the edit.
    int StoredPosition() const { return position_; }
    // Set by the program: not clamped; the edit shows it.
    void SetPosition(int v);

    // One step as the arrows do it: read the edit, move by Increment within
    // Min..Max, show it, then run the click handler and emit Click.
    void Step(UDBtnType button);

    // The click handler, run after each step of an arrow (the toolkit's OnClick).
    std::function<void(UDBtnType)> OnClick;

    // A value typed into the bound edit takes effect through the arrows' path
    // (position clamped to Min..Max, shown, click handler, Click): when set,
    // on Enter in the edit (always, as a click would) and when the edit loses
    // the focus (only when the typed value differs from the position). A text
    // that is not a number is replaced by the position; nothing runs then.
    void SetApplyTypedValue(bool on) { applyTyped_ = on; }
    // Applies the edit's text as described; returns whether the handler ran.
    bool ApplyTypedValue(bool evenIfUnchanged);

    // Also shows the hint in the status bar (tooltip and status tip).
    void SetHint(const QString& hint);

  signals:
    void Click(platform::UDBtnType button);

  protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

  private:
    void ShowPosition();
    void PlaceButtons();
    void PlaceBesideAssociate();

    Qt::Orientation orientation_;
    QToolButton* next_ = nullptr;
    QToolButton* prev_ = nullptr;
    QLineEdit* associate_ = nullptr;
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    int increment_ = 1;
    bool applyTyped_ = false;
};

// An edit with its caption label above it (the label follows the edit when it
// moves, shows and hides with it). The label's mnemonic focuses the edit.
class TLabeledEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TLabeledEdit(QWidget* parent = nullptr);
    QLabel* EditLabel = nullptr;
    void SetCaption(const QString& caption);  // the label text, "&" marking the mnemonic
    void SetHint(const QString& hint);

    // Called on a double click in the edit (the camera controls reset to their default).
    std::function<void()> OnDblClick;

  protected:
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    void PlaceLabel();
};

}  // namespace platform
