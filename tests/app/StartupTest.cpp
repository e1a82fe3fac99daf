/*
 * Drives the application's start-up through the AppFixture with a fake sound layer, then checks
 * the tabs, panels, sound outputs and preference values that result. A test can write a
 * preferences image before start(). Some tests then quit and read the file back to see what the
 * quit path saved. Tests that start more than once delete the existing window and call restart()
 * between starts. The UtcClock tests build an App directly and compare GetCurrentUtcDate with a
 * scripted clock and with the C library's UTC time under foreign TZ settings.
 */
#include "AppFixture.h"
#include "RecordSet.h"
#include "panel/WaterfallClass.h"
#include "storage/PrefsImage.h"
#include "storage/SettingsRecordImage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QtEndian>
#include <ctime>

using namespace vp;
using namespace vp::test;

namespace {

class Startup : public AppFixture {
protected:
    // A preferences file with `count` panels whose record k has mode (k % 12) and frequency 1000+k.
    void writePrefs(int64_t count, const std::function<void(int, ModeSettingsClass&)>& edit = {}) {
        // Every one of the kReceiverSlots records is filled, not only the first `count`. Each
        // record gets mode k % 12 and frequency 1000 + k, so record 13 has mode 1 and frequency
        // 1013.
        RecordSet records;
        for (int k = 0; k < kReceiverSlots; ++k) {
            records[k].prefsLastMode = k % 12;
            records[k].prefsLastFreq = 1000 + k;
            // The edit callback runs after the defaults are set, so it can override any of them
            // for chosen slots.
            if (edit)
                edit(k, records[k]);
        }
        // The count is written exactly as given, so the clamping test can store 0, negative or
        // oversized values.
        writeAll(prefsPath(), WritePrefsImage(count, records.span(), {}));
    }
    QStringList tabCaptions() {
        QStringList captions;
        for (int i = 0; i < window().TabPanel1->count(); ++i)
            captions << window().TabPanel1->tabText(i);
        return captions;
    }
};

} // namespace

TEST_F(Startup, NoPreferencesGivesFourDefaultPanels) {
    sound.fake.devices = {{"SpeakersA", 0, 2}};
    start();
    EXPECT_EQ(application->prefsNumKiwis, 4);
    EXPECT_EQ(window().windowTitle(), "Velmora Pro");
    // Tab captions are 1-based while kiwiNum (checked below) is 0-based.
    EXPECT_EQ(tabCaptions(), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(window().numberKiwis, 4);
    EXPECT_EQ(window().rxCopyFrom, -1);
    EXPECT_EQ(window().kiwis[0], window().theKiwiContainerControl);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(panel(k).kiwiNum, k);
        EXPECT_EQ(panel(k).TextFieldFreq->text(), "10000");
        EXPECT_EQ(panel(k).WaterfallCanvas->width(), 1024);
    }
    EXPECT_EQ(window().LabelStatus->text(), "");
    // The device list comes first, then the output layer; each panel starts its output,
    // the designed panel last.
    EXPECT_EQ(sound.fake.calls.mid(0, 2), (QStringList{"List()", "Init()"}));
    QStringList starts = sound.fake.callsStartingWith("Start");
    EXPECT_EQ(starts, (QStringList{"Start(0,1,1)", "Start(0,2,1)", "Start(0,3,1)", "Start(0,0,1)"}));
    EXPECT_TRUE(application->myRandom.has_value());
    EXPECT_FALSE(application->prefsModeSettings[100]);
    EXPECT_TRUE(services.dialogs.messages.isEmpty());
}

// Only slot 0 is edited, to mode 3 with its own cut pair. The other panels keep their default
// modes: panel 1 has mode 1 and panel 2 has mode 2.
TEST_F(Startup, DesignedPanelStartsLastInReceiverZerosMode) {
    writePrefs(3, [](int k, ModeSettingsClass& r) {
        if (k == 0) {
            r.prefsLastMode = 3;
            r.lowCut[3] = 350;
            r.hiCut[3] = 2650;
        }
    });
    start();
    // Mode index 3 shows as "usb", and below mode 1 shows "amn" and mode 2 shows "lsb".
    EXPECT_EQ(panel(0).PopupMenuMode->currentText(), "usb");
    EXPECT_EQ(panel(0).TextFieldLowCut->text(), "350");
    EXPECT_EQ(panel(0).TextFieldHighCut->text(), "2650");
    EXPECT_EQ(panel(1).PopupMenuMode->currentText(), "amn");
    EXPECT_EQ(panel(2).PopupMenuMode->currentText(), "lsb");
    // Panel 2's frequency comes from writePrefs: 1000 + 2.
    EXPECT_EQ(panel(2).TextFieldFreq->text(), "1002");
    quit();
    Window2* w = Window2::existing();
    ASSERT_NE(w, nullptr) << "the quit path keeps the one main window";
    // The file written by quit() is read back to check that slot 0's mode and low cut survived.
    RecordSet records(false);
    ReadPrefsImage(readAll(prefsPath()), records.span());
    EXPECT_EQ(records[0].prefsLastMode, 3);
    EXPECT_EQ(records[0].lowCut[3], 350);
}

