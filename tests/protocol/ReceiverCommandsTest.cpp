/*
 * Checks the exact texts the protocol layer sends to a receiver, and the values its builders
 * return with them. A table pairs each builder call with its expected text. Further tests check
 * the cut and frequency numbers a modulation command keeps, the waterfall start derived from a
 * centre frequency and a span, and how long identity and location texts are cut to fit one frame.
 * Every test only compares builder outputs, so no state is shared between them.
 */
#include "protocol/ReceiverCommands.h"

#include <gtest/gtest.h>

using namespace vp;

// The cases show the builders' rules. A cut is truncated toward zero ("-2500.9" gives -2500), and
// an unreadable cut or frequency becomes 0. A frequency keeps its fraction, and a trailing unit is
// dropped ("10000 kHz" gives 10000). Identity and location are percent-encoded with letters,
// digits and !~*'()-_. left as they are, so a "%" becomes "%25". A squelch parameter of 1.0 is
// written as "1".
TEST(ReceiverCommands, TextsAreExact) {
    struct Case {
        QString text;
        const char* expected;
    } cases[] = {
        {keepAliveCommand(), "SET keepalive"},
        {authorisationCommand(), "SET auth t=kiwi p=#"},
        {modulationCommand(u"usb", u"300", u"2700", u"1280").text,
         "SET mod=usb low_cut=300 high_cut=2700 freq=1280"},
        {modulationCommand(u"lsb", u"-2500.9", u"x", u"7150.5").text,
         "SET mod=lsb low_cut=-2500 high_cut=0 freq=7150.5"},
        {modulationCommand(u"", u"300", u"2700", u"1280").text,
         "SET mod= low_cut=300 high_cut=2700 freq=1280"},
        {modulationCommand(u"am", u"-4900", u"4900", u"abc").text,
         "SET mod=am low_cut=-4900 high_cut=4900 freq=0"},
        {modulationCommand(u"am", u"0", u"0", u"10000 kHz").text,
         "SET mod=am low_cut=0 high_cut=0 freq=10000"},
        {modulationCommand(u"cw", u"0", u"0", u"30000").text, "SET mod=cw low_cut=0 high_cut=0 freq=30000"},
        {agcCommand(true, false, -77, 0, 0, 0), "SET agc=1 hang=0 thresh=-77 slope=0 decay=0 manGain=0"},
        {agcCommand(false, true, -130, 10, 5000, 120),
         "SET agc=0 hang=1 thresh=-130 slope=10 decay=5000 manGain=120"},
        {identityCommand(u"Bob"), "SET ident_user=Bob"},
        {identityCommand(u"John Smith"), "SET ident_user=John%20Smith"},
        {identityCommand(QStringLiteral("Zo\u00eb & co/1")), "SET ident_user=Zo%C3%AB%20%26%20co%2F1"},
        {identityCommand(u"!~*'()-_.aZ9"), "SET ident_user=!~*'()-_.aZ9"},
        {identityCommand(u"%41+x=y"), "SET ident_user=%2541%2Bx%3Dy"},
        {geoLocationCommand(u"Paris"), "SET geoloc=Paris"},
        {geoLocationCommand(u"New York, NY"), "SET geoloc=New%20York%2C%20NY"},
        {geoLocationCommand(u""), "SET geoloc="},
        {deEmphasisCommand(0), "SET de_emp=0"},
        {deEmphasisCommand(1), "SET de_emp=1"},
        {squelchCommand(21, 0.5), "SET squelch=21 param=0.5"},
        {squelchCommand(21, 1.0), "SET squelch=21 param=1"},
        {squelchCommand(0, 0.2), "SET squelch=0 param=0.2"},
        {browserCommand(), "SET browser=Mozilla"},
        {muteCommand(true), "SET mute=1"},
        {muteCommand(false), "SET mute=0"},
    };
    // The expected texts are plain UTF-8 literals, so they are converted before comparing.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, QString::fromUtf8(c.expected));
    // The five commands are compared as a list, so their order is checked too.
    EXPECT_EQ(audioOkCommands(),
              (QStringList{"SET AR OK in=12000 out=44100", "SET genattn=0", "SET gen=0 mix=-1",
                           "SET squelch=0 param=0", "SET compression=0"}));
}

