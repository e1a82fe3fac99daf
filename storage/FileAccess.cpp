#include "storage/FileAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vp {

FileBytes ReadFileBytes(const QString& path, qint64 limit) {
    const QFileInfo info(path);
    if (info.isDir())
        return {{}, QStringLiteral("Is a directory")};
    // A FIFO or a device is never opened: reading one could wait for ever.
    if (info.exists() && !info.isFile())
        return {{}, QStringLiteral("Not a regular file")};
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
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
    if (!file.commit())
        return file.errorString();
    return QString();
}

} // namespace vp
