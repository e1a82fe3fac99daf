// The receiver list files: which lines count and what they give, line ends and byte-order mark,
// and the writer (exact bytes, a missing folder, a failed write that keeps the old file).
#include "lists/ReceiverListFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

using namespace vp;

namespace {

// Returns the file's bytes, or the marker <missing> when it cannot be opened, so a missing file
// fails an equality check with a readable value instead of matching an empty expectation.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(ListFiles, LinesCountOnlyWithExactlyTwoSemicolonsAndKeepTheirFieldsAsTheyStand) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* line;
        std::optional<ReceiverListEntry> entry;
    };
    // A line counts only with exactly three fields, kept as they stand, spaces included. The port
    // takes its leading integer: 80.9 gives 80, -5.7 gives -5, 80x gives 80, abc or an empty field
    // gives 0, and values past the int64 range clamp to its max or min.
    const std::vector<Case> cases = {
        {"h;8073;n", ReceiverListEntry{"h", 8073, "n"}},
        {"h;8073", std::nullopt},
        {"a;b;c;d", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {";;", ReceiverListEntry{"", 0, ""}},
        {" h ;80.9; n ", ReceiverListEntry{" h ", 80, " n "}},
        {"h;-5.7;n", ReceiverListEntry{"h", -5, "n"}},
        {"h;abc;n", ReceiverListEntry{"h", 0, "n"}},
        {"h;;n", ReceiverListEntry{"h", 0, "n"}},
        {"h;80x;n", ReceiverListEntry{"h", 80, "n"}},
        {"h;99999999999999999999;n", ReceiverListEntry{"h", kMax, "n"}},
        {"h;-99999999999999999999;n", ReceiverListEntry{"h", std::numeric_limits<int64_t>::min(), "n"}},
        {"Zürich;8073;Empfänger \"Süd\"", ReceiverListEntry{"Zürich", 8073, "Empfänger \"Süd\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Lines are decoded as UTF-8 so the last case checks that umlauts and quotes pass through
        // unchanged.
        const auto got = ParseReceiverListLine(QString::fromUtf8(c.line));
        ASSERT_EQ(got.has_value(), c.entry.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.entry)
                << got->host.toStdString() << "|" << got->port << "|" << got->name.toStdString();
        }
    }
}

TEST(ListFiles, EveryLineEndReadsAlikeAndAByteOrderMarkIsDropped) {
    const QList<ReceiverListEntry> expected = {{"a", 1, "A"}, {"b", 2, "B"}, {"c", 3, "C"}};
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // LF, CRLF and a lone CR each end a line, even when mixed in one file, and a last line without
    // an end still counts; blank, two-field and four-field lines between them are skipped.
    const std::vector<Case> cases = {
        {"LF", "a;1;A\nb;2;B\nc;3;C\n"},
        {"no end after the last line", "a;1;A\nb;2;B\nc;3;C"},
        {"CRLF", "a;1;A\r\nb;2;B\r\nc;3;C\r\n"},
        {"lone CR", "a;1;A\rb;2;B\rc;3;C\r"},
        {"mixed, blank and bad lines between", "a;1;A\r\n\r\nx;y\nb;2;B\r\r\n  \nd;e;f;g\nc;3;C"},
        {"byte-order mark", "\xEF\xBB\xBF"
                            "a;1;A\nb;2;B\nc;3;C\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReceiverList list = ParseReceiverListText(c.bytes);
        ASSERT_EQ(list.size(), expected.size());
        for (qsizetype i = 0; i < list.size(); ++i)
            EXPECT_EQ(list.at(i), expected[i]) << i;
    }
    // A mark anywhere but at the start belongs to the text.
    EXPECT_EQ(ParseReceiverListText("a;1;A\n\xEF\xBB\xBF"
                                    "b;2;B\n")
                  .at(1)
                  .host,
              QChar(0xFEFF) + QString("b"));
}

TEST(ListFiles, MissingOrUnreadableFilesGiveNoEntriesAndOnlyAnUnreadableOneAProblem) {
    QTemporaryDir dir;
    const struct {
        QString path;
        QString problem;
    } cases[] = {
        {dir.filePath("none.txt"), ""},
        {QString(), ""},
        {dir.path(), "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The problem starts as stale to show that the reader overwrites it, with an empty string
        // for a missing file or an empty path.
        QString problem = "stale";
        EXPECT_TRUE(ReadReceiverListFile(c.path, &problem).isEmpty());
        // Only the directory case reports a problem, using the system's message text.
        EXPECT_EQ(problem, c.problem);
        // The problem pointer is optional, and reading without it gives the same empty list.
        EXPECT_TRUE(ReadReceiverListFile(c.path).isEmpty());
    }
}

TEST(ListFiles, AWriteThatFailsSaysWhy) {
    QTemporaryDir dir;
    // An ordinary file is created here, so paths that go through it cannot be folders.
    const QString plain = dir.filePath("plain");
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct {
        QString path;
        QString problem;
    } cases[] = {
        {plain + "/favorite-kiwi.txt", "Not a directory"},
        {plain + "/folder/favorite-kiwi.txt", "Not a directory"},
        {dir.path(), "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString problem;
        // The write fails when a path component is a file, also when deeper folders would have to
        // be made, or when the target itself is a directory.
        EXPECT_FALSE(WriteReceiverListFile(c.path, {{"a", "1", "A"}}, &problem));
        EXPECT_EQ(problem, c.problem);
    }
    // A successful write resets a stale problem to empty.
    QString problem = "stale";
    EXPECT_TRUE(WriteReceiverListFile(dir.filePath("ok.txt"), {}, &problem));
    EXPECT_EQ(problem, "");
}

TEST(ListFiles, WriterPutsCellsAsTheyStandAndMakesItsFolder) {
    QTemporaryDir dir;
    const QString path = dir.filePath("new/folder/favorite-kiwi.txt");
    // The cells are given as strings and written verbatim, and the missing folders new/folder are
    // created first.
    ASSERT_TRUE(WriteReceiverListFile(path, {{"Kiwi URL", "8073", "Kiwi Name"}, {" h ", "abc", ""}}));
    EXPECT_EQ(readAll(path), "Kiwi URL;8073;Kiwi Name\n h ;abc;\n");
    // Read back: the port cell "abc" is port 0.
    const ReceiverList back = ReadReceiverListFile(path);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.at(1), (ReceiverListEntry{" h ", 0, ""}));

    // No rows: an empty file, not a missing one.
    ASSERT_TRUE(WriteReceiverListFile(path, {}));
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST(ListFiles, CellsThatWouldBreakALineAreNotStorable) {
    // A semicolon, LF or CR anywhere in a cell makes it unstorable; commas, colons, spaces and the
    // empty cell are allowed.
    for (const char* bad : {"a;b", ";", "a\nb", "a\rb", "\r\n"})
        EXPECT_FALSE(IsStorableListCell(QString::fromLatin1(bad))) << bad;
    for (const char* good : {"", "Kiwi URL", " h ", "a,b", "http://x:80"})
        EXPECT_TRUE(IsStorableListCell(QString::fromLatin1(good))) << good;
}
