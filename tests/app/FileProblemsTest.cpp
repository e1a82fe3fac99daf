// Files the program cannot write, read or keep aside: every file command, the list editors and
// the preferences name the file and the reason in a message (standard error alone for a quit by
// a signal), change nothing, and leave the old file whole. The tests run as root in CI, where
// permissions stop nothing: a path under a regular file, a folder, a FIFO, taken names and a
// file size limit make the failures.
#include "AppFixture.h"
#include "FileSizeLimit.h"
#include "RecordSet.h"
#include "lists/ListEditorWindows.h"
#include "lists/ReceiverListFile.h"
#include "storage/DefinitionsImage.h"
#include "storage/PrefsImage.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <functional>
#include <optional>
#include <sys/stat.h>

using namespace vp;
using namespace vp::test;

namespace {

class FileProblems : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        writeAll(plainFile(), "a file, not a folder");
    }
    void TearDown() override {
        delete WindowFavoriteKiwis::existing();
        delete WindowRolloverKiwis::existing();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppFixture::TearDown();
    }

    QString path(const QString& name) const { return folders.filePath(name); }
    // Nothing can be made under it: "<plain>/x" fails with "Not a directory".
    QString plainFile() const { return path("plain"); }

    static void closeEditor(ListEditorWindow& editor) {
        editor.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void addRow(ListEditorWindow& editor) {
        QMenu menu;
        editor.Listbox1_ConstructContextualMenu(menu);
        editor.Listbox1_ContextualMenuAction(menu.actions().at(0));
    }
    static void deleteRow(ListEditorWindow& editor, int row) {
        editor.Listbox1->selectRow(row);
        QMenu menu;
        editor.Listbox1_ConstructContextualMenu(menu);
        ASSERT_EQ(menu.actions().size(), 2);
        editor.Listbox1_ContextualMenuAction(menu.actions().at(1));
    }
    static QString listMessage(const QString& file, const QString& reason) {
        return QStringLiteral("Could not save the list to \"%1\": %2").arg(file, reason);
    }
    // The same at quit, where the window closes whatever the answer.
    static QString listLostMessage(const QString& file, const QString& reason) {
        return listMessage(file, reason) + ". The changes in the list are lost.";
    }
    static bool isFifo(const QString& p) {
        struct stat st {};
        return ::lstat(p.toLocal8Bit().constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    }
    // What a signal's quit does, as the program's signal handler calls it.
    void signalQuit() { application->requestQuit(0, App::QuitBy::Signal); }
    // Each name the preferences file could be kept under, taken.
    void takeEveryName(const QString& suffix) {
        for (int n = 1; n <= 100; ++n)
            writeAll(prefsPath() + suffix + (n == 1 ? QString() : QStringLiteral(".%1").arg(n)), "taken");
    }
};

} // namespace

