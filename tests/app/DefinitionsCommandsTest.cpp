// Save Definitions and Open Definitions on the whole program: the file as the records stand,
// all-or-nothing opening, the panels' reload, and the receiver of a connected panel hearing
// the loaded tuning on the connection it already has.
#include "AppFixture.h"
#include "RecordSet.h"
#include "app/MainMenuBar.h"
#include "audio/UdpLink.h"
#include "storage/DefinitionsImage.h"
#include "storage/PrefsImage.h"
#include "tests/panel/ReceiverWire.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>

using namespace vp;
using namespace vp::test;

namespace {

// This is the whole message for an open that fails on content, with no path or reason added.
const QString kNotValid = "Not a valid definitions file";

class DefinitionsCommands : public AppFixture {
protected:
    QString file(const char* name) const { return folders.filePath(name); }

    // The dialog fake returns this path, so each command runs as if the user had picked it.
    void save(const QString& path) {
        services.fileDialogs.answers = {path};
        EXPECT_TRUE(application->_FileSaveDefinitions_Action());
    }
    void open(const QString& path) {
        services.fileDialogs.answers = {path};
        EXPECT_TRUE(application->_FileOpenDefinitions_Action());
    }
};

} // namespace

TEST_F(DefinitionsCommands, SaveThenOpenRestoresEveryRecordAndEveryPanel) {
    start();
    const int64_t panels = window().TabPanel1->count();
    panel(0).PopupMenuMode->setCurrentIndex(3);
    panel(0).TextFieldFreq->setText("7150");
    panel(1).TextFieldAddress->setText("rx.example");
    panel(1).TextFieldPort->setText("8074");
    panel(1).CheckBoxNetwork->setChecked(true);
    // Slot 50 has no panel, so this shows that records beyond the open tabs are saved and restored
    // too.
    record(50).prefsUserName = "slot without a panel";

    save(file("set.def"));
    ASSERT_EQ(services.fileDialogs.requests.size(), 1);
    EXPECT_TRUE(services.fileDialogs.requests[0].save);
    EXPECT_EQ(services.fileDialogs.requests[0].filterOrDefaultName, "Untitled.def");
    const QByteArray saved = readAll(file("set.def"));
    EXPECT_EQ(saved, WriteDefinitionsImage(recordList()));
    // 485204 is the magic number plus 100 records of 4852 bytes. The panel's address "rx.example"
    // adds 10 bytes and the slot-50 user name adds 20.
    EXPECT_EQ(saved.size(), 485204 + 10 + 20) << "the records' texts add their lengths";
    const std::vector<ModeSettingsClass> before = records();

    panel(0).PopupMenuMode->setCurrentIndex(0);
    panel(0).TextFieldFreq->setText("9999");
    panel(1).TextFieldAddress->setText("other.example");
    panel(1).CheckBoxNetwork->setChecked(false);
    record(50).prefsUserName = "changed";
    // The width is part of the prefs tail, not of a definitions file, so opening must not touch
    // it.
    application->savedWidth = 1234;

    open(file("set.def"));
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
    EXPECT_EQ(panel(0).PopupMenuMode->currentText(), "usb");
    EXPECT_EQ(panel(0).TextFieldLowCut->text(), "100");
    EXPECT_EQ(panel(0).TextFieldHighCut->text(), "2700");
    EXPECT_EQ(panel(0).TextFieldFreq->text(), "7150");
    EXPECT_EQ(panel(1).TextFieldAddress->text(), "rx.example");
    EXPECT_EQ(panel(1).TextFieldPort->text(), "8074");
    EXPECT_TRUE(panel(1).CheckBoxNetwork->isChecked());
    ASSERT_NE(panel(1).udpLink, nullptr);
    EXPECT_TRUE(panel(1).udpLink->hasStarted()) << "a record with the link on sets it up anew";
    // The reload of the panels writes their fields back into the records, so any value a panel
    // changed would show up here.
    EXPECT_EQ(records(), before) << "the panels' reload stores back what was loaded";
    // The count of panels, the geometry and the tabs are not part of a definitions file.
    EXPECT_EQ(application->prefsNumKiwis, 4);
    EXPECT_EQ(application->savedWidth, 1234);
    EXPECT_EQ(window().TabPanel1->count(), panels);

    save(file("again.def"));
    // Comparing the bytes proves that opening and saving again loses and adds nothing, even in
    // slots that have no panel.
    EXPECT_EQ(readAll(file("again.def")), saved) << "a file opened and saved again is byte-identical";
}

