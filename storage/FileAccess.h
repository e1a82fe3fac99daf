#pragma once
// Whole files read and written with the reason when that cannot be done, in words a message box
// can show ("No such file or directory", "Is a directory", "File too large").

#include <QByteArray>
#include <QString>

namespace vp {

struct FileBytes {
    QByteArray bytes;
    QString problem; // why the file could not be read; empty when it was
};

// Why the thing at `path` must not be opened for reading, found without opening it: a folder
// ("Is a directory"), or a FIFO, a device or a socket ("Not a regular file"), where a read could
// wait for a writer or go on for ever on the one thread of the program. Empty for a regular file
// and for a path where nothing is (opening it then gives the reason). Every reader of a file the
// user names asks this before opening it.
QString NotAFileToRead(const QString& path);

// Up to `limit` bytes of the file at `path` (the whole file for a negative limit). A missing
// path, a folder or anything else that is not a regular file (never opened), a file that cannot
// be opened and a read error each give their reason and no bytes.
FileBytes ReadFileBytes(const QString& path, qint64 limit);

// Replaces the file at `path` with `bytes` at once: written beside it, synced to the disk, then
// renamed over it, so on failure (a write or the sync that fails, a file or folder the user may
// not write) the old file stays as it was and nothing is left beside it. On a file system that
// cannot sync a file at all, the file is renamed over the old one without the sync. The folder
// must exist.
// The reason in the system's words ("Permission denied", "No space left on device"), or an empty
// text when the file was written.
QString SaveFileBytes(const QString& path, const QByteArray& bytes);

} // namespace vp
