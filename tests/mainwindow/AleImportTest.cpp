// The ALE decoder import on three panels: every value goes through the panel's controls, so the
// receiver, the settings record and the sound output follow; a device no row names ends it, and
// a message says where.
#include "AppFixture.h"
#include "app/MainMenuBar.h"
#include "RecordSet.h"
#include "audio/UdpLink.h"
#include "storage/PrefsImage.h"
#include "tests/panel/ReceiverWire.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>

using namespace vp;
using namespace vp::test;

namespace {

// The first line must be a count of at least one, or nothing is applied. The lines after it are
// pairs: a frequency with an optional sideband, then a device name. The pairs go to the panels in
// tab order. Here the fourth pair (906.0 USB) has no panel and is dropped, and the third has no
// sideband, so that panel stays on am.
const QByteArray kWorkedExample = "4\n712.5 USB\nSpeakers\n596.0 LSB\nHeadphones\n537.5\nSpeakers\n"
                                  "906.0 USB\nSpeakers\n";

// Each test gets three panels saved on the same device, so any change an import makes to a panel
// shows up against that common start.
class AleImport : public AppFixture {
protected:
    // The prefs image is written before start() so the panels load from it. Rows sorted by name
    // put Headphones before Line Out before Speakers in every menu.
    void SetUp() override {
        AppFixture::SetUp();
        // Three panels on "Line Out"; menus list the rows by name.
        sound.fake.devices = {{"Speakers", 0, 2}, {"Headphones", 0, 2}, {"Line Out", 0, 2}};
        RecordSet records;
        for (int k = 0; k < 3; ++k)
            records[k].defaultSoundOutputDevice = "Line Out";
        writeAll(prefsPath(), WritePrefsImage(3, records.span(), {1100, 500, 30, 60, false, 0}));
        start();
        // A tab other than the first is selected so the tests can check that the import leaves the
        // selection where it was.
        window().TabPanel1->setCurrentIndex(1);
    }

    // Runs the real menu action through the scripted file dialog. The action reports true in every
    // case here, including an empty file, a cancelled dialog and a missing file.
    void import(const QByteArray& text) {
        const QString path = folders.filePath("ale.txt");
        writeAll(path, text);
        services.fileDialogs.answers = {path};
        EXPECT_TRUE(window()._FileLoadCorvaneALEDefinitions_Action());
    }

    // A panel's visible frequency text, mode and sound device. The defaulted equality and the
    // stream operator let EXPECT_EQ compare them and print them on failure.
    struct Shown {
        QString freq, mode, device;
        bool operator==(const Shown&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Shown& s) {
            return os << s.freq.toStdString() << " " << s.mode.toStdString() << " " << s.device.toStdString();
        }
    };
    Shown shown(int k) {
        return {panel(k).TextFieldFreq->text(), panel(k).PopupMenuMode->currentText(),
                panel(k).SoundOutputPopupMenu->currentText()};
    }
    // What a panel shows after SetUp when no entry has reached it.
    static inline const Shown kUntouched{"10000", "am", "Line Out"};
};

} // namespace

TEST_F(AleImport, WorkedExampleTunesThePanelsInTabOrder) {
    // The wire records the frames panel 0 sends, and ticking Network makes panel 0 report over
    // UDP. The calls and datagrams recorded during start-up are cleared so only the import's
    // remain.
    ReceiverWire wire;
    wire.attach(panel(0));
    panel(0).CheckBoxNetwork->setChecked(true);
    sound.fake.calls.clear();
    sound.fake.datagrams.clear();

    import(kWorkedExample);
    EXPECT_EQ(shown(0), (Shown{"712.5", "usb", "Speakers"}));
    EXPECT_EQ(shown(1), (Shown{"596.0", "lsb", "Headphones"}));
    EXPECT_EQ(shown(2), (Shown{"537.5", "am", "Speakers"}));
    EXPECT_EQ(window().TabPanel1->currentIndex(), 1) << "the selected tab stays";
    EXPECT_TRUE(services.dialogs.messages.isEmpty()) << "every entry applied: nothing to say";

    // The receiver hears the frequency with the old mode first, then the new mode.
    const QStringList modulations = wire.audioFrames(panel(0)).filter(QRegularExpression("^SET mod="));
    // At least two frames are needed because the first and the last are compared separately.
    ASSERT_GE(modulations.size(), 2);
    // At this point the mode is still am with its -5000..5000 cuts. The usb frame that follows has
    // 100..2700.
    EXPECT_EQ(modulations.first(), "SET mod=am low_cut=-5000 high_cut=5000 freq=712.5");
    EXPECT_EQ(modulations.last(), "SET mod=usb low_cut=100 high_cut=2700 freq=712.5");
    // The new frequency is reported over the UDP link of the panel that has it on.
    ASSERT_EQ(sound.fake.datagrams.size(), 1u);
    // 712.5 times 1000 is 712500, padded to nine digits as 000712500. Together with "freq:" that
    // makes 14 characters; the length of 15 also takes in the literal's terminating zero byte.
    EXPECT_EQ(sound.fake.datagrams[0], QByteArray("freq:000712500", 15));
    EXPECT_EQ(sound.fake.datagramPorts[0], udpLinkPorts().report);
    // Sound outputs restarted on the chosen devices ("Speakers" is ordinal 0, "Headphones" 1).
    EXPECT_EQ(sound.fake.callsStartingWith("Start"),
              (QStringList{"Start(0,0,1)", "Start(1,1,1)", "Start(0,2,1)"}));

    // Quitting writes the prefs file, so reading it back shows what the import saved.
    quit();
    RecordSet written;
    ASSERT_TRUE(ReadPrefsImage(readAll(prefsPath()), written.span()).complete());
    // Mode numbers as saved: usb is 3, lsb is 2, am is 0. The third entry had no sideband, so it
    // keeps am (0).
    const struct {
        double freq;
        int64_t mode;
        const char* device;
    } expected[] = {{712.5, 3, "Speakers"}, {596.0, 2, "Headphones"}, {537.5, 0, "Speakers"}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(written[k].prefsLastFreq, expected[k].freq) << k;
        EXPECT_EQ(written[k].prefsLastMode, expected[k].mode) << k;
        EXPECT_EQ(written[k].defaultSoundOutputDevice, expected[k].device) << k;
    }
}

