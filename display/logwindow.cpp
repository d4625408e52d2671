/*
 * A tool window that lists the main window's measurement log and lets the user overlay, rename,
 * delete, export and cap its entries. Each tree row carries its entry id under kIdRole. Selection,
 * checks and lookups all go by that id, so Refresh can throw the tree away, rebuild it from the
 * log and restore the selection. The log and the overlay id list live in the main window and are
 * reached through main_. Changes go back through SetOverlayIds and, for renames, deletions and a
 * new maximum, StoreLog. filling_ is set while this code itself changes items or the spin box, so
 * the change signals that causes are ignored.
 */
#include "display/logwindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "display/hlavneOkno.h"
#include "mlog/mlog.h"
#include "platform/dialogs.h"
#include "spectrumio/facts.h"
#include "storage/spectrumfile.h"
#include "sysinfo/buildinfo.h"

namespace {

// Ids sit under a role of their own above Qt::UserRole, apart from the text and check state that
// column 0 also holds.
constexpr int kIdRole = Qt::UserRole + 1;

// An item that has no id under the role reads as 0.
std::uint64_t IdOf(const QTreeWidgetItem* item) { return item->data(0, kIdRole).toULongLong(); }

}  // namespace

TLogWindow::TLogWindow(Thlokno& main) : QMainWindow(&main, Qt::Window), main_(main) {
    setObjectName(QStringLiteral("logokno"));
    setWindowTitle(QStringLiteral("Measurement Log"));
    auto* client = new QWidget(this);
    auto* box = new QVBoxLayout(client);
    logtree = new QTreeWidget(client);
    logtree->setObjectName(QStringLiteral("logtree"));
    logtree->setColumnCount(4);
    logtree->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Time (UTC)"), QStringLiteral("Mode"), QStringLiteral("Source")});
    logtree->setRootIsDecorated(false);
    logtree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    logtree->setToolTip(
        QStringLiteral("Check a spectrum to draw it over the graph; double-click its name to rename it"));
    logtree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    box->addWidget(logtree);

    auto* buttons = new QHBoxLayout();
    const auto button = [client, buttons](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), client);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    renameBT = button("renameBT", "Rename");
    deleteBT = button("deleteBT", "Delete");
    exportcsvBT = button("exportcsvBT", "Export CSV ...");
    exportfilesBT = button("exportfilesBT", "Export Files ...");
    buttons->addStretch();
    buttons->addWidget(new QLabel(QStringLiteral("Keep at most"), client));
    maximumSE = new QSpinBox(client);
    maximumSE->setObjectName(QStringLiteral("maximumSE"));
    maximumSE->setRange(1, static_cast<int>(mlog::MaximumLimit));
    buttons->addWidget(maximumSE);
    box->addLayout(buttons);
    statuslab = new QLabel(client);
    statuslab->setObjectName(QStringLiteral("statuslab"));
    statuslab->setWordWrap(true);
    box->addWidget(statuslab);
    setCentralWidget(client);
    resize(620, 360);

    exportcsvdg = new QFileDialog(this);
    exportcsvdg->setAcceptMode(QFileDialog::AcceptSave);
    exportcsvdg->setDefaultSuffix(QStringLiteral("csv"));
    exportcsvdg->setNameFilters({QStringLiteral("comma-separated values (*.csv)"), QStringLiteral("all files (*)")});
    exportfilesdg = new QFileDialog(this);
    exportfilesdg->setFileMode(QFileDialog::Directory);
    exportfilesdg->setOption(QFileDialog::ShowDirsOnly, true);

    // itemChanged fires for a toggled check and for an edited name in column 0 alike. Each change
    // therefore compares both with the log: the overlay follows the check state, and Rename runs
    // only when the text differs from the stored name.
    connect(logtree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (filling_ || column != 0) return;
        // The item stays: the list is not made again inside its own signal.
        const std::uint64_t id = IdOf(item);
        const mlog::Entry* e = main_.MeasurementLog().Find(id);
        if (!e) return;
        const bool checked = item->checkState(0) == Qt::Checked;
        const QString name = item->text(0);
        SetOverlay(id, checked);
        if (name.toStdString() != e->name) Rename(id, name);
    });
    connect(renameBT, &QPushButton::clicked, this, [this] {
        if (QTreeWidgetItem* item = logtree->currentItem()) logtree->editItem(item, 0);
    });
    connect(deleteBT, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    // With Qt::WidgetShortcut, Delete acts only while the tree itself has focus, not while a name
    // is being edited or another widget has focus.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, logtree);
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] { DeleteSelected(); });
    connect(exportcsvBT, &QPushButton::clicked, this, [this] {
        // A proposed file name is put in the dialog each time, before it opens.
        exportcsvdg->selectFile(QString::fromStdString(storage::ProposedSpectrumFileName(".csv")));
        if (const auto path = main_.RunFileDialog(exportcsvdg, storage::FolderKind::Spectra)) ExportCombined(*path);
    });
    connect(exportfilesBT, &QPushButton::clicked, this, [this] {
        if (const auto folder = main_.RunFileDialog(exportfilesdg, storage::FolderKind::Spectra)) ExportFiles(*folder);
    });
    // Refresh sets the spin box from the log under filling_. Without this check, that would call
    // SetMaximum and store the log again.
    connect(maximumSE, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) {
        if (!filling_) SetMaximum(v);
    });
    Refresh();
}

