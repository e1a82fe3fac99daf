#pragma once
// The two list editors: "Favorite Kiwis" edits favorite-kiwi.txt, "Rollover Kiwis" edits
// rollover-kiwi.txt, both in the application-data folder. Each shows one editable table (URL,
// Port, Name), filled from its file when the window is made; the context menu adds a default row
// or deletes the selected one. Closing the window (also at quit) saves the table to the file
// when its rows differ from those loaded, then lets the program take up the list: the favourites
// editor starts a new directory download at every close; the rollover editor's saved rows become
// the rollover list in use, an emptied list included, and a close that saved nothing leaves that
// list as it is. Each window exists at most once; asking for it again brings it to the front with
// its unsaved rows as they are.
//
// A window closed with its rows as they were loaded leaves its file exactly as it is (lines it
// could not show included). A file that is there but cannot be read is named in a message when
// the window opens; the table then starts empty. A file that cannot be written at close is named
// in a message that offers to keep the window open with its rows (the default) or to close it
// without saving; at quit the message alone (standard error alone for a quit by a signal), and
// the window closes. The old file stays whole either way.
//
// Cells refuse ";" and line ends: either would lose the entry (or forge another) at the next
// read. A cell still being edited when the window closes is taken into the file.

#include "lists/ReceiverListFile.h"

#include <QMainWindow>
#include <QPointer>
#include <QTableWidget>
#include <optional>

class QMenu;

namespace vp {

// The editors' table: its column widths follow the window (Port 60 pixels, URL and Name
// sharing the rest 2 to 3), and an open cell edit can be committed from outside.
class ListEditorTable : public QTableWidget {
    Q_OBJECT
public:
    explicit ListEditorTable(QWidget* parent = nullptr);
    // Takes a cell edit still open into its cell and closes the editor.
    void commitOpenEdit();
    bool editing() const { return state() == QAbstractItemView::EditingState; }
    // The selected row, or -1.
    int selectedRow() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitColumns();
};

class ListEditorWindow : public QMainWindow {
    Q_OBJECT
public:
    ~ListEditorWindow() override;

    ListEditorTable* Listbox1 = nullptr;

    // The context menu: "Add entry" (index 1) always, "Delete entry" (index 2, tagged with the
    // row selected now) while a row is selected. Always true.
    bool Listbox1_ConstructContextualMenu(QMenu& base);
    // The chosen item: index 1 appends the default row, index 2 removes the tagged row if it is
    // still there. Always true.
    bool Listbox1_ContextualMenuAction(const QAction* item);

    // Fills the table from the file. A file that is there but cannot be read leaves it empty,
    // and unreadFileProblem() says why.
    void LoadEntries();
    // Writes these rows to the file: the reason it could not, or an empty text.
    QString SaveEntries(const QList<ReceiverListRow>& rows);
    // The close request, by the user or at quit: saves when the rows differ from those loaded
    // (otherwise the file stays exactly as it is), then takes up the list. True (the window stays
    // open) only when the save failed and the user chose to keep the window; never at quit, nor
    // when a quit began while the user was asked.
    bool Event_CancelClose(bool appQuitting);
    // Why the file could not be read when the table was filled; empty when it was read or missing.
    const QString& unreadFileProblem() const { return unreadFileProblem_; }
    // The message for a file that could not be read, if any; run once the window is up.
    void reportUnreadFile();

    // True once the window has closed (it is deleted soon after).
    bool closed() const { return closed_; }
    // The file this window edits.
    QString filePath() const;

    // Closes (and so saves) the open editors; the quit path calls it.
    static void closeAll();

protected:
    ListEditorWindow(const QString& title, const char* fileName);
    // The window has closed: the program takes up the list. `saved` holds the rows just written
    // to the file, or nothing when the close wrote nothing (rows as loaded, Close Without Saving,
    // a failed save at quit).
    virtual void takeUpList(const std::optional<QList<ReceiverListRow>>& saved) = 0;
    void closeEvent(QCloseEvent* event) override;

private:
    void Event_Open();
    void showContextMenu(const QPoint& at);

    const char* fileName_;
    bool closed_ = false;
    bool closing_ = false; // a close request is being handled (its message may be open)
    // The rows as the table shows them, cells as the user left them.
    QList<ReceiverListRow> tableRows() const;

    QList<ReceiverListRow> loadedRows_; // the rows LoadEntries put in
    QString unreadFileProblem_;
};

// The one window of an editor class: made (and shown) by instance() when there is none.
template <class Window> class OneListEditor : public ListEditorWindow {
public:
    static Window& instance() {
        if (!existing()) {
            current_ = new Window;
            current_->reportUnreadFile();
        }
        return *current_;
    }
    // The open window, or nullptr (a closed one is on its way out).
    static Window* existing() { return current_ && !current_->closed() ? current_.data() : nullptr; }

protected:
    using ListEditorWindow::ListEditorWindow;

private:
    static inline QPointer<Window> current_;
};

class WindowFavoriteKiwis final : public OneListEditor<WindowFavoriteKiwis> {
    Q_OBJECT
    friend class OneListEditor<WindowFavoriteKiwis>;

protected:
    void takeUpList(const std::optional<QList<ReceiverListRow>>& saved) override;

private:
    WindowFavoriteKiwis();
};

class WindowRolloverKiwis final : public OneListEditor<WindowRolloverKiwis> {
    Q_OBJECT
    friend class OneListEditor<WindowRolloverKiwis>;

protected:
    void takeUpList(const std::optional<QList<ReceiverListRow>>& saved) override;

private:
    WindowRolloverKiwis();
};

} // namespace vp
