#pragma once
// A whole program in one test: the application object with private folders, scripted desktop
// services, a fake sound layer and scripted deferred calls.

#include "FakeKiwiSupport.h"
#include "app/App.h"
#include "audio/UdpLink.h"
#include "mainwindow/Window2.h"
#include "panel/KiwiContainerControl.h"
#include "platform/Deferred.h"
#include "platform/ScriptedServices.h"
#include "storage/SettingsRecordImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vp::test {

class AppFixture : public ::testing::Test {
protected:
    QTemporaryDir folders;
    ScriptedServices services;
    ScopedFakeKiwiSupport sound;
    ScopedScriptedDeferredCalls deferred;
    std::unique_ptr<App> application;

    void SetUp() override {
        ASSERT_TRUE(folders.isValid());
        QDir(folders.path()).mkpath("bin");
        QDir(folders.path()).mkpath("config");
        // Panels whose link starts bind any free command port: the fixed one belongs to the
        // tests that hold the machine's port lock.
        setUdpLinkPorts({.command = 0});
        forgetUnboundCommandPorts();
        restart();
    }

    void TearDown() override {
        const bool quitted = application && application->isQuitting();
        delete Window2::existing();
        application.reset();
        if (quitted)
            clearQuit();
    }

    // A quit (QCoreApplication::exit) makes every later event loop of this process return at
    // once; a turn of the application's own loop clears that for what follows.
    static void clearQuit() {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    QString prefsPath() const { return folders.filePath("config/VelmoraPro Prefs"); }
    QString besidePath() const { return folders.filePath("bin/VelmoraPro Prefs"); }

    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeAll(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The 100 records as the start-up makes them, with the factory settings (for tests of a
    // panel without the whole start-up).
    void makeRecords() {
        for (auto& slot : application->prefsModeSettings)
            slot.reset();
        for (int k = 0; k < kReceiverSlots; ++k) {
            application->prefsModeSettings[k] = std::make_unique<ModeSettingsClass>();
            ApplyDefaultSettings(*application->prefsModeSettings[k]);
        }
    }

    ModeSettingsClass& record(int k) { return application->settings(k); }
    // The 100 records: copies as they stand now, and the records themselves.
    std::vector<ModeSettingsClass> records() {
        std::vector<ModeSettingsClass> copy;
        for (int k = 0; k < kReceiverSlots; ++k)
            copy.push_back(record(k));
        return copy;
    }
    std::vector<ModeSettingsClass*> recordList() {
        std::vector<ModeSettingsClass*> list;
        for (int k = 0; k < kReceiverSlots; ++k)
            list.push_back(&record(k));
        return list;
    }

    // A new run of the program over the same folders.
    void restart() {
        delete Window2::existing();
        application = std::make_unique<App>();
        application->applicationFolder = folders.filePath("bin");
        application->preferencesFolder = folders.filePath("config");
        application->dataFolder = folders.filePath("data");
    }

    // Start-up and quit, as the event loop would run them.
    void start() { application->Event_Open(); }
    void quit() { application->requestQuit(0); }
    Window2& window() { return *Window2::existing(); }
    KiwiContainerControl& panel(int k) { return *window().kiwis.at(k); }
};

} // namespace vp::test