void TLogWindow::Refresh() {
    // The selection is read before the tree is cleared and restored by id afterwards. Ids of
    // entries that are gone match no item and are dropped.
    const std::vector<std::uint64_t> selected = SelectedIds();
    const std::vector<std::uint64_t>& shown = main_.OverlayIds();
    // setText and setCheckState each emit itemChanged while the rows are built. filling_ makes the
    // handler return at once.
    filling_ = true;
    logtree->clear();
    for (const mlog::Entry& e : main_.MeasurementLog().Entries()) {
        auto* item = new QTreeWidgetItem(logtree);
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
        item->setData(0, kIdRole, QVariant::fromValue<qulonglong>(e.id));
        item->setText(0, QString::fromStdString(e.name));
        item->setText(1, QString::fromStdString(spectrumio::IsoTimeUtc(e.when)));
        item->setText(2, QString::fromStdString(e.mode));
        item->setText(3, QString::fromLatin1(mlog::SourceWord(e.source)));
        item->setCheckState(0,
                            std::find(shown.begin(), shown.end(), e.id) != shown.end() ? Qt::Checked : Qt::Unchecked);
    }
    // setValue runs under filling_ so the valueChanged it emits does not call SetMaximum.
    maximumSE->setValue(static_cast<int>(main_.MeasurementLog().Maximum()));
    filling_ = false;
    Select(selected);
}

// Linear search over the top-level rows. Returns nullptr when the id is not listed.
QTreeWidgetItem* TLogWindow::ItemOf(std::uint64_t id) const {
    for (int i = 0; i < logtree->topLevelItemCount(); ++i)
        if (IdOf(logtree->topLevelItem(i)) == id) return logtree->topLevelItem(i);
    return nullptr;
}

std::vector<std::uint64_t> TLogWindow::SelectedIds() const {
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < logtree->topLevelItemCount(); ++i)
        if (logtree->topLevelItem(i)->isSelected()) ids.push_back(IdOf(logtree->topLevelItem(i)));
    return ids;
}

void TLogWindow::Select(const std::vector<std::uint64_t>& ids) {
    for (int i = 0; i < logtree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = logtree->topLevelItem(i);
        item->setSelected(std::find(ids.begin(), ids.end(), IdOf(item)) != ids.end());
    }
}

// Works on a copy of the overlay list. Nothing happens when the id's presence already matches
// shown, so checking an entry that is already overlaid pushes no duplicate.
void TLogWindow::SetOverlay(std::uint64_t id, bool shown) {
    std::vector<std::uint64_t> ids = main_.OverlayIds();
    const auto at = std::find(ids.begin(), ids.end(), id);
    if (shown == (at != ids.end())) return;
    if (shown)
        ids.push_back(id);
    else
        ids.erase(at);
    main_.SetOverlayIds(std::move(ids));
    // The check box is set under filling_ so the itemChanged it causes does not call back into
    // SetOverlay.
    if (QTreeWidgetItem* item = ItemOf(id)) {
        filling_ = true;
        item->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
        filling_ = false;
    }
}

bool TLogWindow::Rename(std::uint64_t id, const QString& name) {
    // A refused rename returns false before anything is stored or shown.
    if (!main_.MeasurementLog().Rename(id, name.toStdString())) return false;
    const bool stored = main_.StoreLog({id});
    // The legend names it anew.
    main_.SetOverlayIds(main_.OverlayIds());
    // The name is read back from the log rather than taken from the edit. The row shows whatever
    // name the log kept.
    const QString kept = QString::fromStdString(main_.MeasurementLog().Find(id)->name);
    if (QTreeWidgetItem* item = ItemOf(id)) {
        filling_ = true;
        item->setText(0, kept);
        filling_ = false;
    }
    if (stored) ShowStatus(QStringLiteral("Renamed to \"") + kept + QStringLiteral("\"."));
    return stored;
}

