// fake-kiwi: a fake receiver for tests. Listens on 127.0.0.1, prints the port it listens on
// as the first line of its standard output, and logs every connection and command.

#include "FakeKiwiServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake-kiwi"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fake receiver for tests. Listens on 127.0.0.1 and prints the chosen port on the first line of\n"
        "its standard output. Accepts \"GET /kiwi/<T>/SND\" and \"GET /kiwi/<T>/W/F\" upgrades, answers\n"
        "\"101 Switching Protocols\" with a correct Sec-WebSocket-Accept, sends the start messages of a\n"
        "real receiver, then sound frames (512 big-endian samples of a tone, real-time pace) after\n"
        "\"SET AR OK\" and waterfall frames (1024 bins) after \"SET zoom=\".\n"
        "Log lines: <ms> #<connection> <SND|W/F|?> <EVENT> <text>, <ms> since the start (since 1970\n"
        "with --wall-clock); events ACCEPT, REQ (request lines),\n"
        "REPLY, REFUSED (a T already in use), CMD (commands received), PONG, PING, SENT (messages),\n"
        "KICK (a command before the authorisation), DROP (no set-up by the fifth keep-alive), "
        "CLOSE-FRAME,\nBADFRAME (unmasked client frame, repeated masking key, ...), HOSTILE, CUT, CLOSED."));
    parser.addHelpOption();

    // Registers one option and returns it, so the same object can later be passed to value() and
    // isSet(); an empty value name makes a plain flag, and def is what value() reports when the
    // option is absent.
    auto add = [&parser](const QString& name, const QString& help, const QString& value = {},
                         const QString& def = {}) {
        QCommandLineOption o(name, help, value, def);
        parser.addOption(o);
        return o;
    };
    // d is a default Options used only to show configText's default in the help, so the help text
    // and the struct default cannot drift apart.
    fakekiwi::Options d;
    // The default "0" lets the system pick a free port, which is why the chosen port has to be
    // printed.
    const auto port = add("port", "Port to listen on (0 = any free port).", "n", "0");
    const auto logFile = add("log", "Write the log to this file instead of standard output.", "file");
    const auto wallClock =
        add("wall-clock", "Stamp the log lines with the milliseconds since 1970 (UTC), not since the start.");
    // No default value, so quitting is armed only when the option is given (see the isSet check
    // below).
    const auto quitAfter = add("quit-after", "Exit after this many milliseconds.", "ms");
    // Content.
    const auto tone = add("tone", "Tone frequency in Hz.", "hz", "1000");
    const auto amplitude = add("amplitude", "Peak sample value of the tone.", "n", "8000");
    const auto ramp = add("ramp", "Samples 0, 1, 2, ... (wrapping) instead of the tone.");
    const auto smeter = add("smeter", "S-meter level in dBm.", "dbm", "-73");
    const auto flags = add("flags", "Flags byte of every sound frame (e.g. 64 = squelched).", "n", "0");
    const auto littleEndian = add("little-endian", "Little-endian samples with flag 0x80.");
    const auto audioRate =
        add("audio-rate", "Text after \"audio_rate=\" (also the frame pace when numeric).", "text", "12000");
    const auto sampleRate = add("sample-rate", "Text after \"sample_rate=\".", "text", "12000.000000");
    const auto bandwidth =
        add("bandwidth", "Receiver span announced by \"bandwidth=\" in Hz.", "hz", "30000000");
    const auto wfFps = add("wf-fps", "Waterfall frames per second.", "n", "13");
    const auto config =
        add("config-text", "Receiver description inside \"load_cfg=\".", "text", d.configText);
    const auto bigConfig = add("big-config",
                               "Send \"load_cfg=\" as a message of this many bytes "
                               "(beyond 65535: a 64-bit length).",
                               "bytes", "0");
    const auto streamOnAuth =
        add("stream-on-auth", "Stream right after \"SET auth\", without waiting for the "
                              "set-up commands.");
    const auto maxFrames = add("max-frames", "Stop the sound after this many frames.", "n", "-1");
    const auto toneFrames =
        add("tone-frames", "Frames carrying the tone; the sound goes on with silence after them.", "n", "-1");
    const auto burst = add("burst", "Send this many sound frames at once when the sound starts.", "n", "0");
    const auto noWaterfall = add("no-waterfall-frames", "Send no waterfall frames.");
    // Refusals.
    const auto tooBusy = add("too-busy", "Answer the first frame with \"MSG too_busy=4\" and close.");
    const auto monitor = add("monitor", "Answer the authorisation with \"MSG monitor\" (no audio).");
    const auto full = add("full",
                          "A full receiver: the connection of this kind camps (\"MSG monitor\" after its "
                          "authorisation) and its partner is closed at once.",
                          "SND|W/F");
    const auto badp = add("badp",
                          "Answer the authorisation with \"badp=<n>\" (1 = wrong password); not 0: "
                          "the next command but a keep-alive ends the connection.",
                          "n", "0");
    const auto ipLimit =
        add("ip-limit", "Answer the authorisation with \"MSG ip_limit=1440,127.0.0.1\" and close.");
    const auto inactivity = add("inactivity-after",
                                "Send \"MSG inactivity_timeout=60\" this long after the "
                                "authorisation, then close.",
                                "ms");
    const auto redirect =
        add("redirect", "Answer the authorisation with \"MSG redirect=<url>\" and close.", "url");
    const auto down =
        add("down", "Answer the authorisation with \"MSG reason_disabled=... down=<n>\" and close.", "n");
    const auto lenient = add("lenient", "Accept commands before the authorisation (a real receiver closes).");
    const auto noPairClose = add("no-pair-close", "Closing one connection of a pair leaves the other open "
                                                  "(a real receiver closes both).");
    const auto allowStampReuse = add("allow-stamp-reuse", "Accept a second connection of one kind with a T "
                                                          "already in use (a real receiver refuses it).");
    const auto setupKeepAlives = add("setup-keepalives",
                                     "Drop a client whose stream has not started by this keep-alive "
                                     "(0 = never; a real receiver drops it at the fifth).",
                                     "n", "5");
    // Upgrade reply.
    const auto no101 = add("no-101", "Reply \"404 Not Found\" instead of upgrading, then close.");
    const auto splitReply =
        add("split-reply", "Send the upgrade reply in two writes 50 ms apart, cut inside the "
                           "status line.");
    const auto replyWithFrame =
        add("reply-with-frame", "Send the first message in the same write as the reply.");
    const auto badAccept = add("bad-accept", "Send a wrong Sec-WebSocket-Accept.");
    const auto extension = add("extension", "Negotiate \"permessage-deflate\" in the reply.");
    const auto failWhich = add("fail-which",
                               "Which connections --no-101, --bad-accept and --extension apply to: SND, "
                               "W/F or both.",
                               "kind", "both");
    // Transport.
    const auto dribble = add(
        "dribble", "Send every write in pieces of this many bytes (1 = one byte at a time).", "bytes", "0");
    const auto dribbleGap = add("dribble-gap", "Milliseconds between the pieces.", "ms", "2");
    const auto coalesce = add("coalesce", "Sound frames per write.", "n", "1");
    const auto zeroHeaders = add("zero-headers", "A two-byte zero header before every frame.");
    const auto masked = add("masked-frames", "Frames with the MASK bit and a zero key.");
    const auto longLengths = add("long-lengths", "Every frame with a 64-bit length.");
    const auto pingEvery = add("ping-every", "Send a ping this often.", "ms", "0");
    // Without a default the payload is empty unless given; it is converted to UTF-8 bytes below.
    const auto pingPayload = add("ping-payload", "Payload of the pings.", "text");
    const auto cutAfter = add("cut-after", "Close the connection this long after the upgrade.", "ms");
    const auto cutWhich =
        add("cut-which", "Which connection --cut-after ends: SND, W/F or both.", "kind", "SND");
    const auto cutHow = add("cut-how",
                            "How --cut-after ends it: close, reset (a TCP reset) or stall (nothing more "
                            "is sent, the socket stays open).",
                            "how", "close");
    // Hostile frames.
    const auto misbehaveAfter = add("misbehave-after", "Sound frames before the hostile frame.", "n", "5");
    const auto oversized = add("oversized", "Send a frame of 2 MiB (more than a client can buffer).");
    const auto truncated = add("truncated", "Send half a sound frame, then close.");
    const auto hugeLength = add("huge-length",
                                "Send a header declaring this 64-bit length "
                                "(e.g. 9223372036854775809 or 0x7fffffffffffffff).",
                                "n");
    const auto shortBodies = add("short-bodies", "After every sound frame, one with a body of 0..6 bytes.");
    const auto oddBodies = add("odd-bodies", "Sound bodies with a spare odd byte.");

    // Handles --help and rejects unknown options by printing a message and exiting the process
    // before any option is read.
    parser.process(app);

    // Numeric conversions below pass no success flag, so text that is not a number silently
    // becomes 0; for example "--coalesce x" gives 0, not the default 1.
    fakekiwi::Options o;
    o.toneHz = parser.value(tone).toDouble();
    o.amplitude = parser.value(amplitude).toInt();
    o.ramp = parser.isSet(ramp);
    o.sMeterDbm = parser.value(smeter).toDouble();
    // Base 0 follows the C convention, so "--flags 0x40" and "--flags 64" both give 64, while a
    // leading zero is read as octal ("010" gives 8).
    o.extraFlags = parser.value(flags).toInt(nullptr, 0);
    o.littleEndian = parser.isSet(littleEndian);
    o.audioRate = parser.value(audioRate);
    o.sampleRate = parser.value(sampleRate);
    o.bandwidthHz = parser.value(bandwidth).toLongLong();
    o.waterfallFps = parser.value(wfFps).toDouble();
    o.configText = parser.value(config);
    o.bigConfigBytes = parser.value(bigConfig).toInt();
    o.streamOnAuth = parser.isSet(streamOnAuth);
    o.maxSoundFrames = parser.value(maxFrames).toLongLong();
    o.toneFrames = parser.value(toneFrames).toLongLong();
    o.burstFrames = parser.value(burst).toInt();
    o.noWaterfallFrames = parser.isSet(noWaterfall);
    o.tooBusy = parser.isSet(tooBusy);
    o.monitor = parser.isSet(monitor);
    o.fullCamper = parser.value(full);
    o.badp = parser.value(badp).toInt();
    o.ipLimit = parser.isSet(ipLimit);
    // isSet separates "not given" (-1, off) from any given value, because this option has no
    // default; "--inactivity-after 0" still arms it with a 0 ms delay.
    o.inactivityAfterMs = parser.isSet(inactivity) ? parser.value(inactivity).toInt() : -1;
    o.redirect = parser.value(redirect);
    o.down = parser.isSet(down) ? parser.value(down).toInt() : -1;
    // The three negated flags keep a real receiver's strict behaviour unless the matching option
    // is given.
    o.strictAuth = !parser.isSet(lenient);
    o.pairClose = !parser.isSet(noPairClose);
    o.refuseStampInUse = !parser.isSet(allowStampReuse);
    // Defaults to "5" through the option; 0 turns the keep-alive drop off.
    o.setupKeepAlives = parser.value(setupKeepAlives).toInt();
    o.no101 = parser.isSet(no101);
    o.splitReply = parser.isSet(splitReply);
    o.replyWithFrame = parser.isSet(replyWithFrame);
    o.badAccept = parser.isSet(badAccept);
    o.extension = parser.isSet(extension);
    o.failWhich = parser.value(failWhich);
    o.dribble = parser.value(dribble).toInt();
    o.dribbleGapMs = parser.value(dribbleGap).toInt();
    o.coalesce = parser.value(coalesce).toInt();
    o.zeroHeaders = parser.isSet(zeroHeaders);
    o.maskedFrames = parser.isSet(masked);
    o.longLengths = parser.isSet(longLengths);
    o.pingEveryMs = parser.value(pingEvery).toInt();
    o.pingPayload = parser.value(pingPayload).toUtf8();
    o.cutAfterMs = parser.isSet(cutAfter) ? parser.value(cutAfter).toInt() : -1;
    o.cutWhich = parser.value(cutWhich);
    o.cutHow = parser.value(cutHow);
    o.misbehaveAfter = parser.value(misbehaveAfter).toInt();
    o.oversized = parser.isSet(oversized);
    o.truncated = parser.isSet(truncated);
    // Base 0 accepts both help examples: the decimal 9223372036854775809 (which fits in an
    // unsigned 64-bit value) and the hex 0x7fffffffffffffff; text that fails to parse or overflows
    // gives 0, the off value.
    o.hugeLength = parser.isSet(hugeLength) ? parser.value(hugeLength).toULongLong(nullptr, 0) : 0;
    o.shortBodies = parser.isSet(shortBodies);
    o.oddBodies = parser.isSet(oddBodies);

    // The server is built before any log destination exists; lines logged before the device is
    // attached are still kept in entries().
    fakekiwi::Server server(o);
    // out is declared after server, so it is destroyed first; the server holds it through a
    // QPointer, which then reads null instead of dangling.
    QFile out;
    if (parser.isSet(logFile)) {
        out.setFileName(parser.value(logFile));
        // Append mode keeps lines from earlier runs in the same file.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            std::fprintf(stderr, "fake-kiwi: cannot open log file %s\n", qPrintable(parser.value(logFile)));
            return 2;
        }
    } else {
        // Wraps the C library's stdout stream, the same stream the port line is printed to below.
        if (!out.open(stdout, QIODevice::WriteOnly | QIODevice::Text))
            return 2;
    }
    bool portOk = false;
    // portOk rejects text that is not a number, such as "abc".
    const uint wanted = parser.value(port).toUInt(&portOk);
    // The range check runs before the narrowing cast; without it 65536 would wrap to 0 and
    // silently listen on a random port.
    if (!portOk || wanted > 65535 || !server.listen(static_cast<quint16>(wanted))) {
        std::fprintf(stderr, "fake-kiwi: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(port)));
        return 1;
    }
    // Printed and flushed before the log device is attached, so the port is the first line even
    // when log lines share stdout, and a reader waiting on that line gets it at once.
    std::printf("%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    // Connections are served through the event loop, which starts only at app.exec(), so attaching
    // the device here comes before any connection is handled.
    server.setLogDevice(&out, parser.isSet(wallClock));
    if (parser.isSet(quitAfter))
        QTimer::singleShot(parser.value(quitAfter).toInt(), &app, &QCoreApplication::quit);
    return app.exec();
}