// Each case answers the file dialog with one path and expects exactly one message, the records
// equal to the snapshot taken before the first case, and the first panel still showing "10000",
// its value at start, so a failed open loads nothing.
TEST_F(FileProblems, EachFileCommandNamesTheFileItCannotUseAndChangesNothing) {
    start();
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    const QString underFile = plainFile() + "/x.def";
    const QString noFolder = path("no such folder/set.def");
    const QString missing = path("missing.def");
    const QString folder = path("folder");
    // Save and open are application commands; the ALE load goes through the main window, so each
    // case calls whichever object owns the command.
    const auto save = [this] { application->_FileSaveDefinitions_Action(); };
    const auto open = [this] { application->_FileOpenDefinitions_Action(); };
    const auto ale = [this] { window()._FileLoadCorvaneALEDefinitions_Action(); };
    const struct {
        const char* what;
        std::function<void()> command;
        QString file;
        QString message;
    } cases[] = {
        {"save under a file", save, underFile,
         QString("Could not save definitions to \"%1\": Not a directory").arg(underFile)},
        {"save into a missing folder", save, noFolder,
         QString("Could not save definitions to \"%1\": No such file or directory").arg(noFolder)},
        {"save over a folder", save, folder,
         QString("Could not save definitions to \"%1\": Is a directory").arg(folder)},
        {"open a missing file", open, missing,
         QString("Could not open definitions from \"%1\": No such file or directory").arg(missing)},
        {"open a folder", open, folder,
         QString("Could not open definitions from \"%1\": Is a directory").arg(folder)},
        {"open under a file", open, underFile,
         QString("Could not open definitions from \"%1\": Not a directory").arg(underFile)},
        {"load ALE from a missing file", ale, missing,
         QString("Could not load Corvane ALE definitions from \"%1\": No such file or directory")
             .arg(missing)},
        {"load ALE from a folder", ale, folder,
         QString("Could not load Corvane ALE definitions from \"%1\": Is a directory").arg(folder)},
    };
    // One snapshot serves every case: a case that changed the records would also fail every case
    // after it.
    const std::vector<ModeSettingsClass> before = records();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no messages and exactly one scripted dialog answer, which the
        // command takes as the chosen file.
        services.dialogs.messages.clear();
        services.fileDialogs.answers = {c.file};
        c.command();
        EXPECT_EQ(services.dialogs.messages, QStringList{c.message});
        EXPECT_EQ(records(), before);
        // "10000" is what the panel shows after start in this fixture, so any change means a
        // failed open or load still reached the panel.
        EXPECT_EQ(panel(0).TextFieldFreq->text(), "10000");
    }
    // Files only: "folder" is a directory and is left out of the list, so "plain" alone proves no
    // failed save left a partial or temporary file.
    EXPECT_EQ(QDir(folders.path()).entryList(QDir::Files), QStringList{"plain"}) << "nothing was left behind";
    // A save into a missing folder must not create that folder on its way to failing.
    EXPECT_FALSE(QFileInfo::exists(path("no such folder")));

    // Cancelled dialogs stay silent.
    services.dialogs.messages.clear();
    // An empty answer list stands for a cancelled dialog; none of the three commands may report
    // anything then.
    services.fileDialogs.answers = {};
    save();
    open();
    ale();
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
}

// A preferences file is written before start so the quit case has an old file to protect.
TEST_F(FileProblems, AWriteThatFailsLeavesTheOldFileWholeAndSaysWhy) {
    writeAll(prefsPath(), WritePrefsImage(3, RecordSet().list, {1100, 500, 30, 60, false, 0}));
    start();
    const QString definitions = path("set.def");
    // The favourites file lives in the data folder, which may not exist yet, so the folder is made
    // before writing the old list.
    const QString favorites = QDir(application->dataFolder).filePath(kFavoritesFileName);
    writeAll(definitions, "an older set-up, kept");
    QDir().mkpath(application->dataFolder);
    writeAll(favorites, "old.example;8073;Old\n");

    // A file system that fills up after 16 bytes: every new file is cut short.
    const auto full = [](const std::function<void()>& write) {
        // The limit lives only inside this lambda, so it covers the write alone and not the reads
        // and checks that follow. A write past 16 bytes fails, and its reason is "File too large".
        FileSizeLimit limit(16);
        write();
    };
    const struct {
        const char* what;
        std::function<void()> write;
        QString file;
        QString message;
    } cases[] = {
        {"Save Definitions",
         [&] {
             services.fileDialogs.answers = {definitions};
             application->_FileSaveDefinitions_Action();
         },
         definitions, QString("Could not save definitions to \"%1\": File too large").arg(definitions)},
        {"the favourites editor's close",
         [&] {
             // Adding a row makes the list differ from what was loaded, so the close tries to
             // save; the alternate answer closes without saving after the failure question.
             WindowFavoriteKiwis& editor = WindowFavoriteKiwis::instance();
             addRow(editor);
             services.dialogs.askAnswers = {Answer::Alternate};
             closeEditor(editor);
         },
         favorites, listMessage(favorites, "File too large")},
        {"the preferences at quit", [&] { quit(); }, prefsPath(),
         QString("Could not save the settings to \"%1\": File too large. The changes of this run are lost.")
             .arg(prefsPath())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The old bytes are read per case and must not be empty, or comparing them after the write
        // would prove nothing.
        const QByteArray old = readAll(c.file);
        ASSERT_FALSE(old.isEmpty());
        const QDir folder = QFileInfo(c.file).dir();
        // Hidden files are listed too, so a temporary file with a leading dot would still show up.
        const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);
        services.dialogs.messages.clear();
        services.dialogs.questions.clear();
        full(c.write);
        // Commands report with a message and the editor with a question, so both are merged and
        // the case expects exactly one text in all.
        QStringList shown = services.dialogs.messages;
        for (const Question& q : services.dialogs.questions)
            shown << q.text;
        EXPECT_EQ(shown, QStringList{c.message});
        // The old file must be byte for byte as before, which only holds if the failed write never
        // touched it in place.
        EXPECT_EQ(readAll(c.file), old);
        EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), files) << "no temporary file left";
    }
}