void TLogWindow::DeleteSelected() {
    const std::vector<std::uint64_t> ids = SelectedIds();
    if (ids.empty()) {
        ShowStatus(QStringLiteral("Select the spectra to delete."));
        return;
    }
    std::vector<std::uint64_t> shown = main_.OverlayIds();
    // Each deleted id is also taken out of the overlay copy, so no overlay refers to an entry the
    // log no longer holds.
    for (std::uint64_t id : ids) {
        main_.MeasurementLog().Delete(id);
        shown.erase(std::remove(shown.begin(), shown.end(), id), shown.end());
    }
    main_.SetOverlayIds(std::move(shown));
    const bool stored = main_.StoreLog();
    // Refresh rebuilds the tree from the log after the deletions. Their ids match no row, so the
    // restored selection leaves them out.
    Refresh();
    // The count is of the selected ids; three rows selected gives "Deleted 3 spectra from the
    // log.".
    if (stored) ShowStatus(QStringLiteral("Deleted %1 spectra from the log.").arg(ids.size()));
}

namespace {

// Keeps log order and takes every entry when ids is empty. For a log of ids 5, 7, 9, the ids {7}
// give just entry 7 and {} gives all three. The pointers point into the log's own entries.
std::vector<const mlog::Entry*> Chosen(const mlog::Log& log, const std::vector<std::uint64_t>& ids) {
    std::vector<const mlog::Entry*> list;
    for (const mlog::Entry& e : log.Entries())
        if (ids.empty() || std::find(ids.begin(), ids.end(), e.id) != ids.end()) list.push_back(&e);
    return list;
}

}  // namespace

bool TLogWindow::ExportCombined(const QString& path) {
    const std::vector<const mlog::Entry*> list = Chosen(main_.MeasurementLog(), SelectedIds());
    // With nothing selected, every entry is taken, so the list is empty only when the log is.
    if (list.empty()) {
        ShowStatus(QStringLiteral("The log is empty: nothing to export."));
        return false;
    }
    // The file is given the current time and the program's name and version.
    const std::string text = mlog::CombinedCsv(list, std::time(nullptr), sysinfo::ProgramNameAndVersion());
    const storage::WriteResult w = storage::WriteTextFile(path.toStdString(), text);
    // A failed write is reported twice: in the status line and in an error box.
    if (!w.ok) {
        ShowStatus(QStringLiteral("Export failed: ") + QString::fromStdString(w.message));
        platform::ShowError(this, QString::fromStdString(w.message));
        return false;
    }
    ShowStatus(QStringLiteral("Saved %1 spectra to ").arg(list.size()) + path);
    return true;
}

bool TLogWindow::ExportFiles(const QString& folder) {
    const std::vector<const mlog::Entry*> list = Chosen(main_.MeasurementLog(), SelectedIds());
    if (list.empty()) {
        ShowStatus(QStringLiteral("The log is empty: nothing to export."));
        return false;
    }
    const mlog::ExportResult r = mlog::ExportSingleFiles(list, folder.toStdString());
    if (!r.ok) {
        ShowStatus(QStringLiteral("Export failed: ") + QString::fromStdString(r.message));
        platform::ShowError(this, QString::fromStdString(r.message));
        return false;
    }
    // The count comes from the export result, not from the number of entries chosen.
    ShowStatus(QStringLiteral("Saved %1 files to ").arg(r.files) + folder);
    return true;
}

void TLogWindow::SetMaximum(int maximum) {
    // Values below 1 are raised to 1 before they reach the log.
    const mlog::AddResult r = main_.MeasurementLog().SetMaximum(static_cast<std::size_t>(std::max(maximum, 1)));
    // When the new maximum drops entries, the overlay list keeps only the ids the log can still
    // find.
    if (r.dropped) {
        std::vector<std::uint64_t> shown;
        for (std::uint64_t id : main_.OverlayIds())
            if (main_.MeasurementLog().Find(id)) shown.push_back(id);
        main_.SetOverlayIds(std::move(shown));
    }
    // The log is stored whether or not entries were dropped. The status then shows the log's own
    // message.
    main_.StoreLog();
    Refresh();
    ShowStatus(QString::fromStdString(r.message));
}

void TLogWindow::ShowStatus(const QString& text) { statuslab->setText(text); }
QString TLogWindow::Status() const { return statuslab->text(); }
