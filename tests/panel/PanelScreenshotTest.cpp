// A panel on a real X display (Xvfb): after a few waterfall rows, a screenshot of the whole
// screen taken by ImageMagick's `import` shows the rows in their palette colours at the canvas's
// place on the screen, the newest right under the marker strip, and the next row moves it down; a
// passband changed meanwhile shows in the strip with the next row.
#include "AppFixture.h"
#include "panel/WaterfallClass.h"
#include "storage/SettingsRecordImage.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

using namespace vp;
using namespace vp::test;

namespace {

QByteArray flatFrame(int level) {
    QByteArray body(1037, '\0');
    for (int i = 13; i < body.size(); ++i)
        body[i] = static_cast<char>((55 + level) & 0xFF);
    return body;
}

class PanelOnScreen : public AppFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run through tests/e2e/on_display.py)";
        AppFixture::SetUp();
        for (int k = 0; k < kReceiverSlots; ++k) {
            application->prefsModeSettings[k] = std::make_unique<ModeSettingsClass>();
            ApplyDefaultSettings(*application->prefsModeSettings[k]);
        }
        ASSERT_TRUE(shotFolder.isValid());
    }

    // The whole screen as the X server shows it.
    QImage screenshot() {
        const QString path = shotFolder.filePath("screen.png");
        QFile::remove(path);
        QProcess import;
        import.start("import", {"-window", "root", path});
        if (!import.waitForFinished(10000) || import.exitCode() != 0) {
            ADD_FAILURE() << "import failed: " << import.readAllStandardError().toStdString();
            return QImage();
        }
        return QImage(path);
    }

    // Takes screenshots until the pixel at `at` shows `expected` (the X server may lag behind
    // the paint by a moment), at most a few times.
    QImage screenshotShowing(QPoint at, QRgb expected) {
        QImage shot;
        for (int attempt = 0; attempt < 10; ++attempt) {
            QCoreApplication::processEvents();
            shot = screenshot();
            if (!shot.isNull() && shot.rect().contains(at) && (shot.pixel(at) | 0xFF000000u) == expected)
                break;
            QTest::qWait(100);
        }
        return shot;
    }

    QTemporaryDir shotFolder;
};

QRgb at(const QImage& image, QPoint p) {
    return image.pixel(p) | 0xFF000000u;
}

} // namespace

TEST_F(PanelOnScreen, WaterfallRowsAppearInTheirColours) {
    KiwiContainerControl panel(0);
    panel.init(0); // gain 1.0, offset 0: a bin's level is the bin
    panel.move(0, 0);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.lowCut = 300;
    panel.hiCut = 2700;

    WaterfallClass& canvas = *panel.WaterfallCanvas;
    canvas.NewData(flatFrame(255));
    canvas.NewData(flatFrame(43));
    canvas.NewData(flatFrame(119));
    const QPoint origin = canvas.mapToGlobal(QPoint(0, 0));

    QImage shot = screenshotShowing(origin + QPoint(100, 5), qRgb(0, 255, 0));
    ASSERT_FALSE(shot.isNull());
    for (int x : {0, 100, 511, 1023}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(at(shot, origin + QPoint(x, 5)), qRgb(0, 255, 0));   // level 119, the newest
        EXPECT_EQ(at(shot, origin + QPoint(x, 6)), qRgb(0, 0, 255));   // level 43
        EXPECT_EQ(at(shot, origin + QPoint(x, 7)), qRgb(255, 0, 128)); // level 255
        EXPECT_EQ(at(shot, origin + QPoint(x, 8)), qRgb(0, 0, 0));     // not written yet
    }
    EXPECT_EQ(at(shot, origin + QPoint(511, 1)), qRgb(255, 0, 0)) << "the tuned frequency's mark";
    EXPECT_EQ(at(shot, origin + QPoint(600, 1)), qRgb(255, 255, 0)) << "the passband bar";

    canvas.NewData(flatFrame(216));
    shot = screenshotShowing(origin + QPoint(100, 5), qRgb(255, 0, 0));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(at(shot, origin + QPoint(100, 5)), qRgb(255, 0, 0)); // level 216
    EXPECT_EQ(at(shot, origin + QPoint(100, 6)), qRgb(0, 255, 0)) << "the previous row moved down one";
    EXPECT_EQ(at(shot, origin + QPoint(100, 8)), qRgb(255, 0, 128));

    // A new passband shows in the strip with the next row (lower sideband: left of the centre).
    panel.lowCut = -2700;
    panel.hiCut = -300;
    canvas.NewData(flatFrame(43));
    shot = screenshotShowing(origin + QPoint(400, 1), qRgb(255, 255, 0));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(at(shot, origin + QPoint(400, 1)), qRgb(255, 255, 0)) << "the passband bar, moved";
    EXPECT_NE(at(shot, origin + QPoint(600, 1)), qRgb(255, 255, 0)) << "nothing left of the old bar";
    EXPECT_EQ(at(shot, origin + QPoint(511, 1)), qRgb(255, 0, 0));
    EXPECT_EQ(at(shot, origin + QPoint(100, 5)), qRgb(0, 0, 255)); // level 43, the newest
}