TEST_F(DefinitionsCommands, AFileThatIsNotAWholeDefinitionsFileChangesNothing) {
    start();
    RecordSet other;
    // Each slot gets its own frequency, so panel 2 showing 3002 proves the good file was taken and
    // the bad ones were not.
    for (int k = 0; k < kReceiverSlots; ++k)
        other[k].prefsLastFreq = 3000 + k;
    const QByteArray good = WriteDefinitionsImage(other.span());
    // After quit, the prefs file exists on disk. Its first word comes from the zero header, so it
    // reads 0, not 7428.
    quit(); // a preferences file to open by mistake
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"two bytes", good.left(2)},
        {"the magic number and three records", good.left(4 + 3 * 4852)},
        {"one byte short", good.chopped(1)},
        {"a text file", "4\n712.5 USB\nSpeakers\n"},
        {"the preferences file", readAll(prefsPath())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(file("bad.def"), c.bytes);
        const std::vector<ModeSettingsClass> before = records();
        services.dialogs.messages.clear();
        open(file("bad.def"));
        // Each case ends in the same single message, whatever was wrong with the file.
        EXPECT_EQ(services.dialogs.messages, QStringList{kNotValid});
        EXPECT_EQ(records(), before);
        // 10000 is the factory frequency, so panel 2 still shows the value from before the bad
        // file.
        EXPECT_EQ(panel(2).TextFieldFreq->text(), "10000");
    }
    // The same records, whole, are taken.
    writeAll(file("good.def"), good);
    open(file("good.def"));
    EXPECT_EQ(panel(2).TextFieldFreq->text(), "3002");
}

// The reasons of every kind of file that cannot be used are in FileProblemsTest.cpp.
TEST_F(DefinitionsCommands, CancelledDialogsAreSilentAndFilesThatCannotBeUsedAreNamed) {
    start();
    const std::vector<ModeSettingsClass> before = records();
    // An empty answer list makes both dialogs come back cancelled, which must produce no message.
    services.fileDialogs.answers = {};
    EXPECT_TRUE(application->_FileSaveDefinitions_Action());
    EXPECT_TRUE(application->_FileOpenDefinitions_Action());
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
    open(file("missing.def"));
    open(folders.path()); // a folder
    save(file("no such folder/set.def"));
    EXPECT_FALSE(QFileInfo::exists(file("no such folder")));
    // The five requests are the two cancelled dialogs, the missing file, the folder and the save
    // into a missing folder; only the last three produce messages.
    EXPECT_EQ(services.fileDialogs.requests.size(), 5);
    EXPECT_EQ(services.dialogs.messages,
              (QStringList{"Could not open definitions from \"" + file("missing.def") +
                               "\": No such file or directory",
                           "Could not open definitions from \"" + folders.path() + "\": Is a directory",
                           "Could not save definitions to \"" + file("no such folder/set.def") +
                               "\": No such file or directory"}));
    EXPECT_EQ(records(), before);
    EXPECT_EQ(QDir(folders.path()).entryList(QDir::Files), QStringList{});
}

TEST_F(DefinitionsCommands, SavingOverAFileReplacesItWhole) {
    start();
    // The old file is longer than any image written here, so bytes of it left past the new end
    // would make the comparison fail.
    writeAll(file("set.def"), QByteArray(600000, 'x'));
    save(file("set.def"));
    EXPECT_EQ(readAll(file("set.def")), WriteDefinitionsImage(recordList()));
    EXPECT_EQ(QDir(folders.path()).entryList(QDir::Files), QStringList{"set.def"})
        << "no temporary file left";
}

TEST_F(DefinitionsCommands, ConnectedPanelKeepsItsConnectionAndHearsTheLoadedTuning) {
    start();
    ReceiverWire wire;
    // The wire fakes the receiver's end of the connection and records the frames the panel sends.
    wire.attach(panel(0));
    WebsocketsClass* connection = panel(0).audioWebsocket;
    RecordSet loaded;
    loaded[0].prefsLastMode = 3;
    loaded[0].prefsLastFreq = 7150.0;
    loaded[0].prefsLastURL = "elsewhere.example";
    writeAll(file("set.def"), WriteDefinitionsImage(loaded.span()));

    open(file("set.def"));
    const QStringList frames = wire.audioFrames(panel(0));
    const QStringList modulations = frames.filter(QRegularExpression("^SET mod="));
    ASSERT_FALSE(modulations.isEmpty()) << frames.join(" | ").toStdString();
    EXPECT_EQ(modulations.last(), "SET mod=usb low_cut=100 high_cut=2700 freq=7150");
    // The same connection object means the tuning went over the existing link, not a new one.
    EXPECT_EQ(panel(0).audioWebsocket, connection);
    EXPECT_EQ(wire.audio.socket->state(), QAbstractSocket::ConnectedState);
    // Only the address differs from what the panel is connected to, and it must not start a
    // reconnect timer on its own.
    EXPECT_FALSE(panel(0).pendingConnectTimer && panel(0).pendingConnectTimer->isActive())
        << "a new address waits for the next connect";
    EXPECT_EQ(panel(0).TextFieldAddress->text(), "elsewhere.example");
}

