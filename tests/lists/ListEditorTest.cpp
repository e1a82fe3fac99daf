// The favourites and rollover editors: opening from the menu, the table and its context menu,
// saving at close (and at quit), what the program takes up afterwards, re-opening, and cells
// that refuse what the file cannot hold.
#include "ListsSupport.h"
#include "app/MainMenuBar.h"
#include "lists/ListEditorWindows.h"

#include <QHeaderView>
#include <QMenu>
#include <QTest>

using namespace vp;
using namespace vp::test;

namespace {

class ListEditor : public ListsFixture {
protected:
    void SetUp() override {
        ListsFixture::SetUp();
        start();
        ASSERT_TRUE(menusFilled());
        // Requests from the start-up download are dropped here, so a test that counts requests
        // sees only those its own steps cause.
        directory.requests.clear();
    }

    // The editor as the File menu opens it.
    template <class Window>
    Window& open(const char* item) {
        EXPECT_TRUE(MainMenuBar::of(&window())->dispatch(item));
        // The window is looked up through existing() rather than taken from the dispatch, so
        // choosing the item again returns whichever instance is already open.
        Window* editor = Window::existing();
        EXPECT_NE(editor, nullptr);
        return *editor;
    }
    WindowFavoriteKiwis& favorites() { return open<WindowFavoriteKiwis>("FileFavorites"); }
    WindowRolloverKiwis& rollover() { return open<WindowRolloverKiwis>("FileRolloverKiwiSDRs"); }

    // The menu is built afresh on each call, so the captions follow the table's selection at that
    // moment: with no selected row only Add entry appears, and with one selected Delete entry
    // follows.
    static QStringList contextMenu(ListEditorWindow& editor) {
        QMenu menu;
        editor.Listbox1_ConstructContextualMenu(menu);
        QStringList captions;
        for (QAction* a : menu.actions())
            captions << a->text();
        return captions;
    }
    // Builds the context menu and chooses the item with this caption.
    static void choose(ListEditorWindow& editor, const QString& caption) {
        QMenu menu;
        editor.Listbox1_ConstructContextualMenu(menu);
        // When no caption matches, nothing is triggered, so a misspelled caption leaves the table
        // unchanged and shows up only in later checks.
        for (QAction* a : menu.actions())
            if (a->text() == caption)
                editor.Listbox1_ContextualMenuAction(a);
    }
    static QList<QStringList> rows(const ListEditorWindow& editor) {
        QList<QStringList> out;
        // Three columns are read per row, the URL, Port and Name layout checked in the first test;
        // a cell without an item reads as an empty string.
        for (int r = 0; r < editor.Listbox1->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < 3; ++c)
                row << (editor.Listbox1->item(r, c) ? editor.Listbox1->item(r, c)->text() : QString());
            out << row;
        }
        return out;
    }
    // Closes a window as its close button does, and lets the deferred deletion happen.
    template <class Window>
    static void closeEditor(Window& editor) {
        editor.close();
        // The tests expect a closed editor to be gone, so the next open reads the file again; that
        // deletion happens only once posted DeferredDelete events are delivered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void TearDown() override {
        // Deleting the null that existing() gives when no editor is open does nothing; the flush
        // then finishes any deletions a close queued, before the base fixture tears the program
        // down.
        delete WindowFavoriteKiwis::existing();
        delete WindowRolloverKiwis::existing();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ListsFixture::TearDown();
    }
};

} // namespace

