// Cost of the receiver connection.
//
// 1. One sound frame through the panel's whole path: the frame cut out of the receive ring, its
//    header, the samples turned little-endian, mute, delay line and the hand-off to the sound
//    output (a counting layer here; the sound layer's own cost is sound_bench's).
// 2. The whole program (application object, main window, 24 panels, offscreen) connected to the
//    fake receiver (its own process, started here) by each panel's Connect, streaming sound and
//    waterfall frames at real-time pace: share of one core and resident memory.
//
//   connection_bench [--seconds N] [--panels N] [--fake PATH] [--sound DEVICE] [--frames-only]
//
// --sound plays through the real sound layer on the named device (run it where that device
// exists, e.g. inside the audio sandbox's environment); without it a counting layer stands in.
#include "SoundFrames.h"
#include "app/App.h"
#include "mainwindow/Window2.h"
#include "panel/KiwiContainerControl.h"
#include "platform/sound/KiwiSupport.h"
#include "protocol/WebsocketFrames.h"
#include "protocol/WebsocketsClass.h"
#include "storage/PrefsImage.h"
#include "storage/SettingsRecordImage.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

class CountingSupport final : public vp::KiwiSupport {
public:
    int64_t blocks = 0;
    int64_t samples = 0;
    int64_t checksum = 0;

    int64_t InitKiwiSdrSoundOutput() override { return 0; }
    int64_t BuildSoundDeviceList() override { return 0; }
    // Device queries report nothing: a zero-filled info block and an empty name.
    int64_t GetSoundDeviceInfo(int64_t, uint8_t* info, uint8_t* name) override {
        std::memset(info, 0, vp::kSoundDeviceBlockSize);
        name[0] = 0;
        return 0;
    }
    int64_t StopSoundOutputKiwiSdr(int64_t) override { return 0; }
    int64_t StartSoundOutputKiwiSdr(int64_t, int64_t, double) override { return 0; }
    int64_t SetSoundOutputVolumeKiwiSdr(int64_t, double) override { return 0; }
    int64_t OutputSoundBlockKiwiSdr(int64_t count, const uint8_t* block, int64_t, int64_t) override {
        // Every call counts as a block, even with a count of 0; only positive counts add samples.
        ++blocks;
        if (count > 0) {
            samples += count;
            checksum += block[count]; // the block is read, as a real output reads it
        }
        return 0;
    }
    int64_t SendUdpCommand(const uint8_t*, int64_t, int64_t) override { return 0; }
    int64_t get_syslog_text(uint8_t* buffer) override {
        buffer[0] = 0;
        return 0;
    }
    void SetUdpPeer(uint32_t) override {}
    void Shutdown() override {}
    std::string SoundOutputProblem(int64_t) override { return {}; }
};

