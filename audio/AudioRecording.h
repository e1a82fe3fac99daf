#pragma once
// A WAV recording of one receiver's sound: 16-bit mono PCM in a file of its own, named by the
// UTC moment of its start, the frequency, mode, host and port of the receiver.
//
// - The file lies directly in the recording folder (the user's documents folder, created when
//   missing). An existing file is never replaced: a taken name gets "-2", "-3", ... before
//   ".WAV". Host and mode texts come from outside (directory page, list, definitions and
//   schedule files), so characters that would make a path or break a name become "_" and the
//   host is cut so that the name stays within 255 bytes.
// - Only whole 16-bit samples go into the file. Every write is checked: a write that fails or
//   stops short ends the recording, and the header is finished from what the file really
//   holds. The header's sizes are rewritten about once a second while recording, so a file
//   whose program died still plays up to its last second; each rewrite then has the file's
//   data reach the disk in the background (FileSyncWorker), so a power cut loses little and a
//   slow disk never holds up the event loop.
// - A recording is full at 1,000,000,000 samples whatever its rate (the owner then starts a
//   new file); the 32-bit sizes of the header never wrap.
// - Squelch: the owner decides which blocks are quiet (quietSamples is the test of their
//   samples) and writes one dead space (WriteSquelchDeadTime) for each quiet stretch.
//
// Runs on the event-loop thread; nothing here blocks but the file writes themselves.

#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <cstdint>
#include <memory>

namespace vp {

class FileSyncWorker;

inline constexpr int64_t kRecordingSampleBound = 1'000'000'000;
inline constexpr double kMaxDeadSpaceSeconds = 3600.0;
inline constexpr int kWavHeaderSize = 44;
inline constexpr int kMaxFileNameBytes = 255;

// Where recordings go and when a file is full. The program keeps the defaults; tests give a
// folder of their own and a small bound.
struct RecordingPlace {
    QString folder; // empty: the user's documents folder
    int64_t sampleBound = kRecordingSampleBound;
    // Who brings the data to the disk; none: the program's one worker. One of a test's own
    // outlives the recordings made with it.
    FileSyncWorker* syncWorker = nullptr;
};

// The user's documents folder: the XDG_DOCUMENTS_DIR line of "user-dirs.dirs" in the
// configuration folder ($XDG_CONFIG_HOME, usually ~/.config), else ~/Documents; empty when
// there is none. An environment variable of that name is not read.
QString documentsFolder();

// The 44-byte RIFF/WAVE header of a mono 16-bit PCM file holding `samples` samples at `rate`.
// Each 32-bit field holds the low 32 bits of its value; the sizes stop at 0xFFFFFFFF.
QByteArray wavHeader(int64_t samples, int64_t rate);

// Frequency in kHz as the file name shows it: the integer digits without leading zeros, a
// point and three decimals ("7074.000", "14074.500", ".500").
QString recordingFrequencyText(double kHz);

// The file name of a recording (no folder). copy 1 is the plain name; 2, 3, ... add "-2",
// "-3", ... before ".WAV".
QString recordingFileName(const QDateTime& utcStart, double frequencyKHz, const QString& mode,
                          const QString& host, int64_t port, int copy = 1);

// True when each of the first `count` samples (16-bit little-endian) is exactly 1; also for
// count 0. A count beyond the block is held to the block.
bool quietSamples(QByteArrayView samples, int64_t count);

class AudioRecordingClass {
public:
    AudioRecordingClass() = default;
    // A running recording is finished as by Stop.
    ~AudioRecordingClass();
    AudioRecordingClass(const AudioRecordingClass&) = delete;
    AudioRecordingClass& operator=(const AudioRecordingClass&) = delete;

    // The open file while recording.
    std::unique_ptr<QFile> recordingStream;
    // Its path (set by Start, kept after the stop).
    QString recordingFile;
    // 16-bit samples in the data chunk: blocks and dead space alike.
    int64_t recordedSamples = 0;
    // Samples per second, written into the header. Set before Start.
    int64_t sampleRate = 0;
    bool isRecording = false;
    // What the name is made of. Set before Start.
    double frequency = 0.0; // kHz
    QString mode;
    QString remoteAddress;
    int64_t remotePort = 0;

    // Creates the file (named from utcNow) in the place's folder and writes the header. False,
    // with the reason in error(), when no file could be made; nothing is left behind then.
    bool Start(const QDateTime& utcNow, const RecordingPlace& place = {});
    // Writes the header with the final count and closes the file. False when the header could
    // not be written (the file is closed all the same).
    bool Stop();
    // Rewrites the header's sizes from the current count (the next data goes on after the
    // last) and asks the sync worker to have the file's data reach the disk; the call does not
    // wait for the disk. A header that cannot be written ends the recording (false).
    bool WriteHeader();
    // Appends the block's whole samples (a spare odd byte is left out).
    bool WriteBlock(QByteArrayView samples);
    // Appends `seconds` of silence: a negative value writes nothing, NaN or infinity counts as
    // 0, and at most kMaxDeadSpaceSeconds are written.
    bool WriteSquelchDeadTime(double seconds);
    // Called every 100 ms while recording: true at every tenth call, when the header is due
    // for its rewrite (WriteHeader).
    bool HeaderDue();

    // Whole seconds recorded (0 while the rate is 0 or less).
    int64_t ElapsedSeconds() const;
    // The file has reached the bound of its place.
    bool Full() const { return isRecording && recordedSamples >= sampleBound_; }
    // Why the last start failed or why the recording stopped on its own.
    QString error() const { return error_; }

    // Tests: how many ticks make one header rewrite.
    static constexpr int kTicksPerHeaderRewrite = 10;

private:
    // The 44 header bytes from the current count, the file left at the end of the data.
    bool putHeader();
    // Appends `bytes` bytes, counting whole samples really written; false (recording ended)
    // on a failed or short write.
    bool append(const char* bytes, int64_t size);
    // Ends a recording after a failed write: the header from the real data, the file cut to
    // whole samples, closed.
    bool fail(const QString& why);
    // Closes the file; a sync of it still waiting is dropped.
    void close();

    int64_t sampleBound_ = kRecordingSampleBound;
    FileSyncWorker* syncWorker_ = nullptr;
    uint64_t syncKey_ = 0;
    int ticks_ = 0;
    QString error_;
};

} // namespace vp
