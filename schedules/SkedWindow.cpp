#include "schedules/SkedWindow.h"

#include "app/MainMenuBar.h"
#include "mainwindow/Window2.h"
#include "panel/KiwiContainerControl.h"
#include "platform/Services.h"
#include "schedules/ScheduleFile.h"
#include "schedules/ScheduleTime.h"
#include "storage/FileAccess.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

namespace vp {

namespace {

constexpr int kTickMilliseconds = 250;
constexpr const char* kHeadings[kListColumns] = {"URL", "Date", "Time", "Freq", "Mode", "IF Filter", "Status"};
// Column widths; the URL and Status columns share what the others leave.
constexpr int kColumnWidths[kListColumns] = {0, 80, 140, 60, 60, 120, 0};
// Where a row keeps the engine's last check of it: data of its Status item.
constexpr int kTestRole = Qt::UserRole;

// The list's column of a column as cell() and setCell() name it: Test is kept on Status.
int listColumn(int column) {
    return column == kColumnTest || column == kColumnStatus ? kListColumnStatus : column;
}

// A receiver panel driven by a schedule window. The panel belongs to the main window; the
// link only watches it.
class PanelLink final : public SchedulePanel {
public:
    explicit PanelLink(KiwiContainerControl* panel) : panel_(panel), kiwiNum_(panel ? panel->kiwiNum : 0) {}

    void connectAndRecord(const QString& url, const QString& freq, const QString& mode,
                          const QString& ifFilter) override {
        entry_ = panel_ ? panel_->ConnectAndRecord(url, freq, mode, ifFilter) : 0;
    }
    void endRecording() override {
        if (panel_)
            panel_->EndScheduledEntry(entry_);
        entry_ = 0;
    }
    void withdrawEntry() override {
        if (panel_)
            panel_->WithdrawScheduledEntry(entry_);
        entry_ = 0;
    }
    int64_t kiwiNum() const override { return kiwiNum_; }
    PanelTexts texts() const override {
        if (!panel_)
            return {};
        return {panel_->TextFieldAddress->text(), panel_->TextFieldPort->text(), panel_->TextFieldFreq->text(),
                panel_->PopupMenuMode->currentText(), panel_->TextFieldLowCut->text(),
                panel_->TextFieldHighCut->text()};
    }
    bool exists() const override { return !panel_.isNull(); }

private:
    QPointer<KiwiContainerControl> panel_;
    int64_t kiwiNum_;
    int64_t entry_ = 0; // the running entry's number on the panel; 0 when the panel did not take it
};

// The list of entries; a cell edit still in progress can be taken into its cell.
class EntryList final : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    void commitOpenEdit() {
        if (state() != QAbstractItemView::EditingState)
            return;
        // Cell editors live on the viewport; anything else there is passed over by both calls.
        for (QWidget* editor : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
};

} // namespace

// The list seen by the engine.
class SkedWindow::ListTable final : public ScheduleTable {
public:
    explicit ListTable(SkedWindow& window) : window_(window) {}
    int rowCount() const override { return window_.rowCount(); }
    QString cell(int row, int column) const override { return window_.cell(row, column); }
    void setCell(int row, int column, const QString& text) override { window_.setCell(row, column, text); }

private:
    SkedWindow& window_;
};

SkedWindow::SkedWindow(std::unique_ptr<SchedulePanel> panel, QWidget* parent)
    : QMainWindow(parent), panel_(std::move(panel)), table_(std::make_unique<ListTable>(*this)) {
    setObjectName(QStringLiteral("SkedWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Schedules"));
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    resize(900, 400);
    MainMenuBar::install(this);

    ListboxSkeds = new EntryList(this);
    ListboxSkeds->setObjectName(QStringLiteral("ListboxSkeds"));
    setCentralWidget(ListboxSkeds); // fills the window and follows every resize
    ListboxSkeds->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListboxSkeds, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showContextMenu(at); });
    // An edited cell (or one filled by the program) changes what the row's status says.
    connect(ListboxSkeds, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() <= kColumnIfFilter)
            showEntryStatus(item->row(), utcSeconds(utcClock().now()));
    });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTickMilliseconds);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Action(); });

    AddMenuHandlers();
    ListboxSkeds_Open();
    Event_Open();
    Timer1->start();
}

SkedWindow::~SkedWindow() = default;

std::unique_ptr<SchedulePanel> SkedWindow::linkTo(KiwiContainerControl* panel) {
    return std::make_unique<PanelLink>(panel);
}

