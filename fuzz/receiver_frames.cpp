// What a receiver sends once a panel is connected: any run of "MSG", "SND" and "W/F" frame
// bodies, handed to a real panel's handlers exactly as its connections hand them on (texts to
// the message reactions, sound to the sound path, waterfall rows to the waterfall), then the
// panel drawn.
#include "FakeKiwiSupport.h"
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "app/App.h"
#include "panel/KiwiContainerControl.h"
#include "panel/WaterfallClass.h"
#include "platform/Deferred.h"
#include "platform/ScriptedServices.h"
#include "storage/SettingsRecordImage.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <memory>

using namespace vp;
using vp::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
QTemporaryDir* folders = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMORA_DIRECTORY_URL", "");
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + "/Documents").toUtf8());
    folders = &home;
    // Never destroyed: Qt's per-thread font caches outlive an application object torn down
    // among the static destructors at exit, and would read as leaks.
    new QApplication(*argc, *argv);
    // One panel made and drawn before the first input: the font and style caches Qt fills once
    // per process are not taken for leaks of an input.
    LLVMFuzzerTestOneInput(nullptr, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    ScriptedServices services;
    test::ScopedFakeKiwiSupport sound;
    ScopedScriptedDeferredCalls deferred;
    App application;
    application.applicationFolder = folders->filePath("bin");
    application.preferencesFolder = folders->filePath("config");
    application.dataFolder = folders->filePath("data");
    for (auto& slot : application.prefsModeSettings) {
        slot = std::make_unique<ModeSettingsClass>();
        ApplyDefaultSettings(*slot);
    }
    ModeSettingsClass& record = application.settings(0);
    record.prefsUpdateWaterfall = true;
    record.prefsWaterfallGain = in.number(0, 500);
    record.prefsWaterfallOffset = in.number(137, 200);
    record.prefsLastMode = in.number(0, 11);

    KiwiContainerControl panel(0);
    panel.resize(1100, 700);
    panel.init(record.prefsLastMode);
    panel.TextFieldAddress->setText(QStringLiteral("127.0.0.1"));
    panel.TextFieldPort->setText(QStringLiteral("8073"));
    panel.theHost = QStringLiteral("127.0.0.1");
    panel.thePort = 8073;
    panel.CheckBoxMute->setChecked(in.choice());
    panel.CheckBoxRollover->setChecked(in.choice());

    while (!in.empty()) {
        const int64_t tag = in.number(0, 2);
        const QByteArrayView body = in.bytes(static_cast<size_t>(in.number(0, 2100)));
        switch (tag) {
        case 0:
            panel.ParseMessage(QString::fromUtf8(body));
            break;
        case 1:
            panel.ParseSoundData(body);
            break;
        default:
            panel.ParseWaterfallData(body);
            break;
        }
    }
    panel.grab();
    return 0;
}