// Only the leading number goes into the frame. Nothing else on the line changes the mode, so
// exactly one am frame is sent.
TEST_F(AleImport, AFrequencyTextWithMoreWordsReachesTheReceiverOnlyAsANumber) {
    ReceiverWire wire;
    wire.attach(panel(0));
    import("1\n7000 x=1 y\nSpeakers\n");
    EXPECT_EQ(panel(0).TextFieldFreq->text(), "7000 x=1 y") << "the field keeps the text";
    EXPECT_EQ(wire.audioFrames(panel(0)).filter(QRegularExpression("^SET mod=")),
              QStringList{"SET mod=am low_cut=-5000 high_cut=5000 freq=7000"});
}

// The UTF-8 byte order mark and the CRLF endings must not reach the frequency or device text.
TEST_F(AleImport, WindowsLineEndsAndAByteOrderMarkGiveTheSameResult) {
    QByteArray crlf = kWorkedExample;
    crlf.replace("\n", "\r\n");
    import("\xEF\xBB\xBF" + crlf);
    EXPECT_EQ(shown(0), (Shown{"712.5", "usb", "Speakers"}));
    EXPECT_EQ(shown(1), (Shown{"596.0", "lsb", "Headphones"}));
    EXPECT_EQ(shown(2), (Shown{"537.5", "am", "Speakers"}));
}

TEST_F(AleImport, AnUnknownDeviceEndsTheImportAfterItsEntrysTuningAndSaysWhere) {
    const struct {
        const char* what;
        QByteArray text;
        Shown first, second; // the first two panels afterwards; the third stays untouched
        QString message;
    } cases[] = {
        {"on the second panel, a later entry left", "1\n7000 LSB\nSpeakers\n14100 USB\nspeakers\n3500\nHeadphones\n",
         {"7000", "lsb", "Speakers"}, {"14100", "usb", "Line Out"}, // device names are case-sensitive
         "The ALE import stopped at Kiwi 2: its Audio Device menu has no device named \"speakers\". Its frequency "
         "and sideband were set, its sound device was not. The entry for Kiwi 3 was not applied."},
        {"a last entry without its device line", "1\n9000\nSpeakers\n9100 LSB\n",
         {"9000", "am", "Speakers"}, {"9100", "lsb", "Line Out"},
         "The ALE import stopped at Kiwi 2: its Audio Device menu has no device named \"\". Its frequency and "
         "sideband were set, its sound device was not."},
        {"on the first panel, without a sideband, a control character in the name, a fourth entry without panel",
         "1\n5000\nLine\x1bOut\n6000\nSpeakers\n7000\nSpeakers\n8000\nSpeakers\n",
         {"5000", "am", "Line Out"}, kUntouched,
         "The ALE import stopped at Kiwi 1: its Audio Device menu has no device named \"Line?Out\". Its frequency "
         "was set, its sound device was not. The entries for Kiwi 2 to Kiwi 3 were not applied."},
    };
    // Each case starts fresh panels and an empty message list, so earlier cases cannot leak into
    // its results.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        start();
        services.dialogs.messages.clear();
        import(c.text);
        EXPECT_EQ(shown(0), c.first);
        EXPECT_EQ(shown(1), c.second);
        EXPECT_EQ(shown(2), kUntouched);
        EXPECT_EQ(services.dialogs.messages, QStringList{c.message});
    }
}

