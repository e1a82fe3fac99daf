#include "app/App.h"

#include "app/StartupGuard.h"
#include "app/WindowSettings.h"
#include "lists/KiwiListClass.h"
#include "lists/ListEditorWindows.h"
#include "lists/ReceiverListFile.h"
#include "mainwindow/Window2.h"
#include "panel/KiwiContainerControl.h"
#include "platform/Services.h"
#include "platform/ToolTips.h"
#include "platform/sound/KiwiSupport.h"
#include "schedules/SkedWindow.h"
#include "storage/FileAccess.h"
#include "storage/PrefsImage.h"
#include "storage/SettingsRecordImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace vp {

namespace {

App* theApp = nullptr;

// A preferences file holds at most 4,010 + 100 records of at most 4,820 + 4 x 255 bytes + 21.
constexpr qint64 kMaxPrefsBytes = 1 << 20;

void report(const QString& line) {
    std::fprintf(stderr, "Velmora Pro: %s\n", qUtf8Printable(line));
}

// Keeps the preferences file (or whatever stands in its place) beside itself under the first
// free name of "<name><suffix>", "<name><suffix>.2", ... up to ".100": moved, or copied with
// the original left in place. The new name, or the reason nothing was kept.
enum class Keep { Move, Copy };
struct KeptAside {
    QString name;
    QString problem;
};
KeptAside keepAside(const QString& path, const QString& suffix, Keep how) {
    for (int n = 1; n <= 100; ++n) {
        const QString target = path + suffix + (n == 1 ? QString() : QStringLiteral(".%1").arg(n));
        if (QFileInfo::exists(target))
            continue;
        QFile file(path);
        if (how == Keep::Move ? file.rename(target) : file.copy(target))
            return {target, QString()};
        return {QString(), file.errorString()};
    }
    return {QString(), QStringLiteral("every name up to \"%1%2.100\" is taken").arg(path, suffix)};
}

QString factorySettingsInUse() {
    return QStringLiteral("The factory settings are in use.");
}

} // namespace

App& app() {
    if (!theApp)
        throw std::logic_error("the application object does not exist");
    return *theApp;
}

App::App() {
    theApp = this;
    applicationFolder = QCoreApplication::applicationDirPath();
    preferencesFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    _ApplicationAddMenuHandlers();
}

App::~App() {
    if (theApp == this)
        theApp = nullptr;
}

ModeSettingsClass& App::settings(int64_t slot) {
    if (slot < 0 || slot >= kReceiverSlots || !prefsModeSettings[slot])
        throw std::out_of_range("no settings record for receiver " + std::to_string(slot));
    return *prefsModeSettings[slot];
}

void App::Event_Open() {
    // A signal can end the run before this queued start has run.
    if (quitting_)
        return;
    guardedStep("the sound device list", [this] { BuildSoundDevices(); });
    guardedStep("the sound output", [] { kiwiSupport().InitKiwiSdrSoundOutput(); });
    myRandom.emplace(QRandomGenerator::global()->generate());
    for (int slot = 0; slot < kReceiverSlots; ++slot)
        if (!prefsModeSettings[slot])
            prefsModeSettings[slot] = std::make_unique<ModeSettingsClass>();
    if (!guardedStep("reading the preferences", [this] { ReadPrefs(); })) {
        // Whatever the file holds was not understood: leave it alone at quit.
        prefsWriteAllowed_ = false;
        prefsNumKiwis = std::clamp<int64_t>(prefsNumKiwis, 1, kReceiverSlots);
    }
    // A signal while a message about the settings file waited ended the run there: no window,
    // no receiver.
    if (quitting_)
        return;
    const int64_t mode = settings(0).prefsLastMode;

    // Without its main window the program cannot go on.
    try {
        Window2::instance().init();
        Window2::instance().theKiwiContainerControl->init(mode);
        Window2::instance().StartUdpLinks();
    } catch (const std::exception& e) {
        report(QStringLiteral("start-up failed: %1").arg(QString::fromUtf8(e.what())));
        dialogs().message(QStringLiteral("Start-up failed: %1").arg(QString::fromUtf8(e.what())));
        QCoreApplication::exit(1);
        return;
    }

    guardedStep("the rollover list", [this] { UpdateRolloverKiwiList(); });
    guardedStep("the receiver directory", [this] { GetKiwiList(); });
    if (!noUpdateCheck)
        guardedStep("the update check", [this] { CheckForTheLatestVersion(); });
}

bool App::Event_CancelClose() {
    WritePrefs();
    return false;
}