TEST_F(ListEditor, WithoutAFileTheEditorOpensEmptyWithItsHeadingsAndOffersOnlyAdd) {
    WindowFavoriteKiwis& editor = favorites();
    EXPECT_EQ(editor.windowTitle(), "Favorite Kiwis");
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.size(), QSize(600, 400));
    EXPECT_EQ(editor.minimumSize(), QSize(64, 64));
    EXPECT_EQ(editor.maximumSize(), QSize(32000, 32000));
    EXPECT_NE(MainMenuBar::of(&editor), nullptr);
    // The editor carries its own menu bar, and the rollover item stays enabled there while the
    // favourites editor is open.
    EXPECT_TRUE(MainMenuBar::of(&editor)->item("FileRolloverKiwiSDRs")->isEnabled());
    EXPECT_EQ(editor.Listbox1->rowCount(), 0);
    QStringList headings;
    for (int c = 0; c < editor.Listbox1->columnCount(); ++c)
        headings << editor.Listbox1->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headings, (QStringList{"URL", "Port", "Name"}));
    // Only Add entry is offered because there is no row to delete.
    EXPECT_EQ(contextMenu(editor), QStringList{"Add entry"});

    // The Port column keeps 60 pixels; URL and Name share the rest 2 to 3.
    editor.resize(860, 300);
    // The events are processed so the resize reaches the table and the column widths are
    // recomputed before they are read.
    QApplication::processEvents();
    const int rest = editor.Listbox1->viewport()->width() - 60;
    EXPECT_EQ(editor.Listbox1->columnWidth(1), 60);
    // Example: with a viewport 840 wide, rest is 780, URL gets 780 * 2 / 5 = 312 and Name the
    // remaining 468, so any rounding remainder goes to Name.
    EXPECT_EQ(editor.Listbox1->columnWidth(0), rest * 2 / 5);
    EXPECT_EQ(editor.Listbox1->columnWidth(0) + editor.Listbox1->columnWidth(2), rest);
    closeEditor(editor);
}

TEST_F(ListEditor, TwoAddedRowsAreSavedAtCloseAndTheMenusListThemAtOnceWithTheNewPageAfterThem) {
    // The true flag goes with the release() call further down: the request is awaited first and
    // the answer is let go only after the menus are checked.
    directory.answers.push_back({DirectoryServer::page(directoryEntry("Page", "p.example:1")), true});
    WindowFavoriteKiwis& editor = favorites();
    choose(editor, "Add entry");
    choose(editor, "Add entry");
    // Added rows come in neither selected nor in edit.
    EXPECT_TRUE(editor.Listbox1->selectionModel()->selectedRows().isEmpty()) << "new rows are not selected";
    EXPECT_FALSE(editor.Listbox1->editing());
    EXPECT_TRUE(directory.requests.isEmpty()) << "nothing happens before the close";
    closeEditor(editor);

    // Each added row holds the defaults Kiwi URL, 8073 and Kiwi Name, written as one
    // semicolon-joined line with an LF end.
    EXPECT_EQ(readAll(dataPath(kFavoritesFileName)), "Kiwi URL;8073;Kiwi Name\nKiwi URL;8073;Kiwi Name\n");
    EXPECT_TRUE(menusShow(fixedNames() + QStringList({"Kiwi Name", "Kiwi Name"}))) << "before the page";
    // The close causes exactly one new directory request, and it is awaited before release() so
    // the held answer goes to that request.
    ASSERT_TRUE(waitFor([&] { return directory.requests.size() == 1; }, 5000));
    directory.release();
    ASSERT_TRUE(menusFilled());
    EXPECT_EQ(directory.requests, QList<QByteArray>{"GET /public/ HTTP/1.1"});
    // Menu order is the fixed rows, then the favourites, then the page's receivers.
    EXPECT_EQ(menuRows(panel(3)), fixedNames() + QStringList({"Kiwi Name", "Kiwi Name", "Page"}));
}

TEST_F(ListEditor, TheFileIsShownAsReadAndWrittenBackFromTheCells) {
    // The lines are a CRLF line with a fractional port, a non-numeric port, four fields, a blank
    // line, and spaces with a negative port; the four-field and blank lines are dropped.
    writeFile(dataPath(kRolloverFileName), "a;80.5;A\r\nb;abc;B\nc;d;e;f\n\n ;-7; \n");
    WindowRolloverKiwis& editor = rollover();
    EXPECT_EQ(editor.windowTitle(), "Rollover Kiwis");
    // Ports are shown as parsed integers: 80.5 shows as 80 and abc as 0.
    EXPECT_EQ(rows(editor), (QList<QStringList>{{"a", "80", "A"}, {"b", "0", "B"}, {" ", "-7", " "}}));
    editor.Listbox1->item(0, 1)->setText("8074x"); // any text goes into a cell, and out as it is
    closeEditor(editor);
    // The file is rewritten from the cell texts with LF ends, and the dropped lines do not come
    // back.
    EXPECT_EQ(readAll(dataPath(kRolloverFileName)), "a;8074x;A\nb;0;B\n ;-7; \n");
    // The rollover list is taken up at once.
    EXPECT_EQ(application->rolloverUrls, (QStringList{"a", "b", " "}));
    // The list in use parses the written text, so the cell 8074x gives port 8074 while the file
    // keeps 8074x.
    EXPECT_EQ(application->rolloverPorts, (std::vector<int64_t>{8074, 0, -7}));
}