// A panel playing on the first row in place of a saved device that is missing: an import that
// names that row makes it the panel's device, as a pick in the menu does; so does Duplicate.
TEST_F(AleImport, TheRowShownForAMissingDeviceIsThePanelsOnceImportedOrDuplicated) {
    // restart() comes before the prefs are rewritten, so the next start() loads panels whose
    // device "Gone" is not among the fake's rows.
    RecordSet records;
    for (int k = 0; k < 3; ++k)
        records[k].defaultSoundOutputDevice = "Gone";
    restart();
    writeAll(prefsPath(), WritePrefsImage(3, records.span(), {1100, 500, 30, 60, false, 0}));
    start();
    // The panel falls back to row 0, and the import names that row by its own text.
    const QString standIn = panel(0).SoundOutputPopupMenu->itemText(0);
    ASSERT_EQ(panel(0).SoundOutputPopupMenu->currentIndex(), 0);
    ASSERT_EQ(panel(0).NoticeText(PanelNotice::SoundDevice),
              "Sound device \"Gone\" is missing; playing on \"" + standIn + "\"");

    import("1\n7000 LSB\n" + standIn.toUtf8() + "\n");
    EXPECT_EQ(record(0).defaultSoundOutputDevice, standIn);
    EXPECT_EQ(panel(0).NoticeText(PanelNotice::SoundDevice), "");
    EXPECT_EQ(record(1).defaultSoundOutputDevice, "Gone") << "no entry for it";

    // Selecting tab 0 makes panel 0 the Duplicate source. The queued true answers its
    // confirmation.
    window().TabPanel1->setCurrentIndex(0);
    services.dialogs.confirmAnswers = {true};
    EXPECT_TRUE(MainMenuBar::of(&window())->dispatch("EditDuplicateThisRxToOthers"));
    for (int k : {1, 2}) {
        EXPECT_EQ(record(k).defaultSoundOutputDevice, standIn) << k;
        EXPECT_EQ(panel(k).NoticeText(PanelNotice::SoundDevice), "") << k;
    }
}

// The fourth and fifth entries have no panel, so the unknown device "Nowhere" in the fifth is
// never looked up.
TEST_F(AleImport, EntriesBeyondThePanelsAreIgnoredAndFewerLeaveTheRestAlone) {
    import("1\n1000\nSpeakers\n2000\nSpeakers\n3000\nSpeakers\n4000\nSpeakers\n5000\nNowhere\n");
    EXPECT_EQ(shown(2), (Shown{"3000", "am", "Speakers"}));
    EXPECT_TRUE(services.dialogs.messages.isEmpty()) << "an unknown device without a panel says nothing";

    import("9\n6000 USB\nHeadphones\n");
    // A count of 9 with a single pair still applies that pair. Panel 1 keeps the 2000 from the
    // first import.
    EXPECT_EQ(shown(0), (Shown{"6000", "usb", "Headphones"}));
    EXPECT_EQ(shown(1), (Shown{"2000", "am", "Speakers"}));
}

// The counts 0 and -2, and an empty file, all leave every panel as SetUp left it.
TEST_F(AleImport, NothingChangesForACountBelowOneOrNoFile) {
    for (const QByteArray& text :
         {QByteArray("0\n7000 USB\nSpeakers\n"), QByteArray("-2\n7000 USB\nSpeakers\n"), QByteArray()}) {
        import(text);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(shown(k), kUntouched) << text.toStdString();
    }
    // No queued answer makes the file dialog return nothing, which counts as cancelled.
    services.fileDialogs.answers = {};
    EXPECT_TRUE(window()._FileLoadCorvaneALEDefinitions_Action());
    EXPECT_TRUE(services.dialogs.messages.isEmpty()) << "a cancelled dialog is silent";
    // A path that does not exist produces one message that carries the system's error text.
    const QString missing = folders.filePath("missing.txt");
    services.fileDialogs.answers = {missing};
    EXPECT_TRUE(window()._FileLoadCorvaneALEDefinitions_Action());
    EXPECT_EQ(shown(0), kUntouched);
    EXPECT_EQ(services.dialogs.messages, QStringList{"Could not load Corvane ALE definitions from \"" +
                                                     missing + "\": No such file or directory"});
    EXPECT_EQ(services.fileDialogs.requests.last().filterOrDefaultName, "") << "no file type filter";
}

// The rows sort to Headphones, Speakers, Speakers. Panel 1's "Speakers" therefore lands on index
// 1, the first of the two rows with that name, not index 2.
TEST_F(AleImport, TheFirstOfTwoRowsWithTheSameNameIsChosen) {
    restart();
    sound.fake.devices = {{"Speakers", 0, 2}, {"Headphones", 0, 2}, {"Speakers", 0, 2}};
    start();
    sound.fake.calls.clear();
    import("1\n7000\nHeadphones\n7000\nSpeakers\n");
    EXPECT_EQ(panel(1).SoundOutputPopupMenu->currentIndex(), 1) << "rows: Headphones, Speakers, Speakers";
    EXPECT_EQ(panel(0).SoundOutputPopupMenu->currentIndex(), 0);
}
