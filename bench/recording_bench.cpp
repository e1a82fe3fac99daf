// Cost of recording one sound block of 512 samples: the squelch's quiet test and the file write
// through the recording's rule, beside a bare write of the same 1024 bytes for comparison.
// Prints nanoseconds per block. The file goes to $TMPDIR (or /tmp).

#include "audio/AudioRecording.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kBlocksPerFile = 20000; // 20 MB per file
constexpr int kFiles = 5;

QByteArray block(bool quiet) {
    QByteArray bytes(1024, '\0');
    for (int i = 0; i < 512; ++i)
        qToLittleEndian<qint16>(quiet ? 1 : static_cast<qint16>(std::lround(8000 * std::sin(i * 0.46))),
                                bytes.data() + 2 * i);
    return bytes;
}

// Nanoseconds per call of `perBlock`, over kFiles fresh recordings of kBlocksPerFile blocks.
double perBlockNs(const QString& folder, const std::function<bool(vp::AudioRecordingClass&)>& perBlock) {
    qint64 total = 0;
    for (int f = 0; f < kFiles; ++f) {
        vp::AudioRecordingClass recording;
        recording.sampleRate = 12000;
        recording.mode = "usb";
        recording.remoteAddress = "bench";
        recording.remotePort = 8073;
        if (!recording.Start(QDateTime::currentDateTimeUtc(), {folder, vp::kRecordingSampleBound}))
            return -1;
        QElapsedTimer timer;
        timer.start();
        for (int b = 0; b < kBlocksPerFile; ++b)
            if (!perBlock(recording))
                return -1;
        total += timer.nsecsElapsed();
        recording.Stop();
        QFile::remove(recording.recordingFile);
    }
    return static_cast<double>(total) / (kFiles * kBlocksPerFile);
}

} // namespace

int main() {
    QTemporaryDir dir(QDir::tempPath() + "/recording-bench-XXXXXX");
    if (!dir.isValid())
        return 1;
    const QByteArray tone = block(false);
    const QByteArray ones = block(true);
    volatile bool sink = false;

    // The quiet test alone: a block of sound (no sample is 1) and a quiet block (all read).
    const int rounds = 2'000'000;
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r)
        sink = sink ^ vp::quietSamples(tone, 512);
    const double soundTest = static_cast<double>(timer.nsecsElapsed()) / rounds;
    timer.start();
    for (int r = 0; r < rounds; ++r)
        sink = sink ^ vp::quietSamples(ones, 512);
    const double quietTest = static_cast<double>(timer.nsecsElapsed()) / rounds;

    for (int pass = 0; pass < 2; ++pass) { // the first pass warms the file system up
        bool squelched = false;
        const double written = perBlockNs(dir.path(), [&](vp::AudioRecordingClass& r) {
            return r.RecordBlock(tone, true, false, 2.5, squelched);
        });
        squelched = true; // inside a squelched stretch: tested, nothing written
        const double skipped = perBlockNs(dir.path(), [&](vp::AudioRecordingClass& r) {
            return r.RecordBlock(ones, true, false, 2.5, squelched);
        });
        QFile bare(dir.filePath("bare"));
        const double bareWrite = perBlockNs(dir.path(), [&](vp::AudioRecordingClass&) {
            if (!bare.isOpen() && !bare.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return false;
            return bare.write(tone) == tone.size();
        });
        if (pass == 1) {
            std::printf("quiet test of 512 samples: %.1f ns (sound), %.1f ns (quiet, every sample read)\n", soundTest,
                        quietTest);
            std::printf("recording rule, block written: %.1f ns per block\n", written);
            std::printf("recording rule, quiet block inside a stretch: %.1f ns per block\n", skipped);
            std::printf("bare unbuffered write of the same 1024 bytes: %.1f ns per block\n", bareWrite);
        }
        bare.close();
        bare.remove();
    }
    return sink ? 0 : 0; // the results are used
}