void App::requestQuit(int exitCode, QuitBy by) {
    if (quitting_) {
        // A signal while the user's quit waits for an answer (a file it could not write): the rest
        // of that quit is a quit by signal, and the box open now ends unanswered, as with Esc
        // (exit() ends every running event loop, and a box opened later returns at once). The
        // user's quit goes on from where it waited.
        if (by == QuitBy::Signal && quitBy_ == QuitBy::User) {
            quitBy_ = QuitBy::Signal;
            QCoreApplication::exit(exitCode);
        }
        return;
    }
    quitting_ = true;
    quitBy_ = by;
    // An open settings window stores its choice as it closes, before the preferences are written.
    if (WindowSettings* settingsWindow = WindowSettings::existing())
        settingsWindow->close();
    // Schedule windows first: none of them may drive a panel that is ending.
    SkedWindow::closeAll();
    // The list editors save their files as a close by the user does.
    ListEditorWindow::closeAll();
    // Child widgets get no close event of their own: each panel ends its connection and a
    // running recording before the preferences are written.
    if (Window2* window = Window2::existing())
        window->closeAllPanels();
    guardedStep("writing the preferences", [this] { Event_CancelClose(); });
    QCoreApplication::exit(exitCode);
}

void App::reportFileProblem(const QString& text) {
    report(text);
    if (!quittingBySignal())
        dialogs().message(text);
}

QDateTime App::GetCurrentUtcDate() {
    return utcClock().now().toUTC();
}

void App::MyShowToolTip(const QString& text) {
    if (!prefsHideTooltips)
        toolTips().show(toolTips().pointer() + QPoint(0, 20), text);
}

void App::HideTooltip() {
    toolTips().hide();
}

QString App::PrefsFilePath() const {
    const QString beside = QDir(applicationFolder).filePath(QString::fromLatin1(kPrefsFileName));
    if (QFileInfo::exists(beside))
        return beside;
    return QDir(preferencesFolder).filePath(QString::fromLatin1(kPrefsFileName));
}

void App::ReadPrefs() {
    const QString path = PrefsFilePath();
    prefsPathInUse = path;
    std::array<ModeSettingsClass*, kReceiverSlots> records{};
    for (int slot = 0; slot < kReceiverSlots; ++slot)
        records[slot] = &settings(slot);
    auto applyDefaults = [&] {
        prefsNumKiwis = kDefaultNumKiwis;
        for (ModeSettingsClass* record : records)
            ApplyDefaultSettings(*record);
    };

    // Every setting is set, and whether this run may write the file is decided, before any message
    // about them opens: a signal while a message waits ends the run there, and its quit writes the
    // settings as they stand (or nothing, where the message says the file is not written).
    const Qt::KeyboardModifiers held = keyboardState().modifiers();
    const bool cleared = (held & Qt::ShiftModifier) && (held & Qt::ControlModifier);
    QStringList problems;
    [&] {
        if (cleared) {
            // The settings cleared are kept as "VelmoraPro Prefs.previous", never deleted.
            const KeptAside kept = QFileInfo::exists(path)
                                       ? keepAside(path, QStringLiteral(".previous"), Keep::Move)
                                       : KeptAside{};
            applyDefaults();
            if (!kept.problem.isEmpty()) {
                prefsWriteAllowed_ = false;
                problems << QStringLiteral("Could not keep the settings file \"%1\" as a previous copy (%2): "
                                           "it is left as it is and not written this run. ")
                                    .arg(path, kept.problem) +
                                factorySettingsInUse();
            }
            return;
        }
        if (!QFileInfo::exists(path)) {
            applyDefaults();
            return;
        }
        const FileBytes file = ReadFileBytes(path, kMaxPrefsBytes);
        if (!file.problem.isEmpty()) {
            // Kept, never overwritten: the defaults apply for this run.
            const KeptAside kept = keepAside(path, QStringLiteral(".damaged"), Keep::Move);
            applyDefaults();
            const QString cannotRead =
                QStringLiteral("Could not read the settings file \"%1\": %2. ").arg(path, file.problem);
            if (!kept.problem.isEmpty()) {
                prefsWriteAllowed_ = false;
                problems << cannotRead +
                                QStringLiteral(
                                    "It could not be moved aside (%1): it is left as it is and not "
                                    "written this run. ")
                                    .arg(kept.problem) +
                                factorySettingsInUse();
            } else {
                problems << cannotRead + QStringLiteral("It was moved to \"%1\". ").arg(kept.name) +
                                factorySettingsInUse();
            }
            return;
        }

        const PrefsReadResult result = ReadPrefsImage(file.bytes, records);
        // 100 records exist: a larger count cannot have panels.
        prefsNumKiwis = std::clamp<int64_t>(result.numKiwis.value_or(kDefaultNumKiwis), 1, kReceiverSlots);
        savedWidth = result.width.value_or(savedWidth);
        savedHeight = result.height.value_or(savedHeight);
        savedXPos = result.left.value_or(savedXPos);
        savedYPos = result.top.value_or(savedYPos);
        noUpdateCheck = result.noUpdateCheck.value_or(noUpdateCheck);
        lastUpdateCheckVersion = result.lastUpdateCheckVersion.value_or(lastUpdateCheckVersion);
        if (result.complete())
            return;
        // The quit writes a whole file over it: the file as it was is kept first.
        const KeptAside kept = keepAside(path, QStringLiteral(".damaged"), Keep::Copy);
        const QString damaged =
            QStringLiteral("The settings file \"%1\" is damaged: it ends before all its "
                           "settings. What could be read is in use, the rest has the factory "
                           "settings; ")
                .arg(path);
        if (!kept.problem.isEmpty()) {
            prefsWriteAllowed_ = false;
            problems << damaged + QStringLiteral("no copy of it could be made (%1), so it is left as it is "
                                                 "and not written this run.")
                                      .arg(kept.problem);
        } else {
            problems << damaged + QStringLiteral("the file as it was is kept as \"%1\".").arg(kept.name);
        }
    }();

    if (cleared)
        dialogs().message(QStringLiteral("Settings cleared"));
    for (const QString& problem : problems)
        reportFileProblem(problem);
}

