// Start-up with 24 receiver panels (offscreen) and one write of the preferences file.
//   startup_bench [runs]
#include "FactoryPrefs.h"
#include "app/App.h"
#include "mainwindow/Window2.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

// Times, offscreen with HOME in a temporary folder, how long the application takes from opening to
// a shown, laid-out window with 24 panels, and how long one preferences write takes. Each run
// rewrites the same 24-panel preferences image, opens a fresh App, checks that the window holds 24
// panels, times 20 writes and deletes the window. The sorted per-run times give the printed
// median, minimum and maximum.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    qputenv("HOME", folder.path().toUtf8());
    qputenv("VELMORA_DIRECTORY_URL", ""); // no receiver directory download
    QApplication application(argc, argv);
    // No argument gives 5 runs; zero, negative or non-numeric arguments (atoi gives 0) give 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    // A preferences file asking for 24 panels.
    QDir(folder.path()).mkpath("config");
    const QString prefs = folder.filePath("config/VelmoraPro Prefs");
    const QByteArray image = vp::bench::factoryPrefsImage(24);

    std::vector<double> startMs, writeMs;
    for (int run = 0; run < runs; ++run) {
        // Rewritten every run so each start reads the 24-panel image, not what the previous run's
        // WritePrefs calls left.
        QFile file(prefs);
        file.open(QIODevice::WriteOnly);
        file.write(image);
        file.close();

        vp::App app;
        app.applicationFolder = folder.filePath("bin");
        app.preferencesFolder = folder.filePath("config");
        QElapsedTimer clock;
        clock.start();
        app.Event_Open();
        QApplication::processEvents(); // the window is shown and laid out
        startMs.push_back(clock.nsecsElapsed() / 1e6);
        // Any other count ends the bench with status 1 before anything is printed.
        if (vp::Window2::existing()->kiwis.size() != 24)
            return 1;

        clock.restart();
        for (int i = 0; i < 20; ++i)
            app.WritePrefs();
        // Per-write average in ms: the 20-write total divided by 20.
        writeMs.push_back(clock.nsecsElapsed() / 1e6 / 20);
        delete vp::Window2::existing();
    }
    std::sort(startMs.begin(), startMs.end());
    std::sort(writeMs.begin(), writeMs.end());
    // Index size/2 is the middle value for an odd count (5 runs gives index 2) and the upper
    // middle for an even count.
    std::printf("start-up to the shown window with 24 panels: median %.1f ms (min %.1f, max %.1f, %d runs)\n",
                startMs[startMs.size() / 2], startMs.front(), startMs.back(), runs);
    std::printf("one preferences write: median %.2f ms (min %.2f, max %.2f)\n", writeMs[writeMs.size() / 2],
                writeMs.front(), writeMs.back());
    return 0;
}