TEST_F(FileProblems, AListEditorWhoseSaveFailsStaysOpenWithItsRowsUntilTheUserClosesItWithoutSaving) {
    start();
    // The rollover list in use holds one entry, and the last check proves the failed save did not
    // replace it.
    application->UseRolloverList(ParseReceiverListText("in-use.example;8073;In use\n"));
    // The data folder sits under a regular file, so loading finds no list (no message) and saving
    // fails with "Not a directory".
    application->dataFolder = plainFile() + "/data";
    const QString file = plainFile() + "/data/" + kRolloverFileName;
    WindowRolloverKiwis& editor = WindowRolloverKiwis::instance();
    EXPECT_TRUE(services.dialogs.messages.isEmpty()) << "a missing file is not a problem";
    addRow(editor);
    editor.Listbox1->item(0, 0)->setText("mine.example");

    closeEditor(editor); // no answer scripted: Esc, which keeps the window
    // Esc keeps the window, so the first close asks once and the editor stays with its edited row.
    ASSERT_EQ(services.dialogs.questions.size(), 1);
    const Question& asked = services.dialogs.questions[0];
    EXPECT_EQ(asked.text, listMessage(file, "Not a directory"));
    // Keep Open is the default, Close Without Saving is the alternate, and there is no Cancel,
    // because the two buttons already cover both choices.
    EXPECT_EQ(asked.actionCaption, "Keep Open") << "the default button";
    EXPECT_EQ(asked.alternateCaption, "Close Without Saving");
    EXPECT_TRUE(asked.cancelCaption.isEmpty());
    ASSERT_EQ(WindowRolloverKiwis::existing(), &editor);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.Listbox1->rowCount(), 1);
    EXPECT_EQ(editor.Listbox1->item(0, 0)->text(), "mine.example");

    // Action is Keep Open, so this close asks a second time and keeps the window.
    services.dialogs.askAnswers = {Answer::Action};
    closeEditor(editor);
    EXPECT_EQ(WindowRolloverKiwis::existing(), &editor) << "Keep Open keeps it again";

    services.dialogs.askAnswers = {Answer::Alternate};
    closeEditor(editor);
    // One question per close: Esc, Keep Open, then Close Without Saving, which ends the window
    // without any further message.
    EXPECT_EQ(services.dialogs.questions.size(), 3);
    EXPECT_EQ(WindowRolloverKiwis::existing(), nullptr);
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
    EXPECT_EQ(application->rolloverUrls, QStringList{"in-use.example"}) << "the rows not saved are not in use";
}

