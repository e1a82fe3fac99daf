/*
 * Runs the program against the files at prefsPath() and besidePath() and checks the preferences
 * file byte for byte. The tests cover where the file is read from and written to, what a first
 * run, a clearing start, or a damaged or unreadable file leads to, and which copies are kept aside
 * under which names. Input files are built with WritePrefsImage from record sets. Each test drives
 * the fixture's start(), quit() and restart(), and the checks read the panel count, which is
 * stored as a little-endian integer at offset 4006.
 */
#include "AppFixture.h"
#include "RecordSet.h"
#include "storage/PrefsImage.h"
#include "storage/SettingsRecordImage.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QtEndian>

using namespace vp;
using namespace vp::test;

namespace {

class PrefsFile : public AppFixture {
protected:
    // Reads with no size check, so the caller must pass at least 4010 bytes.
    static int32_t countOf(const QByteArray& bytes) {
        return qFromLittleEndian<qint32>(bytes.constData() + 4006);
    }
    // Offset of record k in a file whose texts before it are all empty.
    static qsizetype recordOffset(int k) { return 4010 + qsizetype(k) * 4820; }
};

} // namespace

TEST_F(PrefsFile, FirstRunWritesTheDefaultsAtQuit) {
    start();
    EXPECT_FALSE(QFileInfo::exists(prefsPath())) << "the defaults alone write nothing";
    quit();
    const QByteArray bytes = readAll(prefsPath());
    // 486031 is recordOffset(100) plus the 21 trailing bytes that other tests leave out of their
    // comparisons.
    ASSERT_EQ(bytes.size(), 486031);
    EXPECT_EQ(countOf(bytes), 4);
    RecordSet defaults;
    // The expected file holds the default records with the window's own width, height and position
    // at quit.
    const QByteArray expected =
        WritePrefsImage(4, defaults.list, {window().width(), window().height(), window().x(), window().y()});
    EXPECT_EQ(bytes, expected);
    EXPECT_FALSE(QFileInfo::exists(besidePath()));
}

TEST_F(PrefsFile, SlotsWithoutPanelsAreWrittenBackByteForByte) {
    RecordSet crafted;
    // Slots 0 and 1 keep their defaults, so the texts before slot 2 stay empty and recordOffset(2)
    // is where slot 2 starts.
    for (int k = 2; k < kReceiverSlots; ++k) {
        ModeSettingsClass& r = *crafted.list[k];
        r.prefsLastURL = QString("rx%1.example.net").arg(k);
        r.prefsLastPort = 8000 + k;
        r.prefsLastMode = 4294967295;
        r.prefsUpdateWaterfall = k % 2;
        r.prefsSquelchedDeadSpace = 0.123 * k;
        r.prefsPlayThru = 7;
        r.lowCut[19] = -k;
        r.slope[17] = 1.0 / k;
    }
    // Two panels, so slots 2 and up have no panel to load them into.
    const QByteArray file = WritePrefsImage(2, crafted.list, {1100, 500, 30, 60, false, 0});
    writeAll(prefsPath(), file);
    start();
    EXPECT_EQ(window().TabPanel1->count(), 2);
    quit();
    const QByteArray bytes = readAll(prefsPath());
    ASSERT_EQ(bytes.size(), file.size());
    EXPECT_EQ(countOf(bytes), 2);
    // recordOffset(2) is 4010 + 2 × 4820 = 13650.
    const qsizetype from = recordOffset(2);
    // The comparison runs from slot 2 up to 21 bytes before the end, leaving out the bytes after
    // the records.
    const qsizetype to = file.size() - 21;
    EXPECT_TRUE(bytes.mid(from, to - from) == file.mid(from, to - from)) << "slots 2..99 changed";
}