TEST_F(ListEditor, DeleteRemovesTheRowSelectedWhenTheMenuWasBuilt) {
    writeFile(dataPath(kFavoritesFileName), "a;1;A\nb;2;B\nc;3;C\n");
    WindowFavoriteKiwis& editor = favorites();
    editor.Listbox1->selectRow(1);
    EXPECT_EQ(contextMenu(editor), (QStringList{"Add entry", "Delete entry"}));

    QMenu menu;
    editor.Listbox1_ConstructContextualMenu(menu);
    editor.Listbox1->selectRow(0); // the selection moves while the menu is open
    // Action 1 is Delete entry; it removes row 1, the one selected when the menu was built, not
    // row 0, which is selected now.
    editor.Listbox1_ContextualMenuAction(menu.actions().at(1));
    EXPECT_EQ(rows(editor), (QList<QStringList>{{"a", "1", "A"}, {"c", "3", "C"}}));

    // A tag past the end by now removes nothing.
    editor.Listbox1->selectRow(1);
    QMenu stale;
    editor.Listbox1_ConstructContextualMenu(stale);
    // Row 1 is removed directly, so the row the menu remembered now lies past the last row.
    editor.Listbox1->removeRow(1);
    editor.Listbox1_ContextualMenuAction(stale.actions().at(1));
    EXPECT_EQ(rows(editor), (QList<QStringList>{{"a", "1", "A"}}));
}

TEST_F(ListEditor, WhatTheRolloverEditorSavesIsTheListInUseAnEmptiedOneIncluded) {
    writeFile(dataPath(kRolloverFileName), "b.example;8101;B\nc.example;8102;C\n");
    // The list in use is loaded from the file before any editor opens.
    application->UpdateRolloverKiwiList();
    const QStringList inUse{"b.example", "c.example"};

    // Closed as it was loaded: the list in use stays, even where the file says otherwise now.
    writeFile(dataPath(kRolloverFileName), "d.example;8103;D\n");
    closeEditor(rollover());
    EXPECT_EQ(application->rolloverUrls, inUse);
    EXPECT_EQ(readAll(dataPath(kRolloverFileName)), "d.example;8103;D\n");

    // Emptied: an empty file, and no rollover receiver from now on.
    WindowRolloverKiwis& editor = rollover();
    editor.Listbox1->selectRow(0);
    choose(editor, "Delete entry");
    EXPECT_EQ(editor.Listbox1->rowCount(), 0);
    closeEditor(editor);
    EXPECT_TRUE(QFileInfo(dataPath(kRolloverFileName)).isFile());
    EXPECT_EQ(QFileInfo(dataPath(kRolloverFileName)).size(), 0);
    // Saving from the editor replaces the list in use even when no rows are left.
    EXPECT_TRUE(application->rolloverUrls.isEmpty());
    EXPECT_TRUE(application->rolloverPorts.empty());

    // The start's rule for a file without a usable line is unchanged: the list stays.
    application->UseRolloverList(ParseReceiverListText("e.example;8104;E\n"));
    // Reading the zero-byte file at an update keeps e.example, unlike the editor's save, which
    // emptied the list.
    application->UpdateRolloverKiwiList();
    EXPECT_EQ(application->rolloverUrls, QStringList{"e.example"});
}

