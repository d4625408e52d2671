/*
 * A tool window that lists the spectral lines of the current mean wave in a read-only four-column
 * table. Refresh searches the lines into a scratch buffer and turns them into rows. It reuses or
 * creates a table item for each cell and marks saturated lines. rows_ keeps the last result, so
 * Copy and a row click use exactly what the table shows. A one-second timer, started on show and
 * stopped on hide, calls Refresh while Live is checked. A click on a row passes that row's centre
 * column to onLineChosen when one is set.
 */
#include "display/lineswindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/appstate.h"

namespace kp = konstatyapremenne;

TLinesWindow::TLinesWindow(QWidget* parent) : QMainWindow(parent, Qt::Window) {
    setObjectName(QStringLiteral("linesokno"));
    setWindowTitle(QStringLiteral("Lines"));
    auto* client = new QWidget(this);
    auto* box = new QVBoxLayout(client);
    linesgrid = new QTableWidget(0, 4, client);
    linesgrid->setObjectName(QStringLiteral("linesgrid"));
    linesgrid->setHorizontalHeaderLabels(
        {QStringLiteral("column"), QStringLiteral("nm"), QStringLiteral("FWHM nm"), QStringLiteral("height")});
    linesgrid->verticalHeader()->setVisible(false);
    linesgrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    linesgrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    linesgrid->setSelectionMode(QAbstractItemView::SingleSelection);
    box->addWidget(linesgrid);
    auto* buttons = new QHBoxLayout();
    refreshBT = new QPushButton(QStringLiteral("Refresh"), client);
    refreshBT->setObjectName(QStringLiteral("refreshBT"));
    copyBT = new QPushButton(QStringLiteral("Copy"), client);
    copyBT->setObjectName(QStringLiteral("copyBT"));
    copyBT->setToolTip(QStringLiteral("Copy the table to the clipboard as tab-separated text"));
    liveCB = new QCheckBox(QStringLiteral("Live"), client);
    liveCB->setObjectName(QStringLiteral("liveCB"));
    liveCB->setChecked(true);
    buttons->addWidget(liveCB);
    buttons->addStretch(1);
    buttons->addWidget(refreshBT);
    buttons->addWidget(copyBT);
    box->addLayout(buttons);
    setCentralWidget(client);
    resize(380, 420);

    liveTimer = new QTimer(this);
    liveTimer->setInterval(1000);
    // The timer runs whether or not Live is checked. The check box is read on each tick, so
    // toggling Live takes effect within a second without restarting the timer.
    connect(liveTimer, &QTimer::timeout, this, [this] {
        if (liveCB->isChecked()) Refresh();
    });
    connect(refreshBT, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(copyBT, &QPushButton::clicked, this, [this] { CopyToClipboard(); });
    // After each Refresh, rows_ has as many entries as the table has rows. The check still keeps
    // the index inside rows_, and with no onLineChosen set a click does nothing.
    connect(linesgrid, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row >= 0 && row < static_cast<int>(rows_.size()) && onLineChosen)
            onLineChosen(rows_[static_cast<std::size_t>(row)].centre);
    });
}

void TLinesWindow::Refresh() {
    // scratch_ is a member, kept between calls and handed to the search as its working storage.
    calibration::FindMeanLines(kp::AppState(), kp::stripWidth, scratch_);
    rows_ = calibration::LineRows(kp::AppState(), scratch_.lines);
    // The current row is read before setRowCount drops rows past the new count. If row 5 was
    // chosen and only 3 lines are found, the check at the end skips restoring it.
    const int current = linesgrid->currentRow();
    linesgrid->setRowCount(static_cast<int>(rows_.size()));
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const std::vector<std::string> cells = calibration::LineRowCells(rows_[static_cast<std::size_t>(r)]);
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            // Existing items are reused and only their text is replaced, so a refresh every second
            // does not rebuild the table. New items are right-aligned once, when made.
            auto* item = linesgrid->item(r, c);
            if (item == nullptr) {
                item = new QTableWidgetItem();
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                linesgrid->setItem(r, c, item);
            }
            item->setText(QString::fromStdString(cells[static_cast<std::size_t>(c)]));
        }
        // A line whose core is clipped: its column cell says so.
        if (QTableWidgetItem* item = linesgrid->item(r, 0)) {
            const bool saturated = rows_[static_cast<std::size_t>(r)].saturated;
            // An empty QVariant clears the background and the tooltip is emptied too. A line that
            // stops being saturated loses its mark on the next refresh.
            item->setData(Qt::BackgroundRole, saturated ? QVariant(QColor(255, 214, 153)) : QVariant());
            item->setToolTip(saturated ? QStringLiteral("Saturated: the line's core is clipped, so its centre is "
                                                        "the midpoint of its half-height crossings")
                                       : QString());
        }
    }
    // The row the user chose stays chosen while the lines stay the same.
    if (current >= 0 && current < linesgrid->rowCount()) linesgrid->setCurrentCell(current, 0);
}

void TLinesWindow::CopyToClipboard() {
    QApplication::clipboard()->setText(QString::fromStdString(calibration::LinesText(rows_)));
}

void TLinesWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    Refresh();
    // Refresh runs before the timer starts, so the table is filled as the window appears rather
    // than a second later.
    liveTimer->start();
}

void TLinesWindow::hideEvent(QHideEvent* e) {
    // With the timer stopped, no line search runs while the window is hidden.
    liveTimer->stop();
    QMainWindow::hideEvent(e);
}
