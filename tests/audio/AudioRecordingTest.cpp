// The WAV recording on its own: header bytes, names, taken names, unsafe host texts, the quiet
// test and the dead space, the size bound, header refreshes, write failures, and the syncs that
// bring the data to the disk on the sync worker's thread.
#include "audio/AudioRecording.h"
#include "Bytes.h"
#include "FileSizeLimit.h"
#include "SlowSync.h"
#include "audio/FileSyncWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtEndian>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <unistd.h>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace vp;
using namespace vp::test;

namespace {

const QDateTime kStart(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

uint32_t le32(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

QByteArray samplesOf(std::initializer_list<int16_t> values) {
    QByteArray out;
    for (int16_t v : values) {
        char word[2];
        qToLittleEndian<qint16>(v, word);
        out.append(word, 2);
    }
    return out;
}

QByteArray repeated(int16_t value, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += samplesOf({value});
    return out;
}

// The sizes in the header agree with the length of the file.
void expectSizesMatchLength(const QString& path) {
    const QByteArray file = readAll(path);
    ASSERT_GE(file.size(), 44);
    EXPECT_EQ(le32(file, 4), uint32_t(file.size() - 8)) << path.toStdString();
    EXPECT_EQ(le32(file, 40), uint32_t(file.size() - 44)) << path.toStdString();
}

class Recording : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RecordingPlace place;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        place.folder = dir.filePath("Documents");
    }

    std::unique_ptr<AudioRecordingClass> make(int64_t rate = 12000, const QString& host = "H") {
        auto r = std::make_unique<AudioRecordingClass>();
        r->sampleRate = rate;
        r->frequency = 7074.0;
        r->mode = "usb";
        r->remoteAddress = host;
        r->remotePort = 8073;
        return r;
    }

    std::unique_ptr<AudioRecordingClass> started(int64_t rate = 12000) {
        auto r = make(rate);
        EXPECT_TRUE(r->Start(kStart, place)) << r->error().toStdString();
        return r;
    }

    QStringList files() const { return QDir(place.folder).entryList(QDir::Files, QDir::Name); }
};

} // namespace

