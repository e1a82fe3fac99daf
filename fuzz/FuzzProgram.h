#pragma once
// The whole program, once per fuzz process, for the targets that drive receiver panels:
// offscreen Qt, private folders, scripted dialogs and deferred calls, a sound layer that only
// records (UDP datagrams too), any free UDP command port, and the application object with 100 records holding the factory settings. Made by
// LLVMFuzzerInitialize below (include this file in one source of a target only) and never torn
// down: Qt's per-thread caches would read as leaks at exit.

#include "FakeKiwiSupport.h"
#include "app/App.h"
#include "audio/UdpLink.h"
#include "platform/Deferred.h"
#include "platform/ScriptedServices.h"
#include "storage/SettingsRecordImage.h"

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vp::fuzz {

struct FuzzProgram {
    QTemporaryDir home;
    ScriptedServices services;
    test::ScopedFakeKiwiSupport sound;
    ScopedScriptedDeferredCalls deferred;
    App application;

    FuzzProgram() {
        // A panel whose record has the UDP link on binds the command port: any free one, never
        // the fixed port another checkout's tests may hold (what the link sends goes to the
        // recording sound layer, never onto the network).
        setUdpLinkPorts({.command = 0});
        application.applicationFolder = home.filePath("bin");
        application.preferencesFolder = home.filePath("config");
        application.dataFolder = home.filePath("data");
        for (auto& slot : application.prefsModeSettings)
            slot.reset();
        for (int k = 0; k < kReceiverSlots; ++k)
            resetRecord(k);
    }

    void resetRecord(int k) {
        application.prefsModeSettings[k] = std::make_unique<ModeSettingsClass>();
        ApplyDefaultSettings(*application.prefsModeSettings[k]);
    }

    // A new input on receiver slot k: its record back to the factory settings, the calls of
    // earlier inputs forgotten.
    ModeSettingsClass& freshRecord(int k) {
        forgetCalls();
        resetRecord(k);
        return application.settings(k);
    }

    // What each input leaves behind is forgotten: recorded sound calls, deferred calls and the
    // messages shown.
    void forgetCalls() {
        services.dialogs.messages.clear();
        sound.fake.calls.clear();
        sound.fake.blocks.clear();
        sound.fake.datagrams.clear();
        sound.fake.datagramPorts.clear();
        sound.fake.udpPeers.clear();
        deferred.calls.pending.clear();
        deferred.calls.requestedDelays.clear();
    }
};

inline FuzzProgram* theProgram = nullptr;
inline FuzzProgram& program() {
    return *theProgram;
}

// Defined by each target: what it makes before the first input.
void prepare(FuzzProgram& program);

// For panel targets' prepare(): one empty input, so that the caches Qt fills once per process
// (fonts, styles) are not taken for leaks of the first real input.
inline void warmUp() {
    LLVMFuzzerTestOneInput(nullptr, 0);
}

} // namespace vp::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QTemporaryDir environment;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMORA_DIRECTORY_URL", "");
    qputenv("HOME", environment.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (environment.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (environment.path() + "/data").toUtf8());
    // No "user-dirs.dirs" in that configuration folder: the documents folder is HOME's.
    new QApplication(*argc, *argv);
    vp::fuzz::theProgram = new vp::fuzz::FuzzProgram;
    vp::fuzz::prepare(*vp::fuzz::theProgram);
    return 0;
}