TEST_F(PrefsFile, FileBesideTheProgramWinsForReadingAndWriting) {
    RecordSet beside;
    beside.list[0]->prefsLastFreq = 7150.5;
    // The file beside the program has 3 panels and a frequency for panel 0; the one in the
    // preferences folder has 5 panels.
    writeAll(besidePath(), WritePrefsImage(3, beside.list, {}));
    RecordSet config;
    const QByteArray configBytes = WritePrefsImage(5, config.list, {});
    writeAll(prefsPath(), configBytes);
    start();
    EXPECT_EQ(window().TabPanel1->count(), 3);
    EXPECT_EQ(panel(0).TextFieldFreq->text(), "7150.5");
    quit();
    EXPECT_EQ(countOf(readAll(besidePath())), 3);
    EXPECT_EQ(readAll(prefsPath()), configBytes);

    // The one beside the program cannot be read: it is moved aside, and the quit writes the
    // factory settings where it was, never over the file in the preferences folder.
    QFile::remove(besidePath());
    // A directory at the beside path makes that file unreadable.
    ASSERT_TRUE(QDir().mkpath(besidePath()));
    restart();
    start();
    EXPECT_EQ(window().TabPanel1->count(), 4);
    EXPECT_TRUE(QFileInfo(besidePath() + ".damaged").isDir());
    quit();
    EXPECT_EQ(countOf(readAll(besidePath())), 4);
    EXPECT_EQ(readAll(prefsPath()), configBytes);
}

TEST_F(PrefsFile, ShiftControlAtStartClearsTheSettings) {
    // With both keys held, the start discards the settings and shows one message.
    services.keyboard.held = Qt::ShiftModifier | Qt::ControlModifier;
    start();
    EXPECT_EQ(services.dialogs.messages, QStringList{"Settings cleared"});
    EXPECT_EQ(window().TabPanel1->count(), 4);
    EXPECT_FALSE(QFileInfo::exists(prefsPath() + ".previous")) << "no file, no copy";

    // Files in both places: only the one beside the program goes, the defaults apply, and the
    // quit writes them where that file was: the one in the preferences folder stays as it is.
    restart();
    services.dialogs.messages.clear();
    RecordSet nine;
    writeAll(besidePath(), WritePrefsImage(9, nine.list, {}));
    // The same records with 7 panels, so the two files can be told apart by their counts.
    const QByteArray seven = WritePrefsImage(7, nine.list, {});
    writeAll(prefsPath(), seven);
    start();
    EXPECT_EQ(services.dialogs.messages, QStringList{"Settings cleared"});
    EXPECT_FALSE(QFileInfo::exists(besidePath()));
    EXPECT_EQ(countOf(readAll(besidePath() + ".previous")), 9) << "the cleared file is kept beside itself";
    EXPECT_EQ(window().TabPanel1->count(), 4);
    quit();
    EXPECT_EQ(countOf(readAll(besidePath())), 4);
    EXPECT_EQ(readAll(prefsPath()), seven) << "the file in the other place is never replaced";
    EXPECT_EQ(countOf(readAll(besidePath() + ".previous")), 9);

    // Cleared again: the earlier copy stays, the new one takes the next name.
    QFile::remove(besidePath());
    QFile::remove(besidePath() + ".previous");
    restart();
    start();
    quit();
    EXPECT_EQ(countOf(readAll(prefsPath() + ".previous")), 7);
    restart();
    // A 6-panel file is cleared next; .previous is already taken, so this copy goes to
    // .previous.2.
    writeAll(prefsPath(), WritePrefsImage(6, nine.list, {}));
    start();
    EXPECT_EQ(countOf(readAll(prefsPath() + ".previous")), 7);
    EXPECT_EQ(countOf(readAll(prefsPath() + ".previous.2")), 6);

    // Only one of the two keys held: nothing is cleared.
    restart();
    services.dialogs.messages.clear();
    services.keyboard.held = Qt::ShiftModifier;
    start();
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
    EXPECT_EQ(window().TabPanel1->count(), 4);
}

TEST_F(PrefsFile, UnreadablePreferencesAreKeptAsideAndDefaultsApply) {
    ASSERT_TRUE(QDir().mkpath(prefsPath())); // a directory where the file should be
    writeAll(prefsPath() + "/inside", "keep me");
    start();
    EXPECT_EQ(window().TabPanel1->count(), 4);
    // The directory is renamed with its contents intact.
    EXPECT_EQ(readAll(prefsPath() + ".damaged/inside"), "keep me");
    quit();
    EXPECT_EQ(readAll(prefsPath()).size(), 486031) << "a fresh file replaces what could not be read";
    EXPECT_EQ(readAll(prefsPath() + ".damaged/inside"), "keep me");
}

