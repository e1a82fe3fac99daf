/*
 * Implements the two receiver-list editor windows on one shared base: a three-column table whose
 * cell editors refuse text the list file cannot hold, a window that loads its file into the table
 * when made and writes it back when closed, and two single-instance subclasses that differ only in
 * how the program takes up the closed list. A close runs closeEvent, then Event_CancelClose, which
 * calls SaveEntries only when the table rows differ from loadedRows_ and then takeUpList. The
 * closing_ and closed_ flags handle a close that arrives while another is pending, and one that
 * arrives after the window has closed. The menu commands at the end open a window through
 * instance(), or raise the one already open.
 */
#include "lists/ListEditorWindows.h"

#include "app/App.h"
#include "app/MainMenuBar.h"
#include "app/Numbers.h"
#include "lists/ReceiverListFile.h"
#include "platform/Services.h"

#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QValidator>

namespace vp {

namespace {

// Port keeps this fixed width; fitColumns splits the rest of the viewport between URL and Name.
constexpr int kPortColumnWidth = 60;
// These indices are stored on each action under kIndexProperty, and Listbox1_ContextualMenuAction
// reads them back to tell the two items apart.
constexpr int kAddEntry = 1;
constexpr int kDeleteEntry = 2;
// The property names under which an action carries its item index and, for Delete, the row it was
// built for.
const char* const kIndexProperty = "menuIndex";
const char* const kTagProperty = "menuTag";

// What a list file can hold in a cell: no ";" and no line end, typed or pasted.
class StorableCellValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // Invalid rather than Intermediate makes the line edit refuse a keystroke or paste that would
    // add ";" or a line end, so the text is never left waiting for a later correction.
    State validate(QString& input, int&) const override {
        return IsStorableListCell(input) ? Acceptable : Invalid;
    }
};

class CellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Only a line edit gets the validator, which is parented to it so it goes with the editor;
        // any other editor is returned unchanged.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setValidator(new StorableCellValidator(line));
        return editor;
    }
};

QTableWidgetItem* cell(const QString& text) {
    return new QTableWidgetItem(text);
}

} // namespace

// ---- The table.

