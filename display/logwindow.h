// The Log window: the spectra kept in the measurement log (name, time, mode,
// source), each with a check box that draws it over the graph, and the
// commands to rename, delete and export the selected ones (one combined CSV
// or a folder of single CSV files) and to set how many the log keeps.
// The log and the overlays belong to the main window; this window shows
// them and calls it.
//
// GUI thread only.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <vector>

class QFileDialog;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class Thlokno;

class TLogWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit TLogWindow(Thlokno& main);

    QTreeWidget* logtree = nullptr;  // Name (editable; checked: overlay), Time (UTC), Mode, Source
    QPushButton* renameBT = nullptr;
    QPushButton* deleteBT = nullptr;
    QPushButton* exportcsvBT = nullptr;    // "Export CSV ..." (one file, a column per spectrum)
    QPushButton* exportfilesBT = nullptr;  // "Export Files ..." (a folder of single CSV files)
    QSpinBox* maximumSE = nullptr;         // the most entries kept
    QLabel* statuslab = nullptr;
    QFileDialog* exportcsvdg = nullptr;
    QFileDialog* exportfilesdg = nullptr;

    // The list again from the log (selection and checks kept by id).
    void Refresh();
    std::vector<std::uint64_t> SelectedIds() const;
    void Select(const std::vector<std::uint64_t>& ids);
    // Draws the entry over the graph or takes it off.
    void SetOverlay(std::uint64_t id, bool shown);
    bool Rename(std::uint64_t id, const QString& name);
    void DeleteSelected();
    // The selected entries (all when none is selected) to path or folder;
    // the outcome is shown in the window's status line and returned.
    bool ExportCombined(const QString& path);
    bool ExportFiles(const QString& folder);
    void SetMaximum(int maximum);
    QString Status() const;

  private:
    void ShowStatus(const QString& text);
    QTreeWidgetItem* ItemOf(std::uint64_t id) const;
    Thlokno& main_;
    bool filling_ = false;
};