void SkedWindow::ListboxSkeds_Open() {
    ListboxSkeds->setColumnCount(kListColumns);
    QStringList headings;
    for (const char* heading : kHeadings)
        headings << QString::fromLatin1(heading);
    ListboxSkeds->setHorizontalHeaderLabels(headings);
    QHeaderView* header = ListboxSkeds->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setSectionResizeMode(kColumnUrl, QHeaderView::Stretch);
    for (int column = kColumnDate; column <= kColumnIfFilter; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        ListboxSkeds->setColumnWidth(column, kColumnWidths[column]);
    }
    header->setSectionResizeMode(kListColumnStatus, QHeaderView::Stretch);
    ListboxSkeds->verticalHeader()->hide();
    ListboxSkeds->setSortingEnabled(false);
    ListboxSkeds->setSelectionMode(QAbstractItemView::SingleSelection);
    ListboxSkeds->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListboxSkeds->setDragDropMode(QAbstractItemView::NoDragDrop);
    ListboxSkeds->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListboxSkeds->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ListboxSkeds->setWordWrap(false);
}

void SkedWindow::AddMenuHandlers() {
    // Only these two act on the schedule window in front; the application's commands ("New
    // Schedule Window", "Open Schedule..." among them) stay available from it.
    MainMenuBar* bar = MainMenuBar::of(this);
    bar->bind(QStringLiteral("FileSaveSchedule"), [this] { return _FileSaveSchedule_Action(); });
    bar->bind(QStringLiteral("FileClose"), [this] { return _FileClose_Action(); });
}

void SkedWindow::Event_Open() {
    gmOffset = 0; // weekdays are UTC weekdays
}

// ---- The engine's tick.

void SkedWindow::Timer1_Action() {
    // A modal box opened by the panel would run a nested event loop in which this timer fires.
    if (ticking_)
        return;
    if (!panel_->exists()) {
        Timer1->stop(); // the panels are gone: the program is ending
        return;
    }
    const QScopedValueRollback guard(ticking_, true);
    const QDateTime now = utcClock().now().toUTC(); // one reading for the whole tick
    engine.tick(utcSeconds(now), *table_, *panel_);
    // An entry whose date's window has ended says so from then on.
    for (int row = 0; row < rowCount(); ++row)
        if (parseDate(cell(row, kColumnDate)) && entryStatus(row, utcSeconds(now)) != cell(row, kColumnStatus))
            showEntryStatus(row, utcSeconds(now));
    setWindowTitle(engineTitle(engine.schedulesEnabled, now, engine.state, panel_->kiwiNum()));
}

// ---- The list's cells: the only store of entries.

int SkedWindow::rowCount() const {
    return ListboxSkeds->rowCount();
}

QString SkedWindow::cell(int row, int column) const {
    const QTableWidgetItem* item = ListboxSkeds->item(row, listColumn(column));
    if (!item)
        return {};
    return column == kColumnTest ? item->data(kTestRole).toString() : item->text();
}

void SkedWindow::setCell(int row, int column, const QString& text) {
    const int shownIn = listColumn(column);
    QTableWidgetItem* item = ListboxSkeds->item(row, shownIn);
    if (!item) {
        item = new QTableWidgetItem();
        if (shownIn == kListColumnStatus)
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        ListboxSkeds->setItem(row, shownIn, item);
    }
    if (column == kColumnTest)
        item->setData(kTestRole, text);
    else
        item->setText(text);
}

QString SkedWindow::entryStatus(int row, int64_t now) const {
    EntryCells cells;
    for (int column = 0; column < static_cast<int>(cells.size()); ++column)
        cells[static_cast<size_t>(column)] = cell(row, column);
    const QStringList problems = entryProblems(cells, kModeNames, now);
    return problems.isEmpty() ? QStringLiteral("Can run")
                              : QStringLiteral("Cannot run: ") + problems.join(QStringLiteral("; "));
}

void SkedWindow::showEntryStatus(int row, int64_t now) {
    if (row < 0 || row >= rowCount())
        return;
    // The row's own writes below are no edits.
    const QSignalBlocker quiet(ListboxSkeds);
    const QString status = entryStatus(row, now);
    setCell(row, kColumnStatus, status);
    for (int column = 0; column < kListColumns; ++column) {
        if (QTableWidgetItem* item = ListboxSkeds->item(row, column)) {
            item->setToolTip(status);
            item->setData(Qt::AccessibleDescriptionRole, status);
        }
    }
}

void SkedWindow::appendEntry(const EntryCells& cells) {
    const int row = ListboxSkeds->rowCount();
    {
        const QSignalBlocker quiet(ListboxSkeds); // the row's status is said once, whole
        ListboxSkeds->insertRow(row);
        for (int column = 0; column < static_cast<int>(cells.size()); ++column)
            setCell(row, column, cells[static_cast<size_t>(column)]);
        setCell(row, kColumnTest, QString());
    }
    showEntryStatus(row, utcSeconds(utcClock().now()));
}

std::vector<EntryCells> SkedWindow::entries() const {
    std::vector<EntryCells> all;
    for (int row = 0; row < rowCount(); ++row) {
        EntryCells cells;
        for (int column = 0; column < static_cast<int>(cells.size()); ++column)
            cells[static_cast<size_t>(column)] = cell(row, column);
        all.push_back(cells);
    }
    return all;
}