TEST_F(DefinitionsCommands, LoadedValuesAreCorrectedShownAndWrittenAtQuitForEverySlot) {
    // Two panels this run; the file holds 100 slots, three of them left all zero.
    writeAll(prefsPath(), WritePrefsImage(2, RecordSet().span(), {1100, 500, 30, 60, false, 0}));
    // The two devices let the test tell the panel's current device apart from the one named in the
    // file.
    sound.fake.devices = {{"Headphones", 0, 2}, {"Speakers", 0, 2}};
    start();
    ASSERT_EQ(panel(0).SoundOutputPopupMenu->currentText(), "Headphones");
    RecordSet loaded;
    for (int k = 0; k < kReceiverSlots; ++k) {
        loaded[k].prefsLastURL = QString("rx%1.example").arg(k);
        loaded[k].defaultSoundOutputDevice = "Speakers";
    }
    for (int k : {1, 2}) {
        loaded[k].prefsLastPort = 0;
        loaded[k].prefsLastFreq = 0.0;
        loaded[k].prefsWaterfallGain = 0;
        loaded[k].prefsWaterfallOffset = 0;
    }
    writeAll(file("set.def"), WriteDefinitionsImage(loaded.span()));
    // The calls are cleared so that only the calls made by opening the file are counted.
    sound.fake.calls.clear();

    open(file("set.def"));
    EXPECT_EQ(panel(1).TextFieldAddress->text(), "rx1.example");
    EXPECT_EQ(panel(1).TextFieldPort->text(), "8073");
    EXPECT_EQ(panel(1).TextFieldFreq->text(), "10000");
    EXPECT_EQ(panel(1).SliderWaterfallGain->value(), 100);
    EXPECT_EQ(panel(1).SliderWaterfallMinDb->value(), 200);
    // The sound output keeps its device; the record holds the file's name for the next start.
    EXPECT_EQ(panel(0).SoundOutputPopupMenu->currentText(), "Headphones");
    // No call starting with "Start" means the sound output was not reopened for the loaded device
    // name.
    EXPECT_TRUE(sound.fake.callsStartingWith("Start").isEmpty());
    EXPECT_EQ(record(0).defaultSoundOutputDevice, "Speakers");
    // Slot 2 has no panel this run, so its 8073 comes from the read corrections alone, not from a
    // panel reload.
    EXPECT_EQ(record(2).prefsLastPort, 8073);
    EXPECT_EQ(record(99).prefsLastURL, "rx99.example");

    quit();
    RecordSet written;
    // The prefs file written at quit is read back with the same reader the next start would use.
    const PrefsReadResult result = ReadPrefsImage(readAll(prefsPath()), written.span());
    ASSERT_TRUE(result.complete());
    EXPECT_EQ(result.numKiwis, 2);
    for (int k = 0; k < kReceiverSlots; ++k)
        EXPECT_EQ(written[k], record(k)) << k;
    // The corrected 10000 of panel-less slot 2 is what is stored, not the file's zero.
    EXPECT_EQ(written[2].prefsLastFreq, 10000.0);
    EXPECT_EQ(written[99].prefsLastURL, "rx99.example");
}

TEST_F(DefinitionsCommands, MenuItemsReachTheCommands) {
    start();
    MainMenuBar* bar = MainMenuBar::of(&window());
    ASSERT_NE(bar, nullptr);
    services.fileDialogs.answers = {file("menu.def")};
    bar->item("FileSaveDefinitions")->trigger();
    EXPECT_EQ(readAll(file("menu.def")), WriteDefinitionsImage(recordList()));

    record(0).prefsLastFreq = 7000;
    writeAll(file("menu.def"), WriteDefinitionsImage(recordList()));
    services.fileDialogs.answers = {file("menu.def")};
    bar->item("FileOpenDefinitions")->trigger();
    EXPECT_EQ(panel(0).TextFieldFreq->text(), "7000");

    // The count 1 makes the text hold entries. The one entry has no device line, so its device is
    // an empty text, and "USB" selects mode row 3.
    writeAll(file("ale.txt"), "1\n5000 USB\n");
    services.fileDialogs.answers = {file("ale.txt")};
    bar->item("FileLoadCorvaneALEDefinitions")->trigger();
    EXPECT_EQ(panel(0).TextFieldFreq->text(), "5000");
    EXPECT_EQ(panel(0).PopupMenuMode->currentText(), "usb");
    // One dialog request per menu item shows that each item reached its own command.
    EXPECT_EQ(services.fileDialogs.requests.size(), 3);
}
