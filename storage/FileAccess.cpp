#include "storage/FileAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vp {

namespace {

// Why an existing file may not be written, in the system's words ("Permission denied",
// "Read-only file system"); empty when it may, or when there is no such file. QSaveFile refuses
// such a file with a sentence of its own that names the path a second time. Nothing is opened,
// so a FIFO is neither opened nor waited on.
QString WhyNotWritable(const QString& path) {
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0 || errno == ENOENT)
        return QString();
    return qt_error_string(errno);
}

// Syncs the new file to the disk: the reason when that fails, else an empty text. Some file
// systems report a failed write only here (NFS over quota or full, a disk I/O error, btrfs out of
// metadata space), and QSaveFile::commit, which syncs too, ignores a failed sync and renames the
// file over the old one all the same. A file system that cannot sync a file at all (EINVAL or
// EROFS: a special file system, some FUSE mounts) has nothing to sync: the save goes on without
// it, and a file system that has really gone read-only refuses the commit that follows.
QString SyncToDisk(int fd) {
    int result;
    do
        result = ::fdatasync(fd);
    while (result != 0 && errno == EINTR);
    if (result == 0 || errno == EINVAL || errno == EROFS)
        return QString();
    return qt_error_string(errno);
}

} // namespace

QString NotAFileToRead(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("Is a directory");
    if (info.exists() && !info.isFile())
        return QStringLiteral("Not a regular file");
    return QString();
}

FileBytes ReadFileBytes(const QString& path, qint64 limit) {
    if (const QString refused = NotAFileToRead(path); !refused.isEmpty())
        return {{}, refused};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    FileBytes read;
    read.bytes = limit < 0 ? file.readAll() : file.read(limit);
    if (file.error() != QFileDevice::NoError)
        return {{}, file.errorString()};
    return read;
}

QString SaveFileBytes(const QString& path, const QByteArray& bytes) {
    if (QFileInfo(path).isDir())
        return QStringLiteral("Is a directory");
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails when the buffer is flushed leaves the error unseen
    // by QSaveFile::commit, which would then rename a cut file over the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString notWritable = WhyNotWritable(path);
        return notWritable.isEmpty() ? file.errorString() : notWritable;
    }
    // A write that stops short (a full disk, a size limit) says why only when the rest is tried.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            const QString problem = file.errorString();
            file.cancelWriting();
            return problem;
        }
        done += written;
    }
    // The file QSaveFile holds (on Linux it may be unnamed until the commit) is on the disk
    // before it replaces the old one; on a file system that cannot sync a file at all, it replaces
    // it without the sync.
    const QString problem = SyncToDisk(file.handle());
    if (!problem.isEmpty()) {
        file.cancelWriting();
        return problem;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

} // namespace vp