// The returned Modulation holds the same numbers the text carries: the cuts truncated and the
// frequency kept with its fraction.
TEST(ReceiverCommands, ModulationKeepsTheValuesItSent) {
    const Modulation m = modulationCommand(u"usb", u"-2500.9", u"2700.7", u"7150.5");
    EXPECT_EQ(m.lowCut, -2500);
    EXPECT_EQ(m.hiCut, 2700);
    EXPECT_DOUBLE_EQ(m.tunedFreq, 7150.5);
}

// Each case gives the centre in kHz, the span in Hz, and the expected start and start frequency in
// kHz. At the default span the start frequency is 7.328 kHz below the centre, and at 32 MHz that
// offset grows by 32/30. A low centre gives a negative start, which is kept as it is. A zero span
// gives the same result as the default span.
TEST(ReceiverCommands, WaterfallStartFollowsCentreAndSpan) {
    struct Case {
        double centre;
        double span;
        long long start;
        double startFreq;
    } cases[] = {
        {1280, kDefaultReceiverSpanHz, 711730, 1272.672},
        {7150.5, kDefaultReceiverSpanHz, 3994750, 7143.172},
        {7, kDefaultReceiverSpanHz, -183, -0.328},
        {0, kDefaultReceiverSpanHz, -4098, -7.328}, // a frequency text without a number
        {30000, kDefaultReceiverSpanHz, 16773112, 29992.672},
        {7150, 32000000.0, 3744560, 7150 - 7.328 * 32.0 / 30.0},
        {1280, 32000000.0, 666990, 1280 - 7.328 * 32.0 / 30.0},
        {1280, 0.0, 711730, 1272.672}, // an unusable span falls back to 30 MHz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        const WaterfallAim aim = waterfallAim(c.centre, c.span);
        EXPECT_EQ(aim.start, c.start);
        EXPECT_NEAR(aim.startFreqKHz, c.startFreq, 1e-9);
    }
    // With no span argument, waterfallCommands uses the default span. The fifth argument sets the
    // span instead: 30 MHz here gives the same start as the default-span case for 7150.5.
    EXPECT_EQ(waterfallCommands(3, 0, 11, 1280),
              (QStringList{"SET maxdb=0 mindb=-200", "SET zoom=11 start=711730", "SET wf_speed=3",
                           "SET wf_comp=0"}));
    EXPECT_EQ(waterfallCommands(3, 0, 11, 30000)[1], QStringLiteral("SET zoom=11 start=16773112"));
    EXPECT_EQ(waterfallCommands(3, 0, 11, 7150.5, 30000000.0)[1],
              QStringLiteral("SET zoom=11 start=3994750"));
}

// Each é encodes to the six bytes "%C3%A9". The command must stay within 125 bytes, and the
// encoded part must be a multiple of 6 that decodes to é only, so no escape is cut partway through
// a character.
TEST(ReceiverCommands, LongNamesAreCutOnWholeCharactersWithinOneFrame) {
    const QString name = QString(200, QChar(0x00e9)); // each one "%C3%A9"
    const QByteArray text = identityCommand(name).toUtf8();
    EXPECT_LE(text.size(), 125);
    const QByteArray encoded = text.mid(QByteArray("SET ident_user=").size());
    EXPECT_EQ(encoded.size() % 6, 0);
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(encoded)),
              QString(encoded.size() / 6, QChar(0x00e9)));
    // A character outside the basic plane stays whole too.
    const QString emoji = QString(105, u'a') + QString::fromUtf8("\xF0\x9F\x93\xBB");
    // "SET geoloc=" (11) plus 105 letters makes 116 bytes. The emoji's 12-byte escape would bring
    // it to 128, past 125, so the emoji is left out whole.
    EXPECT_EQ(geoLocationCommand(emoji), QStringLiteral("SET geoloc=") + QString(105, u'a'));
    // The surrogate pair is encoded as one four-byte UTF-8 sequence, not as two halves.
    EXPECT_EQ(encodeUriComponent(QString::fromUtf8("\xF0\x9F\x93\xBB")), QByteArray("%F0%9F%93%BB"));
}