TEST_F(ListEditor, ChoosingTheMenuItemAgainBringsBackTheSameWindowWithItsEdits) {
    writeFile(dataPath(kFavoritesFileName), "a;1;A\n");
    WindowFavoriteKiwis& first = favorites();
    choose(first, "Add entry");
    // The file changes while the editor is open, and opening again must not reload it.
    writeFile(dataPath(kFavoritesFileName), "changed;2;Elsewhere\n");
    WindowFavoriteKiwis& again = favorites();
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(rows(again), (QList<QStringList>{{"a", "1", "A"}, {"Kiwi URL", "8073", "Kiwi Name"}}));

    // Both editors at once: two windows.
    WindowRolloverKiwis& other = rollover();
    EXPECT_TRUE(first.isVisible());
    EXPECT_TRUE(other.isVisible());
    closeEditor(first);
    closeEditor(other);
    // A closed window is gone: the next one reads the file again.
    EXPECT_EQ(rows(favorites()), (QList<QStringList>{{"a", "1", "A"}, {"Kiwi URL", "8073", "Kiwi Name"}}));
}

TEST_F(ListEditor, QuitSavesEveryOpenEditor) {
    // The favourites editor stays open here, and only quit() saves it.
    choose(favorites(), "Add entry");
    WindowRolloverKiwis& roll = rollover();
    choose(roll, "Add entry");
    // Only the URL of row 0 is edited; port and name keep the defaults.
    roll.Listbox1->item(0, 0)->setText("r.example");
    quit();
    EXPECT_EQ(readAll(dataPath(kFavoritesFileName)), "Kiwi URL;8073;Kiwi Name\n");
    EXPECT_EQ(readAll(dataPath(kRolloverFileName)), "r.example;8073;Kiwi Name\n");
    // Quitting also makes the saved rollover list the one in use.
    EXPECT_EQ(application->rolloverUrls, QStringList{"r.example"});
}

TEST_F(ListEditor, CellsRefuseSemicolonsAndLineEndsAndAnOpenEditIsSaved) {
    writeFile(dataPath(kFavoritesFileName), "a;1;A\n");
    WindowFavoriteKiwis& editor = favorites();
    // The window is made active before the cell is edited, as a user's click would do.
    editor.activateWindow();
    QTableWidgetItem* name = editor.Listbox1->item(0, 2);
    editor.Listbox1->setCurrentItem(name);
    editor.Listbox1->editItem(name);
    auto* field = qobject_cast<QLineEdit*>(editor.Listbox1->indexWidget(editor.Listbox1->currentIndex()));
    ASSERT_NE(field, nullptr);
    // Selecting all makes the typed text replace A.
    field->selectAll();
    // The typed semicolon is dropped, so x;y becomes xy.
    QTest::keyClicks(field, "x;y");
    // Text holding a semicolon, LF or CR is refused as a whole and not stripped: this insert and
    // the next two add nothing, while "!" below goes in.
    field->insert("pasted;text");
    field->insert("line\nend");
    field->insert("cr\rend");
    field->insert("!");
    EXPECT_EQ(field->text(), "xy!");
    // Closed while the cell is still being edited: the edit goes into the file.
    closeEditor(editor);
    EXPECT_EQ(readAll(dataPath(kFavoritesFileName)), "a;1;xy!\n");
}

TEST_F(ListEditor, AFailedDownloadAfterTheCloseIsReportedOnceTheFileIsSaved) {
    QTcpServer closed;
    // The server is opened only to get a free loopback port and is then closed, so the download
    // meets a port where nothing listens.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    useDirectory(QUrl(QStringLiteral("http://127.0.0.1:%1/public/").arg(closed.serverPort())));
    closed.close();
    WindowFavoriteKiwis& editor = favorites();
    choose(editor, "Add entry");
    closeEditor(editor);
    // The file is already written before the failure message appears.
    EXPECT_EQ(readAll(dataPath(kFavoritesFileName)), "Kiwi URL;8073;Kiwi Name\n");
    ASSERT_TRUE(waitFor([&] { return !services.dialogs.messages.isEmpty(); }, 5000));
    EXPECT_EQ(services.dialogs.messages, QStringList{"Could not download KiwiSDR list, error 1"});
    // The new favourite stays in the menus although the page never arrived.
    EXPECT_TRUE(menusShow(fixedNames() + QStringList{"Kiwi Name"})) << "the new favourite stays";
}