TEST_F(FileProblems, AtQuitTheMessagesComeThenTheProgramEndsAndASignalWritesOnlyToStandardError) {
    // The same setup runs for a quit by the user and one by a signal; only what reaches the
    // dialogs differs.
    for (const App::QuitBy by : {App::QuitBy::User, App::QuitBy::Signal}) {
        const bool signal = by == App::QuitBy::Signal;
        SCOPED_TRACE(signal ? "by a signal" : "by the user");
        // restart comes first and the folders are set before start, so the new run reads from and
        // writes to the unusable paths.
        restart();
        services.dialogs.messages.clear();
        services.dialogs.questions.clear();
        application->preferencesFolder = plainFile() + "/config";
        application->dataFolder = plainFile() + "/data";
        start();
        // An added row makes the favourites editor try to save at quit, which fails under the
        // plain file.
        addRow(WindowFavoriteKiwis::instance());
        const QString list = plainFile() + "/data/" + kFavoritesFileName;
        const QString prefs = plainFile() + "/config/VelmoraPro Prefs";
        const QStringList expected{
            listLostMessage(list, "Not a directory"),
            QString(
                "Could not save the settings to \"%1\": Not a directory. The changes of this run are lost.")
                .arg(prefs)};

        ::testing::internal::CaptureStderr();
        // Standard error is captured around the quit alone, so the text holds only what the quit
        // wrote.
        application->requestQuit(0, by);
        const QString stderrText = QString::fromStdString(::testing::internal::GetCapturedStderr());
        // Deferred deletions are flushed so the editor closed by the quit is really gone before
        // existing() is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_TRUE(application->isQuitting());
        EXPECT_EQ(WindowFavoriteKiwis::existing(), nullptr) << "the editor closes at quit";
        EXPECT_TRUE(services.dialogs.questions.isEmpty()) << "no choice at quit";
        // A user quit shows both texts as messages, list first, then settings; a signal quit shows
        // none.
        EXPECT_EQ(services.dialogs.messages, signal ? QStringList{} : expected);
        // Both texts reach standard error in either mode, so a quit by signal still leaves its
        // reasons somewhere.
        for (const QString& line : expected)
            EXPECT_TRUE(stderrText.contains(line)) << stderrText.toStdString();
    }
}

TEST_F(FileProblems, AListFileThatCannotBeReadIsNamedAtOpeningAndLeftAsItIsUnlessTheRowsChange) {
    start();
    QDir().mkpath(application->dataFolder);
    const QString favorites = QDir(application->dataFolder).filePath(kFavoritesFileName);
    const QString rollover = QDir(application->dataFolder).filePath(kRolloverFileName);
    // The favourites file becomes a folder holding one file, and the rollover file becomes a FIFO;
    // the expected texts show the first read as a folder and the second refused as not a regular
    // file.
    ASSERT_TRUE(QDir().mkpath(favorites));
    writeAll(favorites + "/inside", "kept");
    ASSERT_EQ(::mkfifo(rollover.toLocal8Bit().constData(), 0600), 0);
    const QString leftAsItIs =
        ". The list starts empty; the file is left as it is unless you change the list.";

    // Opened and closed untouched: one message at the opening, nothing asked at the close.
    ListEditorWindow& favoritesEditor = WindowFavoriteKiwis::instance();
    EXPECT_EQ(
        services.dialogs.messages,
        QStringList{QString("Could not read the list \"%1\": Is a directory").arg(favorites) + leftAsItIs});
    EXPECT_EQ(favoritesEditor.Listbox1->rowCount(), 0);
    // Closing with no rows, as loaded, asks nothing and must not replace the folder.
    closeEditor(favoritesEditor);
    EXPECT_EQ(WindowFavoriteKiwis::existing(), nullptr);

    services.dialogs.messages.clear();
    ListEditorWindow& rolloverEditor = WindowRolloverKiwis::instance();
    EXPECT_EQ(services.dialogs.messages,
              QStringList{QString("Could not read the list \"%1\": Not a regular file").arg(rollover) +
                          leftAsItIs});
    closeEditor(rolloverEditor);
    EXPECT_TRUE(services.dialogs.questions.isEmpty());
    // Both unread files survive the opening and closing: the folder keeps its content and the FIFO
    // stays a FIFO.
    EXPECT_EQ(readAll(favorites + "/inside"), "kept");
    EXPECT_TRUE(isFifo(rollover)) << "the unread file is not replaced by an empty list";

    // Rows the user added are the user's choice: they are written over it.
    ListEditorWindow& again = WindowRolloverKiwis::instance();
    // The new editor opens the FIFO again; adding a row is a change, so the close writes over the
    // FIFO with a regular file.
    addRow(again);
    closeEditor(again);
    EXPECT_FALSE(isFifo(rollover));
    // The one line is the row that addRow adds, with its default cells.
    EXPECT_EQ(readAll(rollover), "Kiwi URL;8073;Kiwi Name\n");
}

