#include "audio/AudioRecording.h"

#include "audio/FileSyncWorker.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace vp {

namespace {

// The most samples whose sizes a RIFF header can hold (2 x n + 36 <= 0xFFFFFFFF).
constexpr int64_t kMaxWavSamples = (int64_t{0xFFFFFFFF} - 36) / 2;
// The most names tried when the plain one is taken.
constexpr int kMaxCopies = 9999;

// Characters that must not reach a file name: path separators, ":" and every control
// character (NUL included).
QString nameSafe(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control)
            c = u'_';
    }
    return out;
}

// The longest start of `text` whose UTF-8 form fits in `bytes` bytes, never half a character.
QString cutToBytes(const QString& text, int64_t bytes) {
    if (bytes <= 0)
        return QString();
    int64_t used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const qsizetype step = pair ? 2 : 1;
        const int64_t size = text.mid(end, step).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        end += step;
    }
    return text.left(end);
}

// "what (the system's reason)", or just "what" when the file holds no reason.
QString withReason(const QString& what, const QFile& file) {
    const QString why = file.error() == QFileDevice::NoError ? QString() : file.errorString();
    return why.isEmpty() ? what : what + " (" + why + ")";
}

// Why `folder` could not be made (QDir::mkpath gives no reason): the system's reason at the first
// part of the path that is not a folder and cannot become one. A regular file on the way gives
// "Not a directory", a file in the folder's own place "File exists", a missing permission
// "Permission denied", a link to nowhere "No such file or directory". Empty when the folder is
// there after all (made meanwhile).
QString folderProblem(const QString& folder) {
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        at += QLatin1Char('/') + parts[i];
        const QByteArray native = QFile::encodeName(at);
        struct stat status {};
        bool there = ::stat(native.constData(), &status) == 0;
        if (!there && errno == ENOENT) {
            // The first missing part: what making it says (mkpath stopped here or above). A name
            // that is taken all the same is a link to nowhere, or something made meanwhile.
            if (::mkdir(native.constData(), 0777) == 0)
                continue;
            if (errno != EEXIST)
                return qt_error_string(errno);
            there = ::stat(native.constData(), &status) == 0;
        }
        if (!there)
            return qt_error_string(errno); // no permission to look, a link to nowhere, ...
        if (!S_ISDIR(status.st_mode))
            return qt_error_string(i + 1 == parts.size() ? EEXIST : ENOTDIR);
    }
    return QString();
}

void putLe32(char* at, uint32_t value) {
    qToLittleEndian(value, at);
}

void putLe16(char* at, uint16_t value) {
    qToLittleEndian(value, at);
}

} // namespace

QString documentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QByteArray wavHeader(int64_t samples, int64_t rate) {
    const auto size32 = [](int64_t value) {
        return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, int64_t{0xFFFFFFFF}));
    };
    const int64_t dataBytes =
        samples > kMaxWavSamples ? int64_t{0xFFFFFFFF} : 2 * std::max<int64_t>(samples, 0);
    QByteArray header(kWavHeaderSize, '\0');
    char* h = header.data();
    std::memcpy(h, "RIFF", 4);
    putLe32(h + 4, size32(dataBytes + 36));
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    putLe32(h + 16, 16);
    putLe16(h + 20, 1); // PCM
    putLe16(h + 22, 1); // mono
    putLe32(h + 24, static_cast<uint32_t>(static_cast<uint64_t>(rate)));
    putLe32(h + 28, static_cast<uint32_t>(static_cast<uint64_t>(rate) * 2));
    putLe16(h + 32, 2);  // bytes per frame
    putLe16(h + 34, 16); // bits per sample
    std::memcpy(h + 36, "data", 4);
    putLe32(h + 40, size32(dataBytes));
    return header;
}

QString recordingFrequencyText(double kHz) {
    QString text = QString::number(kHz, 'f', 3);
    // "#####.000" writes no leading zero: 0.5 is ".500".
    if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    else if (text.startsWith(QLatin1String("-0.")))
        text.remove(1, 1);
    return text;
}

QString recordingFileName(const QDateTime& utcStart, double frequencyKHz, const QString& mode,
                          const QString& host, int64_t port, int copy) {
    const QDateTime utc = utcStart.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    const QString head = QString::asprintf("KiwiRecording-%04d-%02d-%02dT%02d_%02d_%02dZ", day.year(),
                                           day.month(), day.day(), time.hour(), time.minute(), time.second());
    const QString tail = "_" + QString::number(port) + (copy > 1 ? "-" + QString::number(copy) : QString()) +
                         QStringLiteral(".WAV");
    QString frequency = recordingFrequencyText(frequencyKHz);
    QString safeMode = nameSafe(mode);
    QString safeHost = nameSafe(host);

    // The host gives way first when the name is too long; absurd modes and frequencies next.
    const auto length = [&] {
        return int64_t{(head + frequency + safeMode + "_" + safeHost + tail).toUtf8().size()};
    };
    for (QString* part : {&safeHost, &safeMode, &frequency}) {
        const int64_t over = length() - kMaxFileNameBytes;
        if (over <= 0)
            break;
        *part = cutToBytes(*part, part->toUtf8().size() - over);
    }
    return head + frequency + safeMode + "_" + safeHost + tail;
}

bool quietSamples(QByteArrayView samples, int64_t count) {
    // Sample value 1, little-endian, compared a block at a time.
    static const auto ones = [] {
        std::array<char, 1024> bytes{};
        for (size_t i = 0; i < bytes.size(); i += 2)
            bytes[i] = 1;
        return bytes;
    }();
    int64_t bytes = 2 * std::clamp<int64_t>(count, 0, samples.size() / 2);
    const char* at = samples.data();
    while (bytes > 0) {
        const int64_t n = std::min<int64_t>(bytes, static_cast<int64_t>(ones.size()));
        if (std::memcmp(at, ones.data(), static_cast<size_t>(n)) != 0)
            return false;
        at += n;
        bytes -= n;
    }
    return true;
}