TEST_F(PrefsFile, DamagedFileStartsWithWhatCanBeRead) {
    RecordSet written;
    written.list[0]->prefsLastFreq = 3500;
    const QByteArray full = WritePrefsImage(3, written.list, {1100, 500, 30, 60, false, 0});
    // Worked cuts: 0 and 5000 end before record 0 is whole, 8930 ends 100 bytes into record 1, and
    // the last cut is 3 bytes short of the end.
    for (qsizetype cut : {qsizetype(0), qsizetype(5000), recordOffset(1) + 100, full.size() - 3}) {
        SCOPED_TRACE(cut);
        writeAll(prefsPath(), full.left(cut));
        restart();
        start();
        // The count needs bytes 4006 to 4009, so any cut of 4010 bytes or more keeps the 3 panels,
        // and shorter ones fall back to the default 4.
        const int expectedTabs = cut >= 4010 ? 3 : 4;
        EXPECT_EQ(window().TabPanel1->count(), expectedTabs);
        // Panel 0's frequency needs all of record 0, which ends at recordOffset(1); any shorter
        // cut leaves the default 10000.
        EXPECT_EQ(panel(0).TextFieldFreq->text(), cut > recordOffset(1) ? "3500" : "10000");
    }
}

TEST_F(PrefsFile, APartlyReadFileIsKeptBeforeTheQuitWritesANewOne) {
    RecordSet written;
    written.list[0]->prefsLastFreq = 3500;
    const QByteArray full = WritePrefsImage(3, written.list, {1100, 500, 30, 60, false, 0});
    writeAll(prefsPath(), full);
    start();
    quit();
    EXPECT_FALSE(QFileInfo::exists(prefsPath() + ".damaged")) << "a whole file is not copied";

    // Half the file still holds the count and record 0, so the start reads 3500 from it.
    const QByteArray cut = full.left(full.size() / 2);
    const QByteArray shorter = full.left(5000);
    writeAll(prefsPath(), cut);
    restart();
    start();
    EXPECT_EQ(panel(0).TextFieldFreq->text(), "3500") << "what could be read is used";
    quit();
    // At quit the partly read file is copied aside as .damaged before the whole new file is
    // written in its place.
    EXPECT_EQ(readAll(prefsPath() + ".damaged"), cut);
    EXPECT_EQ(readAll(prefsPath()).size(), 486031) << "a whole file replaces it";

    writeAll(prefsPath(), shorter);
    restart();
    start();
    quit();
    EXPECT_EQ(readAll(prefsPath() + ".damaged"), cut) << "an earlier copy is never overwritten";
    // The second damaged copy takes the next free name.
    EXPECT_EQ(readAll(prefsPath() + ".damaged.2"), shorter);
}

TEST_F(PrefsFile, HeaderGarbageIsRewrittenClean) {
    RecordSet written;
    QByteArray file = WritePrefsImage(2, written.list, {});
    file = QByteArray(4000, '\xAB') +
           QByteArray("\x03"
                      "xyz"
                      "\x00",
                      5) +
           QByteArray("\x11\x22\x33\x44", 4) + file.mid(4006);
    writeAll(prefsPath(), file);
    start();
    EXPECT_EQ(window().TabPanel1->count(), 2);
    quit();
    const QByteArray bytes = readAll(prefsPath());
    // Whatever the header held, the quit writes its first 4006 bytes as zeros.
    EXPECT_EQ(bytes.left(4006), QByteArray(4006, '\0'));
}

TEST_F(PrefsFile, MissingPreferencesFolderIsCreated) {
    // Several missing levels of folders under the preferences path are created when the quit
    // writes.
    application->preferencesFolder = folders.filePath("config/not/yet/there");
    start();
    quit();
    EXPECT_EQ(readAll(folders.filePath("config/not/yet/there/VelmoraPro Prefs")).size(), 486031);
}

TEST_F(PrefsFile, WriteReadWriteIsStable) {
    start();
    quit();
    const QByteArray first = readAll(prefsPath());
    restart();
    start();
    quit();
    // Everything but the last 21 bytes matches after a second read and write.
    EXPECT_EQ(readAll(prefsPath()).left(first.size() - 21), first.left(first.size() - 21));
}
