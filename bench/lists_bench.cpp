// Receiver lists: scraping a directory page (1,000 receivers, and a page at the 32 MiB bound),
// and the page's arrival with 24 panels refilling their receiver menus.
//   lists_bench [runs]
#include "FactoryPrefs.h"
#include "app/App.h"
#include "lists/DirectoryScraper.h"
#include "lists/KiwiListClass.h"
#include "mainwindow/Window2.h"
#include "panel/KiwiContainerControl.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A page like the public directory's: each receiver a name line and a link line among others.
QByteArray directoryPage(int receivers) {
    QByteArray page = "<html><head><title>KiwiSDR public list</title></head><body><table>\n";
    for (int i = 0; i < receivers; ++i) {
        page += "<tr class='cl-entry'><td><span class='cl-name'>Receiver " + QByteArray::number(i) +
                ", somewhere on a hill, 0-30 MHz</span></td>\n";
        page += "<td><a href='http://kiwi" + QByteArray::number(i) + ".example.net:8073/'>kiwi" +
                QByteArray::number(i) + ".example.net:8073</a></td>\n";
        page += "<td class='cl-info'>4 users, GPS, antenna: a long wire in the garden</td></tr>\n";
    }
    return page + "</table></body></html>\n";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    qputenv("HOME", folder.path().toUtf8());
    qputenv("VELMORA_DIRECTORY_URL", ""); // the page is handed over below, not downloaded
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    const QByteArray page = directoryPage(1000);
    QByteArray big = directoryPage(1000);
    while (big.size() + page.size() <= vp::KiwiListClass::kMaxPageBytes)
        big += page;

    std::vector<double> scrapeMs, bigMs, arrivalMs;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const vp::ReceiverList found = vp::ScrapeDirectoryPage(page);
        scrapeMs.push_back(clock.nsecsElapsed() / 1e6);
        if (found.size() != 1000)
            return 1;
        clock.restart();
        const vp::ReceiverList all = vp::ScrapeDirectoryPage(big);
        bigMs.push_back(clock.nsecsElapsed() / 1e6);
        if (all.size() < 1000)
            return 1;
    }

    // 24 panels, then one page arrival: scrape, favourites, fixed rows, 24 menus refilled.
    QDir(folder.path()).mkpath("config");
    QFile prefs(folder.filePath("config/VelmoraPro Prefs"));
    prefs.open(QIODevice::WriteOnly);
    prefs.write(vp::bench::factoryPrefsImage(24));
    prefs.close();
    vp::App app;
    app.applicationFolder = folder.filePath("bin");
    app.preferencesFolder = folder.filePath("config");
    app.dataFolder = folder.filePath("data");
    app.Event_Open();
    for (int run = 0; run < runs; ++run) {
        app.GetKiwiList(); // switched off: an empty list waiting for its page
        QElapsedTimer clock;
        clock.start();
        app.theKiwiList->Event_PageReceived(page);
        arrivalMs.push_back(clock.nsecsElapsed() / 1e6);
        if (vp::Window2::existing()->kiwis.last()->PopupMenuKiwiList->count() != 1006)
            return 1;
    }
    // The worst a directory can send: a page at the bound, every line pair a receiver.
    app.GetKiwiList();
    QElapsedTimer clock;
    clock.start();
    app.theKiwiList->Event_PageReceived(big);
    const double bigArrivalMs = clock.nsecsElapsed() / 1e6;
    delete vp::Window2::existing();

    std::printf("scrape a page of 1,000 receivers (%lld bytes): median %.2f ms\n",
                static_cast<long long>(page.size()), median(scrapeMs));
    std::printf("scrape a page at the bound (%lld bytes, %lld receivers): median %.1f ms\n",
                static_cast<long long>(big.size()), static_cast<long long>(vp::ScrapeDirectoryPage(big).size()),
                median(bigMs));
    std::printf("page of 1,000 receivers arrives, 24 receiver menus refilled: median %.1f ms (%d runs)\n",
                median(arrivalMs), runs);
    std::printf("page at the bound arrives (%lld rows per menu), 24 receiver menus refilled: %.0f ms\n",
                static_cast<long long>(app.theKiwiList->count()), bigArrivalMs);
    return 0;
}
