/*
 * Checks how a receiver's message body is read as whitespace-separated items, each a key or a
 * key=value pair. Keys match whole items only. Numeric values are read from the start of the value
 * and bounded. Particular keys are recognised as refusals, notices, announced rates or the
 * receiver's span. Each case builds a ReceiverMessage from a literal body and queries it, so the
 * tests share nothing.
 */
#include "protocol/ReceiverMessage.h"

#include <gtest/gtest.h>

using namespace vp;

// A key matches only the name of a whole item. "xmonitorx", "monitors=2", the "too_busy" inside
// "status=too_busy=1" and "monitoring" inside an encoded value all fail to match. Tabs and CR/LF
// separate items as spaces do, and a bare "monitor" with no value still counts.
TEST(ReceiverMessage, KeysAreWholeItemsNotSubstrings) {
    struct Case {
        const char* body;
        bool tooBusy, monitor, audioInit, audioRate;
    } cases[] = {
        {" audio_init=0 audio_rate=12000", false, false, true, true},
        {" too_busy=4", true, false, false, false},
        {" monitor", false, true, false, false},
        {"monitor", false, true, false, false},
        {" load_cfg=%7B%22rx_desc%22%3A%22a%20monitoring%20station%22%7D", false, false, false, false},
        {" xmonitorx", false, false, false, false},
        {" status=too_busy=1 monitors=2", false, false, false, false},
        {" too_busy=4 monitor", true, true, false, false},
        {"\taudio_init=1\r\n", false, false, true, false},
        {"", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const ReceiverMessage m{QByteArrayView(c.body)};
        EXPECT_EQ(m.isTooBusy(), c.tooBusy);
        EXPECT_EQ(m.isMonitor(), c.monitor);
        EXPECT_EQ(m.hasAudioInit(), c.audioInit);
        EXPECT_EQ(m.hasAudioRate(), c.audioRate);
    }
}

// The rate is the number at the start of the value, so "12000.5x" gives 12000.5. A non-number, an
// empty value or a negative value gives 0. A value above kMaxAnnouncedRate is clamped to it. With
// the key repeated, the first item wins.
TEST(ReceiverMessage, AnnouncedRatesAreReadAndBounded) {
    struct Case {
        const char* body;
        double rate;
    } cases[] = {
        {" audio_init=0 audio_rate=12000", 12000},
        {" audio_rate=20250", 20250},
        {" audio_rate=12000.5x", 12000.5},
        {" audio_rate=abc", 0},
        {" audio_rate=", 0},
        {" audio_rate=-12000", 0},
        {" audio_rate=99999999999", kMaxAnnouncedRate},
        {" audio_rate=12000 audio_rate=8000", 12000}, // the first one counts
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ReceiverMessage(QByteArrayView(c.body)).audioRate(), c.rate) << c.body;
    const ReceiverMessage sample(" sample_rate=12000.123456");
    EXPECT_TRUE(sample.hasSampleRate());
    EXPECT_DOUBLE_EQ(sample.sampleRate(), 12000.123456);
    // NaN is mapped to 0, like the other unusable rates.
    EXPECT_DOUBLE_EQ(boundedRate(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

// badp=0 is a password reply that accepts. Any other value, a non-number included, is a refusal.
// chan_no_pwd is no password reply at all.
TEST(ReceiverMessage, RefusalsAndNoticesAreRecognised) {
    EXPECT_FALSE(ReceiverMessage(" badp=0").isPasswordRefused());
    EXPECT_TRUE(ReceiverMessage(" badp=0").hasPasswordReply());
    EXPECT_TRUE(ReceiverMessage(" badp=1").isPasswordRefused());
    EXPECT_TRUE(ReceiverMessage(" badp=5").isPasswordRefused());
    EXPECT_TRUE(ReceiverMessage(" badp=x").isPasswordRefused());
    EXPECT_FALSE(ReceiverMessage(" chan_no_pwd=0").hasPasswordReply());

    // value() returns the raw bytes after "=", while number() reads only the leading number and so
    // stops at the comma, giving 1440.
    const ReceiverMessage limit(" ip_limit=1440,203.0.113.9");
    EXPECT_TRUE(limit.isIpLimit());
    EXPECT_EQ(*limit.value("ip_limit"), QByteArray("1440,203.0.113.9"));
    EXPECT_DOUBLE_EQ(limit.number("ip_limit"), 1440);
    EXPECT_TRUE(ReceiverMessage(" inactivity_timeout=60").isInactivityTimeout());

    // text() percent-decodes the value.
    const ReceiverMessage redirect(" redirect=http%3A%2F%2Fother.example%3A8073");
    EXPECT_TRUE(redirect.isRedirect());
    EXPECT_EQ(redirect.text("redirect"), QStringLiteral("http://other.example:8073"));
    const ReceiverMessage down(" reason_disabled=Down%20for%20maintenance down=1");
    EXPECT_TRUE(down.isDown());
    EXPECT_EQ(down.text("reason_disabled"), QStringLiteral("Down for maintenance"));
    // For a missing key, value() is an empty optional and text() an empty string. A key with no
    // "=" has a value that is present but empty.
    EXPECT_FALSE(down.value("missing").has_value());
    EXPECT_EQ(down.text("missing"), QString());
    EXPECT_EQ(*ReceiverMessage(" cfg_loaded").value("cfg_loaded"), QByteArray());
}

// The span comes from bandwidth only, and only when it is positive and within bound. center_freq
// alone gives none. Values too large, such as 1e99, also give none rather than being clamped as an
// oversized rate is.
TEST(ReceiverMessage, TheAnnouncedSpanIsTakenOnlyWhenUsable) {
    struct Case {
        const char* body;
        std::optional<double> span;
    } cases[] = {
        {" center_freq=15000000 bandwidth=30000000 adc_clk_nom=66666600", 30000000.0},
        {" center_freq=16000000 bandwidth=32000000", 32000000.0},
        {" center_freq=15000000", std::nullopt},
        {" bandwidth=0", std::nullopt},
        {" bandwidth=-30000000", std::nullopt},
        {" bandwidth=abc", std::nullopt},
        {" bandwidth=1e99", std::nullopt},
        {" bandwidth=99999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReceiverMessage(QByteArrayView(c.body)).receiverSpanHz(), c.span) << c.body;
}