// User plus system CPU time of this process in seconds. The difference of two readings gives the
// CPU used over an interval.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// VmRSS or VmHWM of a process, in MB.
double memoryMb(const char* field, const QString& pid = QStringLiteral("self")) {
    // "VmRSS:   123456 kB" is trimmed after the field to "123456 kB", and its first word, 123456,
    // divided by 1024 gives 120.6 MB. A file that cannot be opened or a missing field gives 0.
    QFile status("/proc/" + pid + "/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field)))
                       .trimmed()
                       .split(' ')
                       .value(0)
                       .toDouble() /
                   1024.0;
    return 0;
}

// CPU seconds of another process (utime + stime of /proc/PID/stat).
double processCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces, so the split starts two bytes after the
    // last ')'. Index 0 is then the state, field 3 of stat, so indexes 11 and 12 are utime and
    // stime, fields 14 and 15, counted in clock ticks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

void makeRecords(vp::App& app, const QString& port, const QString& device) {
    for (int k = 0; k < vp::kReceiverSlots; ++k) {
        app.prefsModeSettings[k] = std::make_unique<vp::ModeSettingsClass>();
        vp::ModeSettingsClass& r = *app.prefsModeSettings[k];
        vp::ApplyDefaultSettings(r);
        r.prefsLastURL = QStringLiteral("127.0.0.1");
        r.prefsLastPort = port.toLongLong();
        r.prefsUpdateWaterfall = true;
        r.defaultSoundOutputDevice = device;
    }
}

void framePath() {
    std::printf(
        "-- one sound frame through the panel (ring read, header, byte order, mute, delay, hand-off)\n");
    auto* counting = new CountingSupport;
    // installKiwiSupport takes ownership; the raw pointer is kept only to read the tallies. The
    // previous layer is put back once the inner block has destroyed the panel and the app.
    auto previous = vp::installKiwiSupport(std::unique_ptr<vp::KiwiSupport>(counting));
    {
        vp::App app;
        makeRecords(app, QStringLiteral("8073"), {});
        vp::KiwiContainerControl panel(0);
        panel.init(0);
        // The panel has a nonzero audio rate before any frame arrives.
        panel.audioRate = 12000;

        // Ten frames per append, so rounds / 10 appends feed 200000 frames per pass.
        const QByteArray burst = vp::bench::soundFrameBurst(10); // as a busy connection delivers them

        struct Variant {
            const char* name;
            bool mute;
            const char* delay;
        };
        for (const Variant& v :
             {Variant{"plain", false, ""}, Variant{"muted", true, ""},
              Variant{"delay 3000 samples", false, "3000"}, Variant{"muted + delay", true, "3000"}}) {
            panel.CheckBoxMute->setChecked(v.mute);
            panel.TextFieldDelaySamples->setText(QString::fromLatin1(v.delay));
            // A fresh ring per variant, so no partial frame carries over from the previous one.
            vp::FrameRing ring;
            QByteArray tag, body, ping;
            const int rounds = 200000;
            QElapsedTimer timer;
            for (int pass = 0; pass < 2; ++pass) { // the first pass warms up
                // Restarted on each pass, so only the second pass's time is printed.
                timer.start();
                for (int r = 0; r < rounds / 10; ++r) {
                    ring.Append(burst.constData(), burst.size());
                    // Reads whole messages until the ring holds no complete one, and parses each
                    // body as a sound frame.
                    while (vp::readFrame(ring, tag, body, ping) == vp::FrameKind::Message)
                        panel.ParseSoundData(body);
                }
            }
            // Elapsed time of the measured pass divided by its 200000 frames.
            std::printf("%-22s %7.1f ns per frame\n", v.name,
                        static_cast<double>(timer.nsecsElapsed()) / rounds);
        }
        std::printf("(%lld blocks, checksum %lld)\n", static_cast<long long>(counting->blocks),
                    static_cast<long long>(counting->checksum));
    }
    vp::installKiwiSupport(std::move(previous));
}

// Starts the fake receiver, writes preferences for `panels` panels on it, opens the whole program,
// and connects every panel. It waits one second, then measures CPU and memory over `seconds`.
// Returns 1 when the receiver cannot start or some panel did not connect.
int streaming(const QString& fakePath, int panels, int seconds, const QString& device,
              QTemporaryDir& folder) {
    std::printf("\n-- %d panels streaming sound and waterfall from the fake receiver for %d s (%s)\n", panels,
                seconds, device.isEmpty() ? "counting sound layer" : qPrintable("sound on " + device));
    QProcess fake;
    fake.setProgram(fakePath);
    fake.setArguments({QStringLiteral("--log"), QStringLiteral("/dev/null")});
    fake.start();
    // Five seconds each to start and to print its first line.
    if (!fake.waitForStarted(5000) || !fake.waitForReadyRead(5000)) {
        std::fprintf(stderr, "cannot start the fake receiver %s\n", qPrintable(fakePath));
        return 1;
    }
    // The fake receiver's first output line, trimmed, is taken as its port.
    const QString port = QString::fromLatin1(fake.readLine().trimmed());

    CountingSupport* counting = nullptr;
    std::unique_ptr<vp::KiwiSupport> previous;
    // With a device named, the installed layer stays and `counting` stays null.
    if (device.isEmpty()) {
        counting = new CountingSupport;
        previous = vp::installKiwiSupport(std::unique_ptr<vp::KiwiSupport>(counting));
    }
    int status = 0;
    {
        // The preferences of a user with this many panels, all on the fake receiver.
        vp::App records;
        // This App only holds the records while they are written; it is gone before the measured
        // App is made.
        makeRecords(records, port, device);
        std::vector<vp::ModeSettingsClass*> list;
        for (int k = 0; k < vp::kReceiverSlots; ++k)
            list.push_back(records.prefsModeSettings[k].get());
        QDir(folder.path()).mkpath("config");
        // The same config folder that main pointed XDG_CONFIG_HOME at and that the App below
        // reads.
        QFile prefs(folder.filePath("config/VelmoraPro Prefs"));
        prefs.open(QIODevice::WriteOnly);
        prefs.write(vp::WritePrefsImage(panels, list, {}));
        prefs.close();
    }
    {
        vp::App app;
        app.applicationFolder = folder.filePath("bin");
        app.preferencesFolder = folder.filePath("config");
        app.Event_Open();
        auto& kiwis = vp::Window2::existing()->kiwis;
        // Resident memory before any panel connects, for the "before connecting" figure.
        const double idleRss = memoryMb("VmRSS:");
        for (auto* panel : kiwis)
            panel->PushButtonConnect_Action(); // as connect-all does
        QElapsedTimer wait;
        wait.start();
        // Handles events in slices of at most 50 ms until every panel is connected or 10 s have
        // passed.
        while (wait.elapsed() < 10000 &&
               !std::all_of(kiwis.begin(), kiwis.end(), [](auto* p) { return p->isConnected; }))
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        const auto connected =
            std::count_if(kiwis.begin(), kiwis.end(), [](auto* p) { return p->isConnected; });
        if (connected != panels) {
            std::printf("only %lld of %d panels connected\n", static_cast<long long>(connected), panels);
            status = 1;
        }
        QEventLoop settle; // one second to fill the buffers
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();

        // Audio sequences taken before the timed run, so only frames inside it are counted.
        std::vector<int64_t> sequences;
        for (auto* p : kiwis)
            sequences.push_back(p->kiwiAudioSequence);
        const double fakeCpu0 = processCpuSeconds(fake.processId());
        const double cpu0 = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QEventLoop run;
        QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
        run.exec();
        // Measured wall time, not the requested seconds, is the divisor for every rate printed.
        const double wall = clock.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds() - cpu0;
        const double fakeCpu = processCpuSeconds(fake.processId()) - fakeCpu0;

        int64_t frames = 0;
        for (qsizetype k = 0; k < kiwis.size(); ++k)
            frames += kiwis[k]->kiwiAudioSequence - sequences[k];
        const auto still = std::count_if(kiwis.begin(), kiwis.end(), [](auto* p) { return p->isConnected; });
        // Per panel per second is frames / wall / panels: 17280 frames from 24 panels in 60 s
        // gives 12.0.
        std::printf("sound frames received: %lld (%.1f per panel per second); panels still connected: %lld\n",
                    static_cast<long long>(frames), static_cast<double>(frames) / wall / panels,
                    static_cast<long long>(still));
        std::printf("program CPU: %.2f s in %.1f s = %.1f %% of one core\n", cpu, wall, 100.0 * cpu / wall);
        std::printf("program memory: %.1f MB resident (%.1f MB before connecting, peak %.1f MB)\n",
                    memoryMb("VmRSS:"), idleRss, memoryMb("VmHWM:"));
        std::printf("(the fake receiver used %.1f %% of one core)\n", 100.0 * fakeCpu / wall);
        // Panels are closed first, then the main window is deleted, all before this App leaves
        // scope.
        for (auto* panel : kiwis)
            panel->Event_Close();
        delete vp::Window2::existing();
    }
    fake.terminate();
    fake.waitForFinished(5000);
    // The previous layer goes back only when this function installed the counting one.
    if (counting)
        vp::installKiwiSupport(std::move(previous));
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, since the platform plugin is chosen when it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    // HOME and the config folder point into the temporary directory, so the program reads only the
    // preferences written here.
    qputenv("HOME", folder.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8());
    qputenv("VELMORA_DIRECTORY_URL", ""); // no receiver directory download
    QApplication application(argc, argv);

    int seconds = 60;
    int panels = 24;
    bool framesOnly = false;
    // By default the fake receiver is looked up beside the benchmark's own folder.
    QString fakePath = QCoreApplication::applicationDirPath() + "/../tools/fake-kiwi";
    QString device;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        // An option missing its value, or an unknown argument, is ignored. --seconds is at least
        // 1, and --panels is held to 1..24.
        if (args[i] == "--seconds" && i + 1 < args.size())
            seconds = std::max(1, args[++i].toInt());
        else if (args[i] == "--panels" && i + 1 < args.size())
            panels = std::clamp(args[++i].toInt(), 1, 24);
        else if (args[i] == "--fake" && i + 1 < args.size())
            fakePath = args[++i];
        else if (args[i] == "--sound" && i + 1 < args.size())
            device = args[++i];
        else if (args[i] == "--frames-only")
            framesOnly = true;
    }
    // The frame path always runs; --frames-only skips only the streaming part.
    framePath();
    if (framesOnly)
        return 0;
    return streaming(fakePath, panels, seconds, device, folder);
}
