// Shared entry point of the test programs: an offscreen QApplication and a private home
// folder, so no test reads or writes the user's own preferences, lists or recordings.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    // The documents folder (recordings, the save dialogs' start) is the one "user-dirs.dirs" in
    // the configuration folder names, else $HOME/Documents: the private configuration folder
    // has no such file, so it is the private home's "Documents".
    // No receiver directory download unless a test serves a page of its own.
    qputenv("VELMORA_DIRECTORY_URL", "");
    // No update check leaves the machine (tests that want one point it at their own server).
    qputenv("VELMORA_UPDATE_URL", "");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