TEST_F(Recording, HeaderAtStartAndStopMatchesTheHandBuiltBytes) {
    auto r = started();
    EXPECT_EQ(files(), QStringList{"KiwiRecording-2021-03-04T05_06_07Z7074.000usb_H_8073.WAV"});
    const QByteArray atStart =
        bytes({0x52, 0x49, 0x46, 0x46, 0x24, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
               0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xE0, 0x2E, 0x00, 0x00, 0xC0, 0x5D,
               0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(readAll(r->recordingFile), atStart);

    // 12000 samples in blocks of 500, one of them with a spare odd byte that is no sample.
    QByteArray expected;
    for (int b = 0; b < 24; ++b) {
        QByteArray block = repeated(static_cast<int16_t>(b * 100 - 1000), 500);
        expected += block;
        if (b == 3)
            block += '\x7F';
        ASSERT_TRUE(r->WriteBlock(block));
    }
    EXPECT_EQ(r->recordedSamples, 12000);
    ASSERT_TRUE(r->Stop());
    EXPECT_FALSE(r->isRecording);
    const QByteArray file = readAll(r->recordingFile);
    ASSERT_EQ(file.size(), 44 + 24000);
    EXPECT_EQ(file.mid(4, 4), bytes({0xE4, 0x5D, 0x00, 0x00}));
    EXPECT_EQ(file.mid(40, 4), bytes({0xC0, 0x5D, 0x00, 0x00}));
    EXPECT_EQ(file.mid(8, 32), atStart.mid(8, 32));
    EXPECT_EQ(file.mid(44), expected) << "every sample in place after the odd byte";
}

TEST_F(Recording, HeaderFieldsForOddRatesAndHugeCounts) {
    EXPECT_EQ(le32(wavHeader(0, 0), 24), 0u);
    EXPECT_EQ(le32(wavHeader(0, 0), 28), 0u);
    EXPECT_EQ(le32(wavHeader(0, 20250), 28), 40500u);
    // The low 32 bits of a rate beyond them; sizes stop at the largest value, never wrap.
    EXPECT_EQ(le32(wavHeader(0, 0x100002EE0LL), 24), 0x2EE0u);
    EXPECT_EQ(le32(wavHeader(3'000'000'000LL, 12000), 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(wavHeader(3'000'000'000LL, 12000), 40), 0xFFFFFFFFu);
    EXPECT_EQ(le32(wavHeader(1'000'000'000LL, 12000), 40), 2'000'000'000u);
}

TEST_F(Recording, FileNames) {
    const struct {
        double kHz;
        const char* mode;
        QString host;
        int64_t port;
        int copy;
        QString name;
    } cases[] = {
        {7074.0, "usb", "H", 8073, 1, "KiwiRecording-2021-03-04T05_06_07Z7074.000usb_H_8073.WAV"},
        {14074.5, "lsb", "kiwi.example.net", 8074, 1,
         "KiwiRecording-2021-03-04T05_06_07Z14074.500lsb_kiwi.example.net_8074.WAV"},
        {0.5, "am", "h", 1, 1, "KiwiRecording-2021-03-04T05_06_07Z.500am_h_1.WAV"},
        {10000.0004, "cw", "h", 80, 3, "KiwiRecording-2021-03-04T05_06_07Z10000.000cw_h_80-3.WAV"},
        // Texts from outside: nothing in them makes a path or a second name.
        {7074.0, "usb", "../../etc/passwd", 8073, 1,
         "KiwiRecording-2021-03-04T05_06_07Z7074.000usb_.._.._etc_passwd_8073.WAV"},
        {7074.0, "u/s\\b", QString("a\\b:c") + QChar(0) + "d\te\x7f" + QChar(0x85) + "f", 8073, 1,
         "KiwiRecording-2021-03-04T05_06_07Z7074.000u_s_b_a_b_c_d_e__f_8073.WAV"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordingFileName(kStart, c.kHz, c.mode, c.host, c.port, c.copy), c.name)
            << c.name.toStdString();

    // A name in UTC whatever the zone of the moment given.
    const QDateTime local(QDate(2021, 3, 4), QTime(7, 6, 7), QTimeZone(2 * 3600));
    EXPECT_TRUE(recordingFileName(local, 1, "am", "h", 1).startsWith("KiwiRecording-2021-03-04T05_06_07Z"));
}

TEST_F(Recording, LongHostIsCutOnACharacterSoTheNameFits) {
    const QString host = QString(300, QChar(0x00E9)); // two bytes each in UTF-8
    for (int copy : {1, 2, 1234}) {
        const QString name = recordingFileName(kStart, 7074, "usb", host, 8073, copy);
        const QByteArray utf8 = name.toUtf8();
        EXPECT_LE(utf8.size(), 255);
        EXPECT_GE(utf8.size(), 254);
        EXPECT_EQ(QString::fromUtf8(utf8), name) << "no half character";
        EXPECT_TRUE(name.endsWith(copy == 1 ? "_8073.WAV" : QString("_8073-%1.WAV").arg(copy)));
        EXPECT_TRUE(
            name.startsWith("KiwiRecording-2021-03-04T05_06_07Z7074.000usb_" + QString(QChar(0x00E9))));
    }
    // Even an absurd frequency and mode give a name a file system takes.
    const QString absurd = recordingFileName(kStart, 1e200, QString(400, 'm'), host, 8073);
    EXPECT_LE(absurd.toUtf8().size(), 255);
    EXPECT_TRUE(absurd.contains(".000mmm")) << absurd.toStdString();
    EXPECT_TRUE(absurd.endsWith("_8073.WAV"));
}

TEST_F(Recording, UnsafeHostStillLandsDirectlyInTheFolder) {
    for (const QString host : {"../../outside", "/etc/x", "..", "a/../../b"}) {
        auto r = make(12000, host);
        ASSERT_TRUE(r->Start(kStart, place)) << r->error().toStdString();
        EXPECT_EQ(QFileInfo(r->recordingFile).absolutePath(), QFileInfo(place.folder).absoluteFilePath());
        r->Stop();
    }
    EXPECT_EQ(files().size(), 4);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Documents"});
}

TEST_F(Recording, TakenNameGetsANumberAndNothingIsOverwritten) {
    ASSERT_TRUE(QDir().mkpath(place.folder));
    const QString plain =
        QDir(place.folder).filePath("KiwiRecording-2021-03-04T05_06_07Z7074.000usb_H_8073.WAV");
    {
        QFile earlier(plain);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier recording");
    }
    // A link planted under the next name is not followed either.
    const QString target = dir.filePath("target");
    ASSERT_TRUE(QFile::link(
        target, QDir(place.folder).filePath("KiwiRecording-2021-03-04T05_06_07Z7074.000usb_H_8073-2.WAV")));

    auto second = started();
    auto third = started();
    EXPECT_TRUE(second->recordingFile.endsWith("_8073-3.WAV")) << second->recordingFile.toStdString();
    EXPECT_TRUE(third->recordingFile.endsWith("_8073-4.WAV")) << third->recordingFile.toStdString();
    EXPECT_EQ(readAll(plain), "earlier recording");
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(Recording, FolderIsMadeWhenMissingAndAStartThatCannotMakeAFileLeavesNothing) {
    place.folder = dir.filePath("deep/er/Documents");
    auto r = started();
    EXPECT_TRUE(r->isRecording);
    EXPECT_TRUE(QFileInfo(r->recordingFile).isFile());

    // A folder that cannot be: no recording, the folder and the system's reason, no crash; a
    // later start in a usable folder works.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling")));
    const struct {
        QString folder;
        int reason;
    } cases[] = {
        {dir.filePath("blocker"), EEXIST},            // a file in its place: "File exists"
        {dir.filePath("blocker/Documents"), ENOTDIR}, // a file on the way: "Not a directory"
        {dir.filePath("blocker/Documents/x"), ENOTDIR},
        {dir.filePath("dangling/Documents"), ENOENT}, // a link to nowhere on the way
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        place.folder = c.folder;
        auto failed = make();
        EXPECT_FALSE(failed->Start(kStart, place));
        EXPECT_FALSE(failed->isRecording);
        EXPECT_EQ(failed->error(),
                  "cannot create the folder " + c.folder + " (" + qt_error_string(c.reason) + ")");
        EXPECT_FALSE(failed->WriteBlock(samplesOf({1, 2})));
        EXPECT_TRUE(failed->Stop());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere"))) << "nothing made through the link";
    place.folder = dir.filePath("Documents");
    EXPECT_TRUE(make()->Start(kStart, place));
}

TEST_F(Recording, DeadSpaceLengths) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        int64_t rate;
        int64_t samples;
    } cases[] = {
        {2.5, 12000, 30000}, {0.0, 12000, 0},      {-3.0, 12000, 0}, {nan, 12000, 0}, {inf, 12000, 0},
        {-inf, 12000, 0},    {0.55, 20250, 11137}, {1e9, 10, 36000}, {2.5, 0, 0},
    };
    for (const auto& c : cases) {
        auto r = started(c.rate);
        ASSERT_TRUE(r->WriteBlock(samplesOf({7})));
        ASSERT_TRUE(r->WriteSquelchDeadTime(c.seconds));
        ASSERT_TRUE(r->WriteBlock(samplesOf({9})));
        EXPECT_EQ(r->recordedSamples, c.samples + 2) << c.seconds << " s at " << c.rate;
        r->Stop();
        const QByteArray data = readAll(r->recordingFile).mid(44);
        EXPECT_EQ(data, samplesOf({7}) + QByteArray(2 * c.samples, '\0') + samplesOf({9}));
        QFile::remove(r->recordingFile);
    }
}

TEST_F(Recording, ElapsedSeconds) {
    auto r = started();
    r->recordedSamples = 1'000'000'000;
    EXPECT_EQ(r->ElapsedSeconds(), 83333);
    auto rateless = started(0);
    rateless->recordedSamples = 5000;
    EXPECT_EQ(rateless->ElapsedSeconds(), 0);
}

TEST_F(Recording, QuietTest) {
    QByteArray longQuiet = repeated(1, 2000); // longer than one comparison chunk
    QByteArray lateNoise = longQuiet;
    lateNoise[2 * 1999] = 2;
    const struct {
        QByteArray samples;
        int64_t count;
        bool quiet;
    } cases[] = {
        {QByteArray(), 0, true},
        {repeated(1, 512), 512, true},
        {longQuiet, 2000, true},
        {lateNoise, 2000, false},
        {lateNoise, 1999, true},              // only the counted samples matter
        {bytes({0x00, 0x01}), 1, false},      // 256: a big-endian 1 is not quiet
        {bytes({0x01, 0x00, 0x01}), 1, true}, // the spare byte is no sample
        {repeated(1, 4), 1000, true},         // a count beyond the block reads no further
        {samplesOf({1, 0}), 2, false},
        {samplesOf({-1}), 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quietSamples(c.samples, c.count), c.quiet)
            << c.samples.toHex().left(16).constData() << " " << c.count;
}

TEST_F(Recording, SizesOnDiskFollowAboutOnceASecond) {
    auto r = started();
    ASSERT_TRUE(r->WriteBlock(repeated(3, 1200)));
    for (int tick = 1; tick < AudioRecordingClass::kTicksPerHeaderRewrite; ++tick)
        ASSERT_FALSE(r->HeaderDue());
    ASSERT_TRUE(r->HeaderDue());
    EXPECT_EQ(le32(readAll(r->recordingFile), 40), 0u) << "not yet";
    ASSERT_TRUE(r->WriteHeader());
    expectSizesMatchLength(r->recordingFile);
    for (int tick = 1; tick < AudioRecordingClass::kTicksPerHeaderRewrite; ++tick)
        ASSERT_FALSE(r->HeaderDue());
    ASSERT_TRUE(r->HeaderDue()) << "again a second later";
    // Data written after a refresh goes on at the end, not over the header.
    ASSERT_TRUE(r->WriteBlock(repeated(4, 10)));
    EXPECT_EQ(readAll(r->recordingFile).mid(44), repeated(3, 1200) + repeated(4, 10));
}

TEST_F(Recording, FullAtTheBoundWhateverTheRate) {
    place.sampleBound = 1000;
    for (int64_t rate : {12000, 0}) {
        auto r = started(rate);
        ASSERT_TRUE(r->WriteBlock(repeated(2, 999)));
        EXPECT_FALSE(r->Full());
        ASSERT_TRUE(r->WriteBlock(repeated(2, 1)));
        EXPECT_TRUE(r->Full()) << "rate " << rate;
        r->Stop();
        EXPECT_FALSE(r->Full());
    }
}

TEST_F(Recording, WriteThatFailsOrStopsShortEndsTheRecordingWithAHeaderForWhatIsThere) {
    // Blocks of 100 samples; the limit falls in the middle of a sample of the sixth block.
    auto blocks = started();
    auto deadSpace = started();
    {
        FileSizeLimit limit(44 + 1001);
        for (int b = 0; b < 5; ++b)
            ASSERT_TRUE(blocks->WriteBlock(repeated(static_cast<int16_t>(b), 100)));
        EXPECT_FALSE(blocks->WriteBlock(repeated(7, 100)));
        // The dead space runs into the same limit.
        EXPECT_FALSE(deadSpace->WriteSquelchDeadTime(1.0));
    }
    for (auto* r : {blocks.get(), deadSpace.get()}) {
        EXPECT_FALSE(r->isRecording);
        EXPECT_FALSE(r->error().isEmpty());
        EXPECT_EQ(r->recordedSamples, 500);
        const QByteArray file = readAll(r->recordingFile);
        EXPECT_EQ(file.size(), 44 + 1000) << "the half sample is cut off";
        expectSizesMatchLength(r->recordingFile);
        EXPECT_FALSE(r->WriteBlock(repeated(8, 1))) << "nothing more goes in";
        EXPECT_TRUE(r->Stop());
        EXPECT_EQ(readAll(r->recordingFile).size(), 44 + 1000);
    }
    EXPECT_TRUE(blocks->error().contains("write error")) << blocks->error().toStdString();
}

TEST_F(Recording, AHeaderThatCannotBeRewrittenEndsTheRecording) {
    auto r = started();
    ASSERT_TRUE(r->WriteBlock(repeated(5, 100)));
    {
        FileSizeLimit limit(10); // the 44 header bytes stop short
        EXPECT_FALSE(r->WriteHeader());
    }
    EXPECT_FALSE(r->isRecording);
    EXPECT_TRUE(r->error().startsWith("cannot rewrite the header")) << r->error().toStdString();
    EXPECT_FALSE(r->WriteBlock(repeated(6, 1))) << "nothing more goes in";
    EXPECT_EQ(readAll(r->recordingFile).mid(44), repeated(5, 100));
}

namespace {

using namespace std::chrono_literals;

// The descriptors this process holds.
int openDescriptors() {
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Waits, on this thread, until the condition holds or 20 s have passed.
bool within20s(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST_F(Recording, ASlowSyncRunsBesideTheRecordingNeverTwiceAtOnceAndNeverAfterTheClose) {
    const int descriptors = openDescriptors();
    SlowSync slow;
    {
        FileSyncWorker worker(slow.function());
        place.syncWorker = &worker;
        auto a = started();
        auto b = make();
        b->mode = "lsb";
        ASSERT_TRUE(b->Start(kStart, place));
        const ino_t fileA = SlowSync::inodeOf(a->recordingStream->handle());
        const ino_t fileB = SlowSync::inodeOf(b->recordingStream->handle());

        // A's sync starts and takes its time; the recordings go on meanwhile.
        ASSERT_TRUE(a->WriteBlock(repeated(3, 12000)));
        ASSERT_TRUE(a->WriteHeader());
        ASSERT_TRUE(within20s([&] { return slow.started() == 1; }));
        for (int second = 0; second < 3; ++second) {
            ASSERT_TRUE(a->WriteBlock(repeated(4, 12000)));
            ASSERT_TRUE(a->WriteHeader()); // one more sync of A waits, however often it is asked
            ASSERT_TRUE(b->WriteBlock(repeated(5, 12000)));
            ASSERT_TRUE(b->WriteHeader());
        }
        EXPECT_TRUE(slow.running()) << "none of that waited for the disk";
        expectSizesMatchLength(a->recordingFile);

        // A closes while its first sync runs: its waiting one is dropped, and the running one
        // stays on A's file even when A's descriptor number goes to a new recording.
        const int numberA = a->recordingStream->handle();
        ASSERT_TRUE(a->Stop());
        const int other = ::open(QFile::encodeName(dir.filePath("other")).constData(),
                                 O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(other, 0);
        if (other != numberA) {
            ASSERT_EQ(::dup2(other, numberA), numberA);
            ::close(other);
        }
        slow.release();
        ASSERT_TRUE(within20s([&] { return worker.Idle(); }));
        ::close(numberA);
        EXPECT_EQ(slow.files(), (std::vector<ino_t>{fileA, fileB}));
        EXPECT_EQ(slow.mostAtOnce(), 1);
        EXPECT_EQ(worker.Completed(), 2);
        EXPECT_EQ(readAll(a->recordingFile).size(), 44 + 2 * 48000);
        b->Stop();
    }
    EXPECT_EQ(openDescriptors(), descriptors) << "every duplicate is closed";
}

TEST_F(Recording, TheSyncWorkerEndsAfterTheSyncUnderWayAndDropsTheRest) {
    const int descriptors = openDescriptors();
    SlowSync slow;
    auto a = started();
    auto b = started();
    std::thread releaser;
    {
        FileSyncWorker worker(slow.function());
        ASSERT_TRUE(worker.Request(1, a->recordingStream->handle()));
        ASSERT_TRUE(within20s([&] { return slow.started() == 1; }));
        EXPECT_TRUE(worker.Request(1, a->recordingStream->handle())) << "A runs; one more may wait";
        EXPECT_FALSE(worker.Request(1, a->recordingStream->handle())) << "but only one";
        EXPECT_TRUE(worker.Request(2, b->recordingStream->handle()));
        // The sync under way ends a second after the worker began to stop.
        releaser = std::thread([&slow] {
            std::this_thread::sleep_for(1s);
            slow.release();
        });
    }
    releaser.join();
    EXPECT_EQ(slow.finished(), 1) << "the end waited for the sync under way, and started no other";
    a->Stop();
    b->Stop();
    a.reset();
    b.reset();
    EXPECT_EQ(openDescriptors(), descriptors);
}
