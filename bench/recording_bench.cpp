// Cost of recording one sound block of 512 samples: the squelch's quiet test and the file write
// as the panel's recording rule makes them, beside a bare write of the same 1024 bytes for
// comparison; and what the once-a-second header rewrite costs the event loop, with the disk
// sync on the sync worker's thread and, for comparison, with the sync made in the same call.
// Prints nanoseconds per block and microseconds per rewrite. The files go to $TMPDIR (or /tmp).

#include "audio/AudioRecording.h"
#include "audio/FileSyncWorker.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <unistd.h>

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

// The panel's recording rule with the squelch on (panel/PanelRecording.cpp): the quiet test,
// then the block written, or left out with one dead space per quiet stretch.
bool recordingRule(vp::AudioRecordingClass& r, const QByteArray& samples, bool& squelched) {
    if (!vp::quietSamples(samples, samples.size() / 2)) {
        squelched = false;
        return r.WriteBlock(samples);
    }
    const bool ok = squelched || r.WriteSquelchDeadTime(2.5);
    squelched = true;
    return ok;
}

struct Rewrites {
    double meanUs = -1;
    double worstUs = -1;
};

// The header rewrites of one recording, each after a second of sound (12000 samples), as the
// event loop sees them. inlineSync: the call also waits for fdatasync, as a rewrite once did.
Rewrites headerRewrites(const QString& folder, bool inlineSync) {
    constexpr int kRewrites = 30;
    vp::FileSyncWorker worker;
    vp::AudioRecordingClass recording;
    recording.sampleRate = 12000;
    recording.mode = "usb";
    recording.remoteAddress = "bench";
    recording.remotePort = 8073;
    vp::RecordingPlace place{folder, vp::kRecordingSampleBound};
    place.syncWorker = &worker;
    if (!recording.Start(QDateTime::currentDateTimeUtc(), place))
        return {};
    const QByteArray second(24000, '\x11');
    qint64 total = 0;
    qint64 worst = 0;
    for (int i = 0; i < kRewrites; ++i) {
        if (!recording.WriteBlock(second))
            return {};
        // The last second's sync is over, as it is on a disk that keeps up.
        while (!worker.Idle())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        QElapsedTimer timer;
        timer.start();
        if (!recording.WriteHeader())
            return {};
        if (inlineSync)
            ::fdatasync(recording.recordingStream->handle());
        const qint64 ns = timer.nsecsElapsed();
        total += ns;
        worst = std::max(worst, ns);
    }
    recording.Stop();
    QFile::remove(recording.recordingFile);
    return {static_cast<double>(total) / kRewrites / 1000.0, static_cast<double>(worst) / 1000.0};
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
            return recordingRule(r, tone, squelched);
        });
        squelched = true; // inside a squelched stretch: tested, nothing written
        const double skipped = perBlockNs(dir.path(), [&](vp::AudioRecordingClass& r) {
            return recordingRule(r, ones, squelched);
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

    // The sync itself takes as long as the disk wants; on the worker's thread it is no cost to
    // the event loop. (The test with a 300 ms sync shows the same for a slow disk.)
    const Rewrites background = headerRewrites(dir.path(), false);
    const Rewrites inlined = headerRewrites(dir.path(), true);
    std::printf("header rewrite, sync on the worker's thread: %.1f us mean, %.1f us worst\n", background.meanUs,
                background.worstUs);
    std::printf("header rewrite with fdatasync in the same call: %.1f us mean, %.1f us worst\n", inlined.meanUs,
                inlined.worstUs);
    return sink ? 0 : 0; // the results are used
}
