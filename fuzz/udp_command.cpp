// A datagram on the UDP link's command port: read as a command, its effect worked out against
// the panel's audio rate, and every reply well formed (text and exactly one closing zero byte).
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "app/Numbers.h"
#include "audio/UdpCommand.h"

#include <cmath>

using namespace vp;
using vp::fuzz::FuzzInput;

namespace {

void checkReply(const QByteArray& reply) {
    FUZZ_CHECK(!reply.isEmpty() && reply.endsWith('\0'));
    FUZZ_CHECK(reply.indexOf('\0') == reply.size() - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // The panel's rate: none yet, or one the receiver reported.
    double audioRate = in.choice() ? 0.0 : static_cast<double>(in.number(1, 250000));
    const QByteArrayView datagram = in.rest();

    const UdpCommand command = parseUdpCommand(datagram);
    FUZZ_CHECK(command.value.size() <= kUdpValueLength);
    if (command.word == UdpCommandWord::None)
        FUZZ_CHECK(command.value.isEmpty());

    const UdpCommandEffect effect = udpCommandEffect(command, audioRate);
    for (const QByteArray& reply : effect.replies)
        checkReply(reply);
    FUZZ_CHECK(audioRate > 0.0 || effect.replies.empty());
    if (effect.modeRow)
        FUZZ_CHECK(*effect.modeRow >= 0 && *effect.modeRow <= 11);
    if (effect.frequencyText) {
        FUZZ_CHECK(!effect.frequencyText->contains(u'e'));
        // The panel reads its frequency field back with the shared number reader, and reports
        // that frequency in hertz.
        const double kHz = leadingNumber(*effect.frequencyText);
        const QByteArray report = udpFrequencyReport(kHz * 1000.0);
        checkReply(report);
        FUZZ_CHECK(report.startsWith("freq:") && !report.mid(5).contains('e'));
    }
    return 0;
}