TEST_F(FileProblems, PreferencesThatCannotBeReadOrKeptAsideAreToldAtTheStartAndTheRunGoesOn) {
    const QByteArray whole = WritePrefsImage(3, RecordSet().list, {1100, 500, 30, 60, false, 0});
    // Half of a whole image makes a file that ends before all its settings, the "damaged" case.
    const QByteArray cut = whole.left(whole.size() / 2);
    const QString p = prefsPath();
    const QString factory = " The factory settings are in use.";
    const QString damaged =
        QString("The settings file \"%1\" is damaged: it ends before all its settings. What "
                "could be read is in use, the rest has the factory settings; ")
            .arg(p);
    // The expected reason names the last of the hundred names that takeEveryName writes.
    const auto allTaken = [&](const char* suffix) {
        return QString("every name up to \"%1%2.100\" is taken").arg(p, suffix);
    };
    const struct {
        const char* what;
        std::function<void()> prepare;
        QStringList messages;
        int tabs;
        bool writtenAtQuit;
    } cases[] = {
        {"a folder in its place",
         [&] { QDir().mkpath(p); },
         {QString("Could not read the settings file \"%1\": Is a directory. It was moved to \"%1.damaged\".")
              .arg(p) +
          factory},
         4,
         true},
        {"a folder that cannot be moved aside",
         [&] {
             QDir().mkpath(p);
             takeEveryName(".damaged");
         },
         {QString(
              "Could not read the settings file \"%1\": Is a directory. It could not be moved aside (%2): it "
              "is left as it is and not written this run.")
              .arg(p, allTaken(".damaged")) +
          factory},
         4,
         false},
        {"a cut file",
         [&] { writeAll(p, cut); },
         {damaged + QString("the file as it was is kept as \"%1.damaged\".").arg(p)},
         3,
         true},
        {"a cut file that cannot be copied",
         [&] {
             writeAll(p, cut);
             takeEveryName(".damaged");
         },
         {damaged +
          QString("no copy of it could be made (%1), so it is left as it is and not written this run.")
              .arg(allTaken(".damaged"))},
         3,
         false},
        {"cleared, but the cleared file cannot be kept",
         [&] {
             writeAll(p, whole);
             takeEveryName(".previous");
             // Shift and Control held at start clear the settings, which first tries to keep the
             // old file under a ".previous" name.
             services.keyboard.held = Qt::ShiftModifier | Qt::ControlModifier;
         },
         {"Settings cleared",
          QString(
              "Could not keep the settings file \"%1\" as a previous copy (%2): it is left as it is and not "
              "written this run.")
                  .arg(p, allTaken(".previous")) +
              factory},
         4,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The config folder is rebuilt per case so names taken by one case, or a folder left in
        // the settings' place, do not carry into the next.
        QDir(folders.filePath("config")).removeRecursively();
        QDir().mkpath(folders.filePath("config"));
        services.keyboard.held = Qt::NoModifier;
        services.dialogs.messages.clear();
        restart();
        c.prepare();
        // The state is captured after prepare and before start, so "left as it is" is judged
        // against what the start found.
        const QFileInfo before(p);
        const QByteArray beforeBytes = readAll(p);
        start();
        // All problems are told once, at start; the tab count shows the run went on, with four
        // tabs from the factory settings or three from a cut file.
        EXPECT_EQ(services.dialogs.messages, c.messages);
        EXPECT_EQ(window().TabPanel1->count(), c.tabs) << "the run goes on";
        services.dialogs.messages.clear();
        quit();
        EXPECT_TRUE(services.dialogs.messages.isEmpty()) << "the start said it all";
        if (c.writtenAtQuit) {
            // Only the size is compared: each case leaves different settings, but a complete write
            // has the length of a whole image.
            EXPECT_EQ(readAll(p).size(), whole.size()) << "a whole new file";
        } else {
            // For a folder, isDir still being true, together with reading no bytes as before,
            // shows it was neither replaced nor moved.
            EXPECT_EQ(QFileInfo(p).isDir(), before.isDir()) << "left as it is";
            EXPECT_EQ(readAll(p), beforeBytes) << "left as it is";
        }
    }
}

TEST_F(FileProblems, AListEditorClosedWithItsRowsAsLoadedLeavesItsFileExactlyAsItIs) {
    start();
    QDir().mkpath(application->dataFolder);
    const QString favorites = QDir(application->dataFolder).filePath(kFavoritesFileName);
    const QString rollover = QDir(application->dataFolder).filePath(kRolloverFileName);
    // Lines the editor cannot show, and a port it shows otherwise than written.
    const QByteArray mixed = "# my receivers\n"
                             "just a line\n"
                             "a.example;8073;A;extra\n"
                             "b.example;80x;B\n"
                             "c.example;8073;C\n"
                             "d.example;8074;D\n";
    const struct {
        const char* what;
        QString file;
        std::function<void()> prepare;
        std::function<void(ListEditorWindow&)> edit;
        bool fullDisk;
    } cases[] = {
        {"lines it cannot show, nothing changed", favorites, [&] { writeAll(favorites, mixed); },
         [](ListEditorWindow&) {}, false},
        {"the same on a full disk", favorites, [&] { writeAll(favorites, mixed); }, [](ListEditorWindow&) {},
         true},
        {"a cell edited and edited back", favorites, [&] { writeAll(favorites, mixed); },
         [](ListEditorWindow& editor) {
             // Editing a cell and setting it back must count as no change, so the editor compares
             // its rows with what was loaded rather than keeping a flag.
             editor.Listbox1->item(2, 1)->setText("8075");
             editor.Listbox1->item(2, 1)->setText("8074");
         },
         false},
        {"a FIFO, a row added and deleted", rollover,
         [&] { ASSERT_EQ(::mkfifo(rollover.toLocal8Bit().constData(), 0600), 0); },
         [](ListEditorWindow& editor) {
             // On the unread FIFO the list starts empty; adding and deleting a row brings it back
             // to empty, as loaded.
             addRow(editor);
             deleteRow(editor, 0);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is removed first so each case's prepare starts from nothing; QFile::remove also
        // removes a FIFO.
        QFile::remove(c.file);
        c.prepare();
        const bool fifo = isFifo(c.file);
        // The two editors have different types, so the favourites one is cast to the base for the
        // conditional to yield one reference type.
        ListEditorWindow& editor = c.file == favorites
                                       ? static_cast<ListEditorWindow&>(WindowFavoriteKiwis::instance())
                                       : WindowRolloverKiwis::instance();
        c.edit(editor);
        services.dialogs.messages.clear();
        {
            // The optional lets the zero-byte limit exist only for the full-disk case and end with
            // this block; any write under it would fail and show a message, so no message proves
            // no write was tried.
            std::optional<FileSizeLimit> full;
            if (c.fullDisk)
                full.emplace(0);
            closeEditor(editor);
        }
        EXPECT_TRUE(services.dialogs.messages.isEmpty());
        EXPECT_TRUE(services.dialogs.questions.isEmpty());
        EXPECT_EQ(WindowFavoriteKiwis::existing(), nullptr);
        EXPECT_EQ(WindowRolloverKiwis::existing(), nullptr);
        // A FIFO cannot be read for its bytes here, so it is checked by type instead.
        if (fifo)
            EXPECT_TRUE(isFifo(c.file)) << "still a FIFO";
        else
            EXPECT_EQ(readAll(c.file), mixed) << "byte for byte";
    }

    // At quit too.
    services.dialogs.messages.clear();
    // The quit path must skip unchanged lists just as a close does, even though the file holds
    // lines the editor cannot show.
    writeAll(favorites, mixed);
    WindowFavoriteKiwis::instance();
    quit();
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
    EXPECT_EQ(readAll(favorites), mixed);
}

TEST_F(FileProblems, ASignalWhileAStartUpMessageIsOpenEndsTheStartUpAndWritesTheRunsSettings) {
    const QByteArray whole = WritePrefsImage(3, RecordSet().list, {1100, 500, 30, 60, false, 0});
    const QString p = prefsPath();
    // The factory records: one default-initialised record for each of the kReceiverSlots slots.
    const auto factoryRecords = [] {
        ModeSettingsClass factory;
        ApplyDefaultSettings(factory);
        return std::vector<ModeSettingsClass>(kReceiverSlots, factory);
    };
    const auto takeEveryPrevious = [this] { takeEveryName(".previous"); };
    // Written means the interrupted run still wrote its settings; LeftAsItWas means the settings
    // file could not be set aside and stays untouched.
    enum class Then { Written, LeftAsItWas };
    const struct {
        const char* what;
        std::function<void()> prepare;
        Qt::KeyboardModifiers held;
        Then then;
        // Zero where no next run is started.
        int tabs; // at the next run
        bool factory;
    } cases[] = {
        {"a cut file of 3 tabs", [&] { writeAll(p, whole.left(whole.size() / 2)); }, Qt::NoModifier,
         Then::Written, 3, false},
        {"a folder in its place", [&] { QDir().mkpath(p); }, Qt::NoModifier, Then::Written, 4, true},
        {"settings cleared", [&] { writeAll(p, whole); }, Qt::ShiftModifier | Qt::ControlModifier,
         Then::Written, 4, true},
        {"settings cleared, the file not kept aside",
         [&] {
             writeAll(p, whole);
             takeEveryPrevious();
         },
         Qt::ShiftModifier | Qt::ControlModifier, Then::LeftAsItWas, 0, false},
        {"a folder that cannot be moved aside",
         [&] {
             QDir().mkpath(p);
             takeEveryName(".damaged");
         },
         Qt::NoModifier, Then::LeftAsItWas, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folders.filePath("config")).removeRecursively();
        QDir().mkpath(folders.filePath("config"));
        // restart before prepare, so the files are in place before the start that reads them.
        restart();
        c.prepare();
        const QByteArray before = readAll(p);
        const bool wasFolder = QFileInfo(p).isDir();
        services.keyboard.held = c.held;
        // A fresh ScriptedDialogs drops the answers and counters of the previous case; modal with
        // whileOpen sends the signal quit while the first start-up box is open.
        services.dialogs = ScriptedDialogs();
        services.dialogs.modal = true;
        services.dialogs.whileOpen = [this] { signalQuit(); };

        ::testing::internal::CaptureStderr();
        start();
        const QString stderrText = QString::fromStdString(::testing::internal::GetCapturedStderr());
        // The box ends by the program and not by a timeout, no window is built, and later problems
        // go only to standard error.
        EXPECT_TRUE(application->quittingBySignal());
        EXPECT_EQ(services.dialogs.messages.size(), 1) << "later problems go to standard error alone";
        EXPECT_EQ(services.dialogs.endedByProgram, 1);
        EXPECT_EQ(services.dialogs.timedOut, 0);
        EXPECT_EQ(Window2::existing(), nullptr) << "no window is built";
        const std::vector<ModeSettingsClass> ran = records();
        // The records of the interrupted run are kept before the quit state is cleared for the
        // next restart.
        clearQuit();

        // The settings file could not be set aside, so it stays exactly as found and standard
        // error says why.
        if (c.then == Then::LeftAsItWas) {
            EXPECT_EQ(QFileInfo(p).isDir(), wasFolder);
            EXPECT_EQ(readAll(p), before) << "byte for byte";
            EXPECT_TRUE(stderrText.contains("not written this run")) << stderrText.toStdString();
            continue;
        }
        // The next run starts with what the interrupted one had.
        services.keyboard.held = Qt::NoModifier;
        services.dialogs = ScriptedDialogs();
        restart();
        start();
        EXPECT_TRUE(services.dialogs.messages.isEmpty()) << "a whole file";
        EXPECT_EQ(window().TabPanel1->count(), c.tabs);
        // A cleared start and a folder in the settings' place both run on factory records; a cut
        // file runs on what could be read, and the next run must start from exactly that.
        EXPECT_TRUE(records() == (c.factory ? factoryRecords() : ran)) << "the records of the interrupted run";
        quit();
        clearQuit();
    }

    // A signal before the queued start has run: nothing starts, and the settings file is not
    // touched. Shift and Control are held, so a start would move it aside as cleared.
    QDir(folders.filePath("config")).removeRecursively();
    QDir().mkpath(folders.filePath("config"));
    writeAll(p, whole);
    services.keyboard.held = Qt::ShiftModifier | Qt::ControlModifier;
    services.dialogs = ScriptedDialogs();
    restart();
    // The signal comes after restart but before start, so the queued start must not run at all.
    signalQuit();
    start();
    EXPECT_EQ(Window2::existing(), nullptr);
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
    EXPECT_EQ(readAll(p), whole) << "byte for byte";
    // No ".previous" copy proves the held keys never reached the clearing step.
    EXPECT_FALSE(QFileInfo::exists(p + ".previous"));
}

TEST_F(FileProblems, ASignalWhileAQuitOrACloseWaitsForAnAnswerEndsItsBoxAndTheQuitGoesOnWithoutBoxes) {
    const struct {
        const char* what;
        bool settingsWritable;
        bool editorAsking; // the user closed the editor and its question is open
    } cases[] = {
        {"a user's quit telling a list it could not write", true, false},
        {"the same, and the settings cannot be written either", false, false},
        {"a list editor asking to keep its window open", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folders.filePath("config")).removeRecursively();
        QDir().mkpath(folders.filePath("config"));
        restart();
        services.dialogs = ScriptedDialogs();
        // The data folder under the plain file makes the list save fail, and without writable
        // settings the preferences folder is put under it too.
        application->dataFolder = plainFile() + "/data";
        if (!c.settingsWritable)
            application->preferencesFolder = plainFile() + "/config";
        start();
        // A change of this run, so the written file can be told apart from the factory settings.
        record(1).prefsLastFreq = 7150.0; // a change of this run
        ListEditorWindow& editor = WindowFavoriteKiwis::instance();
        addRow(editor);
        const QString list = plainFile() + "/data/" + kFavoritesFileName;
        // Modal with whileOpen sends the signal quit while the first box waits for its answer.
        services.dialogs.modal = true;
        services.dialogs.whileOpen = [this] { signalQuit(); };

        ::testing::internal::CaptureStderr();
        // The editor's own close opens its question; a user quit opens the message about the list
        // instead.
        if (c.editorAsking)
            editor.close();
        else
            application->requestQuit(0, App::QuitBy::User);
        const QString stderrText = QString::fromStdString(::testing::internal::GetCapturedStderr());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_TRUE(application->quittingBySignal());
        EXPECT_EQ(services.dialogs.endedByProgram, 1) << "the box ended without an answer";
        EXPECT_EQ(services.dialogs.timedOut, 0);
        // Exactly one box in either form: after the signal, everything else goes to standard
        // error.
        EXPECT_EQ(services.dialogs.messages.size() + services.dialogs.questions.size(), 1) << "no second box";
        EXPECT_EQ(WindowFavoriteKiwis::existing(), nullptr) << "the editor closed";
        EXPECT_TRUE(stderrText.contains(listLostMessage(list, "Not a directory")))
            << stderrText.toStdString();
        if (c.settingsWritable) {
            // ReadPrefsImage takes one pointer per slot, so an array of pointers into the vector
            // is built; complete() proves the whole file was written before the quit returned.
            std::vector<ModeSettingsClass> read(kReceiverSlots);
            std::array<ModeSettingsClass*, kReceiverSlots> into{};
            for (int k = 0; k < kReceiverSlots; ++k)
                into[k] = &read[k];
            EXPECT_TRUE(ReadPrefsImage(readAll(prefsPath()), into).complete())
                << "written when the quit returned";
            EXPECT_EQ(read[1].prefsLastFreq, 7150.0);
        } else {
            EXPECT_TRUE(stderrText.contains("Could not save the settings to")) << stderrText.toStdString();
        }
        clearQuit();
    }
}