AudioRecordingClass::~AudioRecordingClass() {
    if (isRecording)
        Stop();
}

bool AudioRecordingClass::Start(const QDateTime& utcNow, const RecordingPlace& place) {
    error_.clear();
    sampleBound_ = place.sampleBound;
    const QString folder = place.folder.isEmpty() ? documentsFolder() : place.folder;
    if (folder.isEmpty()) {
        error_ = QStringLiteral("no documents folder");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        const QString why = folderProblem(folder);
        if (!why.isEmpty()) {
            error_ = "cannot create the folder " + folder + " (" + why + ")";
            return false;
        }
    }

    // The first free name; the creation itself refuses a name taken meanwhile (or a link).
    auto file = std::make_unique<QFile>();
    for (int copy = 1;; ++copy) {
        if (copy > kMaxCopies) {
            error_ = QStringLiteral("every file name for this second is taken");
            return false;
        }
        const QString path = QDir(folder).filePath(
            recordingFileName(utcNow, frequency, mode, remoteAddress, remotePort, copy));
        const QFileInfo existing(path);
        if (existing.exists() || existing.isSymLink())
            continue;
        file->setFileName(path);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        const QFileInfo after(path);
        if (after.exists() || after.isSymLink())
            continue;
        error_ = file->errorString();
        return false;
    }

    recordingStream = std::move(file);
    recordingFile = recordingStream->fileName();
    recordedSamples = 0;
    ticks_ = 0;
    syncWorker_ = place.syncWorker ? place.syncWorker : &FileSyncWorker::shared();
    syncKey_ = FileSyncWorker::newKey();
    if (!putHeader()) {
        error_ = withReason("cannot write " + recordingFile, *recordingStream);
        close();
        QFile::remove(recordingFile); // made by this start, holds nothing
        return false;
    }
    isRecording = true;
    return true;
}

bool AudioRecordingClass::Stop() {
    if (!recordingStream)
        return true;
    const bool ok = putHeader();
    if (!ok)
        error_ = withReason(QStringLiteral("cannot finish the header"), *recordingStream);
    close();
    return ok;
}

void AudioRecordingClass::close() {
    if (syncWorker_)
        syncWorker_->Cancel(syncKey_);
    if (recordingStream)
        recordingStream->close();
    recordingStream.reset();
    isRecording = false;
}

bool AudioRecordingClass::WriteHeader() {
    if (!recordingStream)
        return true;
    if (!putHeader())
        return fail(withReason(QStringLiteral("cannot rewrite the header"), *recordingStream));
    // The data and the sizes reach the disk, not only the cache: a power cut keeps them. A
    // sync still waiting from the last rewrite covers this one too.
    syncWorker_->Request(syncKey_, recordingStream->handle());
    return true;
}

bool AudioRecordingClass::putHeader() {
    if (!recordingStream)
        return true;
    QFile& f = *recordingStream;
    const QByteArray header = wavHeader(recordedSamples, sampleRate);
    if (!f.seek(0) || f.write(header) != header.size())
        return false;
    return f.seek(kWavHeaderSize + 2 * recordedSamples);
}

bool AudioRecordingClass::append(const char* bytes, int64_t size) {
    if (size <= 0)
        return true;
    if (recordedSamples + size / 2 > kMaxWavSamples)
        return fail(QStringLiteral("the file has reached the largest size of a WAV file"));
    QFile& f = *recordingStream;
    int64_t done = 0;
    while (done < size) {
        const qint64 n = f.write(bytes + done, size - done);
        if (n <= 0)
            break;
        done += n;
    }
    recordedSamples += done / 2;
    if (done < size)
        return fail(withReason(QStringLiteral("write error"), f));
    return true;
}

bool AudioRecordingClass::fail(const QString& why) {
    error_ = why;
    if (recordingStream) {
        // A stray byte of a half-written sample is cut off, so the sizes match the file.
        recordingStream->resize(kWavHeaderSize + 2 * recordedSamples);
        putHeader();
    }
    close();
    return false;
}

bool AudioRecordingClass::WriteBlock(QByteArrayView samples) {
    if (!isRecording)
        return false;
    return append(samples.data(), samples.size() & ~qsizetype{1});
}

bool AudioRecordingClass::WriteSquelchDeadTime(double seconds) {
    if (!isRecording)
        return false;
    if (!std::isfinite(seconds) || seconds < 0.0)
        seconds = 0.0;
    seconds = std::min(seconds, kMaxDeadSpaceSeconds);
    // Held so that the header can always tell the size (the rollover comes at the next tick).
    int64_t n = static_cast<int64_t>(seconds * static_cast<double>(std::max<int64_t>(sampleRate, 0)));
    n = std::min(n, kMaxWavSamples - recordedSamples);

    static const std::array<char, 64 * 1024> zeros{};
    for (int64_t left = 2 * n; left > 0;) {
        const int64_t chunk = std::min<int64_t>(left, static_cast<int64_t>(zeros.size()));
        if (!append(zeros.data(), chunk))
            return false;
        left -= chunk;
    }
    return true;
}

bool AudioRecordingClass::HeaderDue() {
    if (!isRecording || ++ticks_ < kTicksPerHeaderRewrite)
        return false;
    ticks_ = 0;
    return true;
}

int64_t AudioRecordingClass::ElapsedSeconds() const {
    if (sampleRate <= 0)
        return 0;
    return static_cast<int64_t>(static_cast<double>(recordedSamples) / static_cast<double>(sampleRate));
}

} // namespace vp