ListEditorTable::ListEditorTable(QWidget* parent) : QTableWidget(0, 3, parent) {
    setObjectName(QStringLiteral("Listbox1"));
    // The delegate gives every cell editor the storable-cell validator.
    setItemDelegate(new CellDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSortingEnabled(false);
    setDragEnabled(false);
    verticalHeader()->hide();
    // Fixed sections leave all widths to fitColumns, since the user cannot drag them.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void ListEditorTable::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    // Widths are recomputed on every resize so the three columns fill the viewport; the horizontal
    // scrollbar is off.
    fitColumns();
}

void ListEditorTable::fitColumns() {
    // Example: a 560-pixel viewport leaves 500, so URL gets 200 and Name 300. A viewport narrower
    // than 60 pixels gives both 0.
    const int rest = std::max(0, viewport()->width() - kPortColumnWidth);
    const int url = rest * 2 / 5;
    setColumnWidth(0, url);
    setColumnWidth(1, kPortColumnWidth);
    setColumnWidth(2, rest - url);
}

void ListEditorTable::commitOpenEdit() {
    if (!editing())
        return;
    // The open editor is looked up at the current index; if none is found there, nothing is
    // committed.
    if (QWidget* editor = indexWidget(currentIndex())) {
        // commitData writes the editor's text into the item. Without it, tableRows would read the
        // cell's old text.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

int ListEditorTable::selectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    // With SingleSelection and SelectRows there is at most one fully selected row.
    return rows.isEmpty() ? -1 : rows.first().row();
}

// ---- The window.

ListEditorWindow::ListEditorWindow(const QString& title, const char* fileName) : fileName_(fileName) {
    // An accepted close deletes the window, which clears OneListEditor's QPointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    MainMenuBar::install(this);
    setWindowTitle(title);
    resize(600, 400);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    Listbox1 = new ListEditorTable(this);
    setCentralWidget(Listbox1); // fills the window
    connect(Listbox1, &QWidget::customContextMenuRequested, this, &ListEditorWindow::showContextMenu);
    // The table is filled before the first show; the unread-file message comes after that, from
    // instance().
    Event_Open();
    show();
}

ListEditorWindow::~ListEditorWindow() = default;

void ListEditorWindow::Event_Open() {
    Listbox1->setHorizontalHeaderLabels(
        {QStringLiteral("URL"), QStringLiteral("Port"), QStringLiteral("Name")});
    LoadEntries();
}

QString ListEditorWindow::filePath() const {
    return QDir(app().dataFolder).filePath(QString::fromLatin1(fileName_));
}

void ListEditorWindow::LoadEntries() {
    // Clearing first makes a repeated load replace the rows instead of appending to them.
    Listbox1->setRowCount(0);
    const ReceiverList entries = ReadReceiverListFile(filePath(), &unreadFileProblem_);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const int row = Listbox1->rowCount();
        Listbox1->insertRow(row);
        Listbox1->setItem(row, 0, cell(entries.hosts[i]));
        Listbox1->setItem(row, 1, cell(numberText(entries.ports[i])));
        Listbox1->setItem(row, 2, cell(entries.names[i]));
    }
    // The snapshot is read back from the table, so at close it compares like with like. Example: a
    // file line "h;8073abc;n" shows port "8073"; untouched, it matches, nothing is written, and
    // the file keeps "8073abc" and its skipped lines.
    loadedRows_ = tableRows();
}

void ListEditorWindow::reportUnreadFile() {
    if (unreadFileProblem_.isEmpty())
        return;
    dialogs().message(QStringLiteral("Could not read the list \"%1\": %2. The list starts empty; the file is "
                                     "left as it is unless you change the list.")
                          .arg(filePath(), unreadFileProblem_));
}

QList<ReceiverListRow> ListEditorWindow::tableRows() const {
    QList<ReceiverListRow> rows;
    for (int r = 0; r < Listbox1->rowCount(); ++r) {
        ReceiverListRow row;
        for (int c = 0; c < 3; ++c)
            if (const QTableWidgetItem* item = Listbox1->item(r, c))
                row[c] = item->text();
        rows.append(row);
    }
    return rows;
}

QString ListEditorWindow::SaveEntries(const QList<ReceiverListRow>& rows) {
    // The old file stays whole when the write fails.
    QString problem;
    // problem stays empty when the file was written.
    WriteReceiverListFile(filePath(), rows, &problem);
    return problem;
}

bool ListEditorWindow::Listbox1_ConstructContextualMenu(QMenu& base) {
    QAction* add = base.addAction(QStringLiteral("Add entry"));
    add->setProperty(kIndexProperty, kAddEntry);
    const int selected = Listbox1->selectedRow();
    if (selected > -1) {
        QAction* remove = base.addAction(QStringLiteral("Delete entry"));
        remove->setProperty(kIndexProperty, kDeleteEntry);
        // The row is captured when the menu is built, because the selection can change before an
        // item is chosen.
        remove->setProperty(kTagProperty, selected);
    }
    return true;
}

bool ListEditorWindow::Listbox1_ContextualMenuAction(const QAction* item) {
    const int index = item->property(kIndexProperty).toInt();
    if (index == kAddEntry) {
        const int row = Listbox1->rowCount();
        Listbox1->insertRow(row);
        Listbox1->setItem(row, 0, cell(QStringLiteral("Kiwi URL")));
        Listbox1->setItem(row, 1, cell(QStringLiteral("8073")));
        Listbox1->setItem(row, 2, cell(QStringLiteral("Kiwi Name")));
    } else if (index == kDeleteEntry) {
        bool ok = false;
        const int row = item->property(kTagProperty).toInt(&ok);
        // ok is false when the action has no tag. The range check drops a row that is no longer in
        // the table.
        if (ok && row >= 0 && row < Listbox1->rowCount())
            Listbox1->removeRow(row);
    }
    return true;
}

void ListEditorWindow::showContextMenu(const QPoint& at) {
    QMenu menu(this);
    Listbox1_ConstructContextualMenu(menu);
    // exec returns null when the menu is dismissed, and then nothing changes.
    if (const QAction* chosen = menu.exec(Listbox1->viewport()->mapToGlobal(at)))
        Listbox1_ContextualMenuAction(chosen);
}

bool ListEditorWindow::Event_CancelClose(bool appQuitting) {
    // The edit is committed first, so text still being typed counts in the comparison and in the
    // file.
    Listbox1->commitOpenEdit();
    // Rows as they were loaded leave the file exactly as it is: the lines the table could not show
    // stay in it, and a file that could not be read is not replaced by the empty table it left.
    std::optional<QList<ReceiverListRow>> saved;
    // Unchanged rows leave saved empty: SaveEntries is not called, problem is empty, and
    // takeUpList receives nothing.
    if (QList<ReceiverListRow> rows = tableRows(); rows != loadedRows_)
        saved = std::move(rows);
    if (const QString problem = saved ? SaveEntries(*saved) : QString(); !problem.isEmpty()) {
        // The failed rows are dropped, so takeUpList hears that nothing was written.
        saved.reset();
        const QString text = QStringLiteral("Could not save the list to \"%1\": %2").arg(filePath(), problem);
        const QString lost = text + QStringLiteral(". The changes in the list are lost.");
        if (appQuitting) {
            // At quit the user is not asked; the message alone is given and the window closes.
            app().reportFileProblem(lost);
        } else {
            Question question;
            question.title = windowTitle();
            question.text = text;
            question.explanation = QStringLiteral("The file stays as it was. Keep the window open to save it "
                                                  "later, or close it and lose its changes.");
            question.actionCaption = QStringLiteral("Keep Open");
            question.alternateCaption = QStringLiteral("Close Without Saving");
            // Any answer other than Alternate, Keep Open or a dismissal, keeps the window open
            // with its rows.
            const Answer answer = dialogs().ask(question);
            // A quit that began while the question waited (a signal's quit ends it unanswered):
            // the list is told as at that quit, and the window closes.
            if (app().isQuitting())
                app().reportFileProblem(lost);
            else if (answer != Answer::Alternate)
                return true;
        }
    }
    // Reached after a successful save, unchanged rows, Close Without Saving, or a failure at quit.
    takeUpList(saved);
    return false;
}

void ListEditorWindow::closeEvent(QCloseEvent* event) {
    // Once closed, later close events are accepted without saving again.
    if (closed_) {
        event->accept();
        return;
    }
    // A second close while the first one's message is open waits for that answer.
    if (closing_) {
        event->ignore();
        return;
    }
    bool keepOpen = false;
    {
        // The rollback clears closing_ when the block ends, even though the question inside may
        // run a nested event loop.
        const QScopedValueRollback<bool> closing(closing_, true);
        keepOpen = Event_CancelClose(app().isQuitting());
    }
    if (keepOpen) {
        event->ignore();
        return;
    }
    // Setting closed_ makes existing() stop returning this window while its deletion is pending.
    closed_ = true;
    event->accept();
}

void ListEditorWindow::closeAll() {
    // close() runs closeEvent, so each open editor saves as a user close would; closed windows are
    // skipped by existing().
    if (WindowFavoriteKiwis* favorites = WindowFavoriteKiwis::existing())
        favorites->close();
    if (WindowRolloverKiwis* rollover = WindowRolloverKiwis::existing())
        rollover->close();
}

// ---- The twins.

WindowFavoriteKiwis::WindowFavoriteKiwis()
    : OneListEditor(QStringLiteral("Favorite Kiwis"), kFavoritesFileName) {
    setObjectName(QStringLiteral("WindowFavoriteKiwis"));
}

void WindowFavoriteKiwis::takeUpList(const std::optional<QList<ReceiverListRow>>&) {
    // The list is asked for again at every close, whether or not anything was written.
    app().GetKiwiList();
}

WindowRolloverKiwis::WindowRolloverKiwis()
    : OneListEditor(QStringLiteral("Rollover Kiwis"), kRolloverFileName) {
    setObjectName(QStringLiteral("WindowRolloverKiwis"));
}

void WindowRolloverKiwis::takeUpList(const std::optional<QList<ReceiverListRow>>& saved) {
    // The rows as the file now holds them, not a fresh read of it: a read cannot tell a list
    // emptied here from a file that is damaged, and would keep the old list for both.
    if (saved)
        app().UseRolloverList(ParseReceiverListText(ReceiverListFileText(*saved)));
}

// ---- The menu commands that open them: an open window only comes to the front.

namespace {
bool bringToFront(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
    return true;
}
} // namespace

bool App::_FileFavorites_Action() {
    // instance() makes and shows the window when none is open; an open one is only raised and
    // activated, with its unsaved rows kept.
    return bringToFront(WindowFavoriteKiwis::instance());
}

bool App::_FileRolloverKiwiSDRs_Action() {
    return bringToFront(WindowRolloverKiwis::instance());
}

} // namespace vp