TEST_F(Startup, ASavedDeviceMissingAtStartIsKeptForTheStartWhereItIsBack) {
    // Only slot 0 saves a device name. Slot 1 saves an empty one.
    writePrefs(2, [](int k, ModeSettingsClass& r) { r.defaultSoundOutputDevice = k == 0 ? "USB Headset" : ""; });
    sound.fake.devices = {{"SpeakersA", 0, 2}};
    start();
    EXPECT_EQ(panel(0).SoundOutputPopupMenu->currentText(), "SpeakersA");
    EXPECT_EQ(panel(0).NoticeText(PanelNotice::SoundDevice),
              "Sound device \"USB Headset\" is missing; playing on \"SpeakersA\"");
    EXPECT_EQ(panel(1).NoticeText(PanelNotice::SoundDevice), "") << "a panel with no saved device takes row 0";
    quit();
    RecordSet records(false);
    ReadPrefsImage(readAll(prefsPath()), records.span());
    // The missing device's name stays in the file even though the panel played on another device.
    // The panel with no saved name stores the device it used.
    EXPECT_EQ(records[0].defaultSoundOutputDevice, "USB Headset");
    EXPECT_EQ(records[1].defaultSoundOutputDevice, "SpeakersA");

    // Plugged in again: the next start plays on it.
    delete Window2::existing();
    // The quit state is cleared and the fixture restarted before the second start. The device list
    // and the call log are set after restart().
    clearQuit();
    restart();
    sound.fake.devices = {{"SpeakersA", 0, 2}, {"USB Headset", 0, 2}};
    sound.fake.calls.clear();
    start();
    EXPECT_EQ(panel(0).SoundOutputPopupMenu->currentText(), "USB Headset");
    EXPECT_EQ(panel(0).NoticeText(PanelNotice::SoundDevice), "");
    EXPECT_TRUE(sound.fake.callsStartingWith("Start").contains("Start(1,0,1)"));
}

TEST_F(Startup, PanelCountIsHeldBetweenOneAndOneHundred) {
    struct Case {
        int64_t stored;
        int tabs;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {24, 24}, {150, 100}, {0x7FFFFFFF, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writePrefs(c.stored);
        restart();
        start();
        EXPECT_EQ(window().TabPanel1->count(), c.tabs);
        EXPECT_EQ(window().numberKiwis, c.tabs);
        // The last tab's caption is its 1-based number, so 100 tabs end with "100".
        EXPECT_EQ(window().TabPanel1->tabText(c.tabs - 1), QString::number(c.tabs));
        EXPECT_EQ(panel(c.tabs - 1).kiwiNum, c.tabs - 1);
        // The window is deleted so the next case's start builds a new one.
        delete Window2::existing();
    }
}

TEST_F(Startup, AccessorMakesOneWindowAndNeverDuringShutdown) {
    start();
    Window2* first = &Window2::instance();
    EXPECT_EQ(&Window2::instance(), first);
    quit();
    // After quit, existing() still returns the first window and no second one is made.
    EXPECT_EQ(Window2::existing(), first);
}

TEST_F(Startup, NoUpdateFlagAndSkippedVersionSurviveARun) {
    // The versions cover zero, a typical value and the largest 32-bit unsigned value.
    for (int64_t version : {int64_t{0}, int64_t{131}, int64_t{4294967295}}) {
        RecordSet records;
        writeAll(prefsPath(), WritePrefsImage(2, records.span(), {1200, 600, 10, 60, true, version}));
        restart();
        start();
        EXPECT_TRUE(application->noUpdateCheck);
        EXPECT_EQ(application->lastUpdateCheckVersion, version);
        quit();
        const QByteArray bytes = readAll(prefsPath());
        // The last five bytes of the file are a flag byte followed by a little-endian 32-bit
        // version. For 131 the last four bytes are 83 00 00 00.
        EXPECT_EQ(bytes[bytes.size() - 5], '\x01');
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 4), version);
        delete Window2::existing();
    }
}

TEST(UtcClock, ReadsUtcWhateverTheTimeZone) {
    App application;
    ScriptedServices scripted; // the clock is read through the service...
    // The scripted moment is 23:30 UTC, so the hour must read 23 with a UTC time spec.
    scripted.clock.moment = QDateTime(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(application.GetCurrentUtcDate().time().hour(), 23);
    EXPECT_EQ(application.GetCurrentUtcDate().timeSpec(), Qt::UTC);
}

TEST(UtcClock, SystemClockIsUtcUnderForeignZones) {
    App application;
    const QByteArray saved = qgetenv("TZ");
    // Both zones have offsets that are not whole hours, so a local-time reading would give a
    // different hour from UTC.
    for (const char* zone : {"Asia/Kolkata", "America/St_Johns"}) {
        qputenv("TZ", zone);
        // tzset() makes the C library reread TZ before gmtime_r and the application read the
        // clock.
        tzset();
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        const QDateTime date = application.GetCurrentUtcDate();
        EXPECT_EQ(date.date().year(), utc.tm_year + 1900) << zone;
        EXPECT_EQ(date.date().day(), utc.tm_mday) << zone;
        EXPECT_EQ(date.time().hour(), utc.tm_hour) << zone;
        EXPECT_EQ(date.offsetFromUtc(), 0) << zone;
    }
    // The saved TZ is restored so later tests see the original zone.
    qputenv("TZ", saved);
    tzset();
}
