#pragma once
// The application object: one instance for the whole run, reached through app(). It owns
// the state all receivers share: the 100 settings records, the sound device lists, the
// rollover and directory lists, the saved main-window geometry and the update-check state.

#include "app/MenuHandlers.h"
#include "app/ModeSettings.h"
#include "audio/SoundDevices.h"

#include <QDateTime>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace vp {

class KiwiListClass;
struct ReceiverList;

class App : public QObject {
    Q_OBJECT
public:
    App();
    ~App() override;

    // Version data.
    static constexpr int kMajorVersion = 1;
    static constexpr int kMinorVersion = 3;
    static constexpr int kRevision = 0;
    static constexpr int kStageCode = 3;
    static constexpr int kNonReleaseVersion = 2;
    static QString LongVersion() { return QStringLiteral("Velmora Pro 1.3.0b3"); }
    static QString ShortVersion() { return QStringLiteral("1.3.0b3"); }
    static QString BundleIdentifier() { return QStringLiteral("net.velmora.pro"); }
    // The product's web page: the about box, the instructions item and the update dialog open it.
    static QString ProductWebPage() { return QStringLiteral("https://www.velmora.example/pro/"); }
    // The version service the update check asks (VELMORA_UPDATE_URL replaces it for tests; set
    // but empty, no check is made).
    static QString VersionService() { return QStringLiteral("https://www.velmora.example"); }
    static constexpr int64_t kProgramNumber = 1491;

    bool prefsHideTooltips = false;
    bool prefsInvertScrollWheelPolarity = false;
    std::shared_ptr<KiwiListClass> theKiwiList;
    std::optional<QRandomGenerator> myRandom;
    // Slots 0..99 hold the records from the open event on; slot 100 stays empty.
    std::array<std::unique_ptr<ModeSettingsClass>, kReceiverSlots + 1> prefsModeSettings;
    int64_t prefsNumKiwis = 0;
    QStringList rolloverUrls;
    std::vector<int64_t> rolloverPorts;
    int64_t savedXPos = 0;
    int64_t savedYPos = 0;
    int64_t savedWidth = 0;
    int64_t savedHeight = 0;
    std::vector<SoundDeviceClass> soundDevices;
    std::vector<int64_t> soundInputDeviceIDs;
    std::vector<int64_t> soundOutputDeviceIDs;
    std::vector<int64_t> soundInputDevSorted;
    std::vector<int64_t> soundOutputDevSorted;
    bool showDebugStuff = false;
    int64_t lastUpdateCheckVersion = 0;
    bool noUpdateCheck = false;

    // The settings record of a receiver slot (0..99). Any other index is a programming error
    // and throws rather than touching memory that is not a record.
    ModeSettingsClass& settings(int64_t slot);

    // The program's start-up, run once by the event loop.
    void Event_Open();
    // The quit request: writes the preferences; never cancels the quit.
    bool Event_CancelClose();
    void Event_EnableMenuItems() {}

    // Menu commands that act from every window, by item name (see app/MainMenuBar.h).
    MenuHandlers menuHandlers;
    // Binds the application's handlers (from the constructor). Each subsystem adds its own
    // line here: bindAppMenuHandler(name, handler).
    void _ApplicationAddMenuHandlers();
    // File > Favorites... and File > Rollover KiwiSDRs...: open (or bring to the front) the
    // list editors.
    bool _FileFavorites_Action();
    bool _FileRolloverKiwiSDRs_Action();
    bool _EditAboutVelmora_Action();
    bool _FileVisitWebsiteForInstructions_Action();
    bool _EditSetup_Action();

    // The one way the program ends: window close, Quit and SIGTERM/SIGINT/SIGHUP come here. Ends
    // the panels' connections and recordings, writes the preferences once and leaves the event
    // loop. A quit by a signal shows no message box: nobody may be there to answer it. It runs
    // at once, inside whatever box is open, and ends every open box, file dialog and menu
    // unanswered (as Esc would); a signal during a quit by the user makes the rest of that quit
    // a quit by signal.
    enum class QuitBy { User, Signal };
    void requestQuit(int exitCode = 0, QuitBy by = QuitBy::User);
    bool isQuitting() const { return quitting_; }
    bool quittingBySignal() const { return quitting_ && quitBy_ == QuitBy::Signal; }

    // A file that could not be written, read or kept aside: the text (which names the file, the
    // reason and what was done) goes to standard error and, unless a signal is ending the
    // program, into a modal message.
    void reportFileProblem(const QString& text);

    void AddSyslogString(const QString&) {}
    void AddSyslogStringBuffered(const QString&) {}
    QDateTime GetCurrentUtcDate();
    void MyShowToolTip(const QString& text);
    void HideTooltip();

    void ReadPrefs();
    void WritePrefs();
    void BuildSoundDevices();
    // The start's load of the rollover list: a file without one usable line (missing, damaged)
    // leaves the list as it is.
    void UpdateRolloverKiwiList();
    // The list the rollover editor has just saved becomes the one in use, empty included.
    void UseRolloverList(const ReceiverList& list);
    void GetKiwiList();
    void CheckForTheLatestVersion();

    // File > Save Definitions... and File > Open Definitions...: the 100 receiver records to
    // and from a definitions file of the user's choice. Both return true (handled) always.
    bool _FileSaveDefinitions_Action();
    bool _FileOpenDefinitions_Action();

    // Where the preferences file is looked for: beside the program, else in the user's
    // preferences folder. Tests point both elsewhere.
    QString applicationFolder;
    QString preferencesFolder;
    QString PrefsFilePath() const;
    // The preferences file this run read (or would have read): the quit writes there, also when
    // the file was moved aside at the start, so that a file in the other place is never replaced.
    QString prefsPathInUse;
    // The user's application-data folder: the receiver list files lie directly in it.
    QString dataFolder;

private:
    bool quitting_ = false;
    QuitBy quitBy_ = QuitBy::User;
    bool prefsWriteAllowed_ = true;
};

// The application object. Never creates one: it exists from main() to the end of the run.
App& app();

inline constexpr const char* kPrefsFileName = "VelmoraPro Prefs";

} // namespace vp
