// Schedule files: the exact bytes written, what the reader takes from hand-made files, and
// that a failed save leaves the old file alone.
#include "schedules/ScheduleFile.h"
#include "FileSizeLimit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vp::test {
namespace {

const EntryCells kEntry{"127.0.0.1:8073", "", "09:30:00-11:00:00", "7200", "amn", "-2600,2600"};

QByteArray written(const std::vector<EntryCells>& entries) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writeSchedule(buffer, entries));
    return buffer.data();
}

ScheduleFileContent read(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readSchedule(buffer);
}

QStringList urls(const ScheduleFileContent& content) {
    QStringList out;
    for (const EntryCells& cells : content.entries)
        out << cells[0];
    return out;
}

TEST(ScheduleFileTest, ExactBytes) {
    EXPECT_EQ(written({}), "0\n");
    EXPECT_EQ(written({kEntry}), "1\n127.0.0.1:8073;;09:30:00-11:00:00;7200;amn;-2600,2600\n");
    EXPECT_EQ(written({EntryCells{}, kEntry}),
              "2\n;;;;;\n127.0.0.1:8073;;09:30:00-11:00:00;7200;amn;-2600,2600\n");
    EXPECT_EQ(written({EntryCells{"h\xc3\xa9:1", "", "", "", "", ""}}), "1\nh\xc3\xa9:1;;;;;\n");
}

TEST(ScheduleFileTest, CellsThatWouldBreakTheirLineAreMadeSafe) {
    // A line end from a pasted clipboard text and a ";" in a list of weekdays: each entry still
    // reads back as one entry, and the entries after it are still read.
    const EntryCells pasted{"a:1", "M;W;F", "09:30:00-11:00:00", "7200\nY", "x\r\ny", "1,2\r"};
    const QByteArray bytes = written({pasted, kEntry});
    EXPECT_EQ(bytes, "2\na:1;M,W,F;09:30:00-11:00:00;7200 Y;x y;1,2 \n"
                     "127.0.0.1:8073;;09:30:00-11:00:00;7200;amn;-2600,2600\n");
    const auto content = read(bytes);
    EXPECT_EQ(urls(content), (QStringList{"a:1", "127.0.0.1:8073"}));
    EXPECT_EQ(content.entries[0][1], "M,W,F");
}

TEST(ScheduleFileTest, RoundTripIsByteIdentical) {
    const std::vector<EntryCells> entries = {
        kEntry, EntryCells{"x:1", "2024-05-06", "23:00:00-01:00:00", "9410", "usb", "300,2700"},
        EntryCells{}};
    const QByteArray first = written(entries);
    const auto content = read(first);
    EXPECT_FALSE(content.failed);
    EXPECT_EQ(content.entries, entries);
    EXPECT_EQ(written(content.entries), first);
}

TEST(ScheduleFileTest, ByteOrderMarksInsideTheFileAreCharactersOfTheirCells) {
    // A mark at the very start of the file is an editor's and is dropped; one starting a cell (or
    // two of them) is text and reads back unchanged, written again to the same bytes.
    const QByteArray bytes = "\xEF\xBB\xBF"
                             "1\n;\xEF\xBB\xBF\xEF\xBB\xBF;;;;\n";
    const auto content = read(bytes);
    ASSERT_EQ(content.entries.size(), 1u);
    EXPECT_EQ(content.entries[0][1], QString(2, QChar(0xFEFF)));
    const QByteArray once = written(content.entries);
    EXPECT_EQ(once, "1\n;\xEF\xBB\xBF\xEF\xBB\xBF;;;;\n");
    EXPECT_EQ(written(read(once).entries), once);
}

