// What a receiver sends once a panel is connected: any run of "MSG", "SND" and "W/F" frame
// bodies, handed to a real panel's handlers exactly as its connections hand them on (texts to
// the message reactions, sound to the sound path, waterfall rows to the waterfall), then the
// panel drawn.
#include "FuzzInput.h"
#include "FuzzProgram.h"
#include "panel/KiwiContainerControl.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace vp;
using vp::fuzz::FuzzInput;

void vp::fuzz::prepare(FuzzProgram&) {
    warmUp();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    ModeSettingsClass& record = vp::fuzz::program().freshRecord(0);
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
