// The whole-file save: a new file replaces the old one only once it is on the disk, and a file or
// folder that may not be written gives the system's reason. The syncs of this program are
// stand-ins (SyncStandIns.cpp) that fail when a test asks; permissions are tried in a child that
// gives up root, as the tests run as root.
#include "storage/FileAccess.h"

#include "SyncStandIns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable texts and file contents in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"' << bytes.toStdString() << '"';
}

using namespace vp;
using namespace vp::test;

namespace {

constexpr uid_t kNobody = 65534;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool isFifo(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// What `work` gives back when run in a child process (through a pipe). The child ends with
// _exit, so nothing of this process is torn down twice; an alarm ends a child that waits for
// ever (on a FIFO, say), which the test sees as a child that did not end well.
QString inChild(const std::function<QString()>& work) {
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("no pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        return QStringLiteral("no child");
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(60);
        const QByteArray answer = work().toUtf8();
        for (qsizetype done = 0; done < answer.size();) {
            const ssize_t n = ::write(fds[1], answer.constData() + done, answer.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ::_exit(3);
            done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray answer;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the child did not end well (status %1)").arg(status);
    return QString::fromUtf8(answer);
}

// `work` in a child that is not root: root may write any file, so the child takes the nobody
// user when the tests run as root.
QString withoutRoot(const std::function<QString()>& work) {
    return inChild([&] {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            return QStringLiteral("could not give up root: %1").arg(qt_error_string(errno));
        if (::geteuid() == 0)
            return QStringLiteral("still root");
        return work();
    });
}

class FileAccess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The child that gives up root must reach the folders below.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    }
    void TearDown() override { StopFailingSyncs(); }

    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(FileAccess, ASyncThatFailsFailsTheSaveUnlessTheFileSystemCannotSyncAtAll) {
    const QByteArray old = "an older set-up, kept";
    const QByteArray bytes = "a newer set-up that never reached the disk";
    constexpr int kEvery = 1000; // every sync of the save, the commit's own too
    const struct {
        const char* what;
        int error;
        int failures; // once fails the save: only an interrupted sync is tried again
        bool oldFile;
        QString reason; // empty: the save went on
        QByteArray holds;
    } cases[] = {
        {"a disk I/O error", EIO, 1, true, "Input/output error", old},
        {"over quota", EDQUOT, 1, true, "Disk quota exceeded", old},
        {"a full disk", ENOSPC, 1, true, "No space left on device", old},
        {"a new file", EIO, 1, false, "Input/output error", {}},
        {"a file system that cannot sync (EINVAL)", EINVAL, kEvery, true, {}, bytes},
        {"a file system that cannot sync (EROFS)", EROFS, kEvery, true, {}, bytes},
        {"a new file where nothing can be synced", EINVAL, kEvery, false, {}, bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path("set.def");
        QFile::remove(file);
        if (c.oldFile)
            writeAll(file, old);
        FailNextSyncs(c.error, c.failures);
        const QString problem = SaveFileBytes(file, bytes);
        StopFailingSyncs();
        EXPECT_EQ(problem, c.reason);
        EXPECT_EQ(QFile::exists(file), !c.holds.isEmpty());
        EXPECT_EQ(readAll(file), c.holds);
        EXPECT_EQ(entries(dir.path()), c.holds.isEmpty() ? QStringList() : QStringList{"set.def"})
            << "nothing is left beside it";
    }
    // Once the disk is well again, the same save goes through.
    EXPECT_EQ(SaveFileBytes(path("set.def"), bytes), QString());
    EXPECT_EQ(readAll(path("set.def")), bytes);
}

TEST_F(FileAccess, AnInterruptedSyncIsTriedAgain) {
    const QString file = path("list.txt");
    writeAll(file, "old.example;8073;Old\n");
    const int calls = SyncCalls();
    FailNextSyncs(EINTR, 2);
    EXPECT_EQ(SaveFileBytes(file, "new.example;8073;New\n"), QString());
    EXPECT_GE(SyncCalls() - calls, 3);
    EXPECT_EQ(readAll(file), "new.example;8073;New\n");
    EXPECT_EQ(entries(dir.path()), QStringList{"list.txt"});
}

TEST_F(FileAccess, AFileOrFolderTheUserMayNotWriteGivesTheSystemsReasonAndIsLeftAsItIs) {
    // "open" may be written by anyone, "closed" by no one but root.
    const QString open = path("open");
    const QString closed = path("closed");
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_TRUE(QDir().mkpath(closed));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const QByteArray old = "an older set-up, kept";
    const auto file = [&](const QString& p, mode_t mode) {
        writeAll(p, old);
        ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), mode), 0);
    };
    file(open + "/set.def", 0444);
    file(closed + "/own.def", 0666);
    ASSERT_EQ(::mkfifo(QFile::encodeName(open + "/pipe").constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0555), 0);

    const struct {
        const char* what;
        QString file;
    } cases[] = {
        {"a file it may not write, in a folder it may", open + "/set.def"},
        {"a FIFO it may not write (never opened)", open + "/pipe"},
        {"a new file in a folder it may not write", closed + "/new.def"},
        {"a file it may write, in a folder it may not", closed + "/own.def"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QFileInfo(c.file).path();
        const QStringList before = entries(folder);
        const QByteArray oldBytes = isFifo(c.file) ? QByteArray() : readAll(c.file);
        const QString problem = withoutRoot([&] { return SaveFileBytes(c.file, "a newer set-up"); });
        EXPECT_EQ(problem, QString("Permission denied"));
        EXPECT_EQ(entries(folder), before) << "nothing is left beside it";
        if (c.file.endsWith("/pipe"))
            EXPECT_TRUE(isFifo(c.file));
        else
            EXPECT_EQ(readAll(c.file), oldBytes);
    }
}

TEST_F(FileAccess, AFileOnAReadOnlyMountGivesTheSystemsReason) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a read-only file system takes root";
    const QString mount = path("mount");
    ASSERT_TRUE(QDir().mkpath(mount));
    // A read-only tmpfs in a mount namespace of the child's own: it goes when the child ends.
    const QString answer = inChild([&] {
        const QByteArray target = QFile::encodeName(mount);
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", target.constData(), "tmpfs", 0, "size=1m") != 0)
            return QStringLiteral("skip: no mount of our own: %1").arg(qt_error_string(errno));
        QFile old(mount + "/set.def");
        if (!old.open(QIODevice::WriteOnly) || old.write("an older set-up, kept") != 21 || !old.flush())
            return QStringLiteral("no old file");
        old.close();
        if (::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return QStringLiteral("skip: no read-only remount: %1").arg(qt_error_string(errno));
        return QStringList{SaveFileBytes(mount + "/set.def", "a newer set-up"),
                           SaveFileBytes(mount + "/new.def", "a newer set-up"),
                           QString::fromUtf8(readAll(mount + "/set.def")), entries(mount).join(',')}
            .join('\n');
    });
    if (answer.startsWith("skip: "))
        GTEST_SKIP() << answer.toStdString();
    EXPECT_EQ(answer.split('\n'), (QStringList{"Read-only file system", "Read-only file system",
                                               "an older set-up, kept", "set.def"}));
}