TEST(ScheduleFileTest, ReaderRules) {
    const QByteArray v1 = "V1;;10:00:00-11:00:00;7200;usb;300,2700\n";
    const QByteArray v2 = "V2;;10:00:00-11:00:00;7200;usb;300,2700\n";
    const QByteArray v3 = "V3;;10:00:00-11:00:00;7200;usb;300,2700\n";
    const QByteArray three = v1 + v2 + v3;
    struct Case {
        QByteArray file;
        QStringList urls;
    } cases[] = {
        {"", {}},
        {"0\n", {}},
        {"-1\n" + three, {}},
        {"abc\n" + three, {}},
        {"a;b;c;d;e;f\n" + three, {}},
        {"2.9\n" + three, {"V1", "V2"}},
        {"3 entries\n" + three, {"V1", "V2", "V3"}},
        {"1e5\n" + three, {"V1"}},
        {"3\n" + v1 + "\n" + v2 + v3, {"V1", "V2"}}, // the empty line uses up a count
        {"2\na;b;c;d;e;f;\n" + v2, {"V2"}},          // seven fields: passed over
        {"2\na;b;c;d;e\n" + v2, {"V2"}},             // five fields
        {"5\n" + v1 + v2, {"V1", "V2"}},             // fewer lines than counted
        {"2\nx;;;;;\n;;;;;\n", {"x", ""}},
        {"2\n" + v1 + v2.chopped(1), {"V1", "V2"}}, // no line end at the end
        {"2\r\n" + v1.chopped(1) + "\r\n" + v2.chopped(1) + "\r\n", {"V1", "V2"}},
        {"\xEF\xBB\xBF"
         "1\n" +
             v1,
         {"V1"}}, // an editor's byte-order mark
        {QByteArray(40, '9') + "\n" + v1 + v2, {"V1", "V2"}},
    };
    for (const Case& c : cases) {
        const auto content = read(c.file);
        EXPECT_EQ(urls(content), c.urls) << c.file.toStdString();
        EXPECT_FALSE(content.failed) << c.file.toStdString();
    }
}

TEST(ScheduleFileTest, FieldsKeepTheirBlanksAndLoseACarriageReturn) {
    const auto blanks = read("1\n a;b;c;d; amn;f\n");
    ASSERT_EQ(blanks.entries.size(), 1u);
    EXPECT_EQ(blanks.entries[0], (EntryCells{" a", "b", "c", "d", " amn", "f"}));
    const auto crlf = read("1\r\nV1;;10:00:00-11:00:00;7200;usb;300,2700\r\n");
    ASSERT_EQ(crlf.entries.size(), 1u);
    EXPECT_EQ(crlf.entries[0][5], "300,2700");
}

// A device whose reads or writes fail after a number of bytes.
class FailingDevice final : public QBuffer {
public:
    qint64 failAfter;
    explicit FailingDevice(qint64 bytes) : failAfter(bytes) {}

protected:
    qint64 readData(char* data, qint64 size) override {
        if (pos() >= failAfter)
            return -1;
        return QBuffer::readData(data, std::min(size, failAfter - pos()));
    }
    qint64 writeData(const char* data, qint64 size) override {
        if (pos() + size > failAfter)
            return -1;
        return QBuffer::writeData(data, size);
    }
};

TEST(ScheduleFileTest, AFailedReadKeepsTheEntriesReadBeforeIt) {
    FailingDevice device(60);
    device.setData(
        "3\nV1;;10:00:00-11:00:00;7200;usb;300,2700\nV2;;10:00:00-11:00:00;7200;usb;300,2700\nV3;;;;;\n");
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const auto content = readSchedule(device);
    EXPECT_TRUE(content.failed);
    EXPECT_EQ(urls(content), QStringList{"V1"});
}

TEST(ScheduleFileTest, AFailedWriteIsReportedAndLeavesTheOldFile) {
    FailingDevice device(20);
    device.open(QIODevice::WriteOnly);
    EXPECT_FALSE(writeSchedule(device, {kEntry}));

    QTemporaryDir dir;
    const QString path = dir.filePath("schedule.txt");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content\n");
    }
    EXPECT_FALSE(replaceFile(path, [](QIODevice& out) {
        out.write("1\npartial");
        return false;
    }));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old content\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"schedule.txt"}); // no leftovers

    EXPECT_FALSE(replaceFile(dir.filePath("missing/schedule.txt"), [](QIODevice&) { return true; }));
    EXPECT_FALSE(replaceFile(dir.path(), [](QIODevice&) { return true; })); // a folder's name
    EXPECT_TRUE(replaceFile(path, [](QIODevice& out) { return out.write("new\n") == 4; }));
    kept.close();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "new\n");
}

TEST(ScheduleFileTest, ADiskThatFillsUpLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("schedule.txt");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content\n");
    }
    {
        FileSizeLimit full(16); // the entry's line is cut short
        EXPECT_FALSE(replaceFile(path, [](QIODevice& out) { return writeSchedule(out, {kEntry}); }));
    }
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old content\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"schedule.txt"});
}

} // namespace
} // namespace vp::test