// ---- The list's context menu.

std::vector<ScheduleMenuItem> SkedWindow::ListboxSkeds_ConstructContextualMenu() const {
    const QModelIndexList selected = ListboxSkeds->selectionModel()->selectedRows();
    return scheduleMenuItems(selected.isEmpty() ? -1 : selected.first().row());
}

void SkedWindow::showContextMenu(const QPoint& at) {
    QMenu menu; // no parent: closing the window while the menu is open must not delete it
    for (const ScheduleMenuItem& item : ListboxSkeds_ConstructContextualMenu()) {
        QAction* action = menu.addAction(item.caption);
        action->setData(QVariantList{item.command, item.row});
    }
    const QPointer<SkedWindow> self(this);
    QAction* chosen = menu.exec(ListboxSkeds->viewport()->mapToGlobal(at));
    if (!self || !chosen)
        return; // closed while the menu was open, or nothing chosen
    const QVariantList data = chosen->data().toList();
    ListboxSkeds_ContextualMenuAction(data.value(0).toInt(), data.value(1).toInt());
}

bool SkedWindow::ListboxSkeds_ContextualMenuAction(int command, int row) {
    switch (command) {
    case kCommandEnable:
        engine.schedulesEnabled = true;
        break;
    case kCommandDisable:
        engine.schedulesEnabled = false;
        break;
    case kCommandAddEntry:
        addEntry();
        break;
    case kCommandAddFromClipboard:
        addEntryFromClipboard();
        break;
    case kCommandDeleteEntry:
        deleteEntry(row);
        break;
    default:
        break;
    }
    return true;
}

void SkedWindow::addEntry() {
    appendEntry(entryFromPanel(panel_->texts(), utcSeconds(utcClock().now())));
}

void SkedWindow::addEntryFromClipboard() {
    const ClipboardEntry entry = entryFromClipboard(clipboard().text(), panel_->texts());
    if (!entry.cells) {
        dialogs().message(entry.message);
        return;
    }
    appendEntry(*entry.cells);
}

void SkedWindow::deleteEntry(int row) {
    if (row < 0 || row >= rowCount())
        return; // the row is gone already
    ListboxSkeds->removeRow(row);
    engine.rowRemoved(row);
}

// ---- Files and the window's own menu commands.

bool SkedWindow::_FileSaveSchedule_Action() {
    const QString path = fileDialogs().saveFile(QStringLiteral("Save Schedule"), QStringLiteral("schedule.txt"));
    if (path.isEmpty())
        return true;
    // What the user is typing into a cell belongs to the entry being saved.
    static_cast<EntryList*>(ListboxSkeds)->commitOpenEdit();
    const std::vector<EntryCells> all = entries();
    if (!replaceFile(path, [&all](QIODevice& out) { return writeSchedule(out, all); }))
        dialogs().message(QStringLiteral("Error saving file"));
    return true;
}

void SkedWindow::OpenFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // A folder, a FIFO or a device is never opened: a FIFO would hold the program until a writer
    // came, a device could be read for ever.
    QFile file(path);
    if (!NotAFileToRead(path).isEmpty() || !file.open(QIODevice::ReadOnly)) {
        dialogs().message(QStringLiteral("Error opening file"));
        return;
    }
    const ScheduleFileContent content = readSchedule(file);
    for (const EntryCells& cells : content.entries)
        appendEntry(cells);
    if (content.failed)
        dialogs().message(QStringLiteral("Error opening file"));
}

bool SkedWindow::_FileClose_Action() {
    close();
    return true;
}

void SkedWindow::closeEvent(QCloseEvent* event) {
    Timer1->stop(); // no tick between the close and the window's destruction
    // Nothing will end the running entry (enabled or frozen by "Disable schedules"): what it
    // asked for and has not got yet goes with the window.
    if (engine.state == 1)
        panel_->withdrawEntry();
    QMainWindow::closeEvent(event);
}

// ---- The application's commands.

namespace {

SkedWindow* makeWindowForSelectedTab() {
    auto* window = new SkedWindow(SkedWindow::linkTo(Window2::instance().currentPanel()));
    window->show();
    return window;
}

} // namespace

bool SkedWindow::NewScheduleWindow() {
    SkedWindow* window = makeWindowForSelectedTab();
    window->raise();
    window->activateWindow();
    return true;
}

bool SkedWindow::OpenScheduleWindow() {
    const QString path =
        fileDialogs().openFile(QStringLiteral("Open Schedule"), QStringLiteral("Text files (*.txt)"));
    if (path.isEmpty())
        return true;
    makeWindowForSelectedTab()->OpenFile(path);
    return true;
}

void SkedWindow::closeAll() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<SkedWindow*>(widget))
            window->close();
}

} // namespace vp