void App::WritePrefs() {
    if (!prefsWriteAllowed_)
        return;
    std::array<ModeSettingsClass*, kReceiverSlots> records{};
    for (int slot = 0; slot < kReceiverSlots; ++slot) {
        if (!prefsModeSettings[slot])
            return; // start-up ended before the records existed: nothing to write
        records[slot] = prefsModeSettings[slot].get();
    }
    PrefsTail tail{savedWidth, savedHeight, savedXPos, savedYPos, noUpdateCheck, lastUpdateCheckVersion};
    if (const Window2* window = Window2::existing()) {
        tail.width = window->width();
        tail.height = window->height();
        tail.left = window->x();
        tail.top = window->y();
    }
    const QByteArray bytes = WritePrefsImage(prefsNumKiwis, records, tail);

    const QString path = prefsPathInUse.isEmpty() ? PrefsFilePath() : prefsPathInUse;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The old file stays whole when the write fails.
    const QString problem = SaveFileBytes(path, bytes);
    if (!problem.isEmpty())
        reportFileProblem(QStringLiteral("Could not save the settings to \"%1\": %2. The changes of this run "
                                         "are lost.")
                              .arg(path, problem));
}

void App::BuildSoundDevices() {
    SoundDeviceLists lists = BuildSoundDeviceLists(kiwiSupport());
    soundDevices = std::move(lists.soundDevices);
    soundInputDeviceIDs = std::move(lists.soundInputDeviceIDs);
    soundInputDevSorted = std::move(lists.soundInputDevSorted);
    soundOutputDeviceIDs = std::move(lists.soundOutputDeviceIDs);
    soundOutputDevSorted = std::move(lists.soundOutputDevSorted);
}

// A rollover file without one usable line leaves the list in force as it is.
void App::UpdateRolloverKiwiList() {
    const ReceiverList loaded =
        ReadReceiverListFile(QDir(dataFolder).filePath(QString::fromLatin1(kRolloverFileName)));
    if (!loaded.isEmpty())
        UseRolloverList(loaded);
}

void App::UseRolloverList(const ReceiverList& list) {
    rolloverUrls = list.hosts;
    rolloverPorts = list.ports;
}

// A new list replaces the current one (whose download, if any, is abandoned). Every panel
// rebuilds its receiver menu from it at once (fixed receivers and favourites) and again when its
// page has come.
void App::GetKiwiList() {
    const QString favorites = QString::fromLatin1(kFavoritesFileName);
    theKiwiList = std::make_shared<KiwiListClass>(
        KiwiListClass::Sources{KiwiListClass::DirectoryAddress(), QDir(applicationFolder).filePath(favorites),
                               QDir(dataFolder).filePath(favorites)});
    connect(theKiwiList.get(), &KiwiListClass::filled, this, [] {
        if (Window2* window = Window2::existing())
            for (int64_t j = 0; j < window->numberKiwis && j < window->kiwis.size(); ++j)
                window->kiwis[j]->KiwiListReceived();
    });
    theKiwiList->Init();
}

} // namespace vp
