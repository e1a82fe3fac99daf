// The waterfall: frames to coloured rows, the scroll, the marker strip and click-to-tune.
#include "AppFixture.h"
#include "ReceiverWire.h"
#include "panel/WaterfallClass.h"
#include "storage/SettingsRecordImage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <functional>
#include <limits>

using namespace vp;
using namespace vp::test;

namespace {

class PanelWaterfall : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        makeRecords();
    }

    // A started panel with the defaults: gain 1.0 and offset 0, so a bin's level is the bin.
    std::unique_ptr<KiwiContainerControl> startedPanel(int k) {
        // init(0) starts the panel on mode row 0 with the record's defaults.
        auto panel = std::make_unique<KiwiContainerControl>(k);
        panel->init(0);
        return panel;
    }
};

// A frame body of `size` bytes whose bin i is level(i): byte 13 + i = 55 + level (mod 256).
// The 13 bytes before bin 0 hold values that would show if they were read.
QByteArray frame(qsizetype size, const std::function<int(int)>& level) {
    QByteArray body(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        body[i] = i < 13 ? char(0xC8) : static_cast<char>((55 + level(static_cast<int>(i - 13))) & 0xFF);
    return body;
}
// The default 1037 bytes are the 13 leading bytes plus 1024 bins, one for each column of a
// full-width picture.
QByteArray flat(int level, qsizetype size = 1037) {
    return frame(size, [level](int) { return level; });
}

// Reference colour for a level, read from the static palette rather than from an instance's table.
QRgb palette(int level) {
    return WaterfallClass::paletteColor(level);
}

// Sets the alpha byte so that pixels read from pictures or screen grabs compare equal to qRgb
// values, which carry full alpha.
QRgb pixelAt(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xFF000000u;
}

} // namespace

// The table has 1025 entries and level i's colour sits at entry 4 × i, so level 255 is at entry
// 1020; paletteColor(i) must give the same colour as the table.
TEST(WaterfallPalette, DocumentedLevelsAndClampedEntries) {
    WaterfallClass canvas;
    canvas.MakeColorTable();
    ASSERT_EQ(canvas.colorTable.size(), 1025u);
    struct Entry {
        int index, r, g, b;
    };
    const Entry levels[] = {
        {0, 0, 0, 0},       {1, 0, 0, 5},      {42, 0, 0, 249},  {43, 0, 0, 255},    {86, 0, 255, 255},
        {87, 0, 255, 255},  {88, 0, 255, 247}, {119, 0, 255, 0}, {121, 7, 255, 0},   {153, 255, 255, 0},
        {155, 255, 250, 0}, {216, 255, 0, 0},  {218, 255, 0, 3}, {255, 255, 0, 128},
    };
    for (const Entry& e : levels) {
        EXPECT_EQ(canvas.colorTable[4 * e.index], qRgb(e.r, e.g, e.b)) << "level " << e.index;
        EXPECT_EQ(WaterfallClass::paletteColor(e.index), qRgb(e.r, e.g, e.b)) << "level " << e.index;
    }
    // Entries whose formula leaves 0..255.
    const Entry clamped[] = {{347, 0, 255, 255}, {479, 0, 255, 0}, {615, 255, 255, 0}, {867, 255, 0, 0}};
    for (const Entry& e : clamped)
        EXPECT_EQ(canvas.colorTable[e.index], qRgb(e.r, e.g, e.b)) << "entry " << e.index;
    // setRgb clamps the index into 0..1023 and each component into 0..255: index -5 writes entry
    // 0, and 5000 with 300, -4, 9 writes entry 1023 as 255, 0, 9.
    canvas.setRgb(-5, 1, 2, 3);
    EXPECT_EQ(canvas.colorTable[0], qRgb(1, 2, 3));
    canvas.setRgb(5000, 300, -4, 9);
    EXPECT_EQ(canvas.colorTable[1023], qRgb(255, 0, 9));
}

TEST_F(PanelWaterfall, FrameBytesBecomeTheTopRowAndFramesUnder1000BytesAreDropped) {
    auto panel = startedPanel(1);
    WaterfallClass& canvas = *panel->WaterfallCanvas;

    // 999 bytes is under the 1000-byte minimum, so no picture is made and the work buffer stays
    // empty.
    canvas.NewData(flat(100, 999));
    EXPECT_TRUE(canvas.thePicture.isNull()) << "a short frame makes nothing";
    EXPECT_TRUE(canvas.newDataMB.isEmpty());

    // Bytes 55, 54 and 255 read as bins 0, 255 and 200; the rest of the row is bin i % 256.
    QByteArray body = frame(1037, [](int i) { return i % 256; });
    // A byte reads as level (byte − 55) mod 256: 55 gives 0, 54 wraps to 255, and 255 gives 200.
    body[13] = char(55);
    body[14] = char(54);
    body[15] = char(255);
    canvas.NewData(body);
    ASSERT_EQ(canvas.thePicture.size(), QSize(1024, 100));
    // The work buffer holds 2000 bins, whatever the frame's length.
    EXPECT_EQ(canvas.newDataMB.size(), 2000);
    EXPECT_EQ(uint8_t(canvas.newDataMB[0]), 0);
    EXPECT_EQ(uint8_t(canvas.newDataMB[1]), 255);
    EXPECT_EQ(uint8_t(canvas.newDataMB[2]), 200);
    EXPECT_EQ(pixelAt(canvas.thePicture, 0, 0), palette(0));
    EXPECT_EQ(pixelAt(canvas.thePicture, 1, 0), palette(255));
    EXPECT_EQ(pixelAt(canvas.thePicture, 2, 0), palette(200));
    for (int x = 3; x < 1024; ++x)
        ASSERT_EQ(pixelAt(canvas.thePicture, x, 0), palette(x % 256)) << x;
    EXPECT_EQ(pixelAt(canvas.thePicture, 5, 1), qRgb(0, 0, 0)) << "a new picture starts black";

    // 1000 bytes reach bins 0..986; bins 987..1023 keep the previous frame's values.
    canvas.NewData(flat(30, 1000));
    EXPECT_EQ(pixelAt(canvas.thePicture, 986, 0), palette(30));
    EXPECT_EQ(pixelAt(canvas.thePicture, 987, 0), palette(987 % 256));
    EXPECT_EQ(pixelAt(canvas.thePicture, 1023, 0), palette(1023 % 256));
    EXPECT_EQ(pixelAt(canvas.thePicture, 987, 1), palette(987 % 256)) << "the earlier row moved down";

    // Bins beyond 1023 are kept in the work buffer but not drawn; beyond 2000 they are dropped.
    canvas.NewData(frame(5000, [](int i) { return i < 1024 ? 7 : 9; }));
    EXPECT_EQ(canvas.newDataMB.size(), 2000);
    EXPECT_EQ(uint8_t(canvas.newDataMB[1024]), 9);
    EXPECT_EQ(uint8_t(canvas.newDataMB[1999]), 9);
    EXPECT_EQ(pixelAt(canvas.thePicture, 1023, 0), palette(7));
}

TEST_F(PanelWaterfall, GainAndOffsetAreTruncatedThenClamped) {
    auto panel = startedPanel(2);
    WaterfallClass& canvas = *panel->WaterfallCanvas;
    struct Case {
        double gain;
        int64_t offset;
        int bin;
        int level;
    };
    // The level is (bin − offset) × gain, cut toward zero and then clamped to 0..255: (100 − 63) ×
    // 2 = 74, (50 − 63) × 1 = -13 gives 0, 0.9 gives 0, 42.99 gives 42 and 300 gives 255. A NaN
    // product, including 0 × infinity, gives 0, and the case after the NaN shows it leaves no
    // lasting effect.
    const Case cases[] = {
        {1.0, 0, 77, 77}, {0.9, 0, 1, 0},   {0.9, 1, 0, 0},     {42.99, 0, 1, 42},
        {300, 0, 1, 255}, {0.0, 0, 200, 0}, {2.0, 63, 100, 74}, {1.0, 63, 50, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 77, 0}, {1.0, 0, 77, 77},
        {std::numeric_limits<double>::infinity(), 0, 1, 255}, {std::numeric_limits<double>::infinity(), 1, 1, 0},
    };
    for (const Case& c : cases) {
        panel->waterfallGain = c.gain;
        panel->waterfallOffsetDb = c.offset;
        canvas.NewData(flat(c.bin));
        EXPECT_EQ(pixelAt(canvas.thePicture, 400, 0), palette(c.level))
            << "gain " << c.gain << " offset " << c.offset << " bin " << c.bin;
    }
}

TEST_F(PanelWaterfall, SlidersChangeTheMappingOfLaterRowsOnly) {
    ReceiverWire wire;
    auto panel = startedPanel(3);
    wire.attach(*panel);
    WaterfallClass& canvas = *panel->WaterfallCanvas;

    canvas.NewData(flat(100));
    // Slider value 200 gives gain 2.0 and is stored in the record, but rows already drawn keep
    // their colours; only the next frame maps bin 100 to level 200.
    panel->SliderWaterfallGain->setValue(200);
    EXPECT_EQ(panel->LabelWaterfallGain->text(), "Waterfall Gain: 2.00");
    EXPECT_EQ(pixelAt(canvas.thePicture, 10, 0), palette(100)) << "drawn rows keep their colours";
    canvas.NewData(flat(100));
    EXPECT_EQ(pixelAt(canvas.thePicture, 10, 0), palette(200));

    // Slider value 150 gives an offset of 200 − 150 = 50, and the label shows -120 + 50 = -70.
    panel->SliderWaterfallMinDb->setValue(150);
    EXPECT_EQ(panel->LabelWaterfallMinDb->text(), "Waterfall min -70 db");
    canvas.NewData(flat(100));
    EXPECT_EQ(pixelAt(canvas.thePicture, 10, 0), palette(100)); // (100 - 50) x 2
    EXPECT_EQ(pixelAt(canvas.thePicture, 10, 1), palette(200));
    EXPECT_EQ(pixelAt(canvas.thePicture, 10, 2), palette(100));
    EXPECT_EQ(record(3).prefsWaterfallGain, 200);
    EXPECT_EQ(record(3).prefsWaterfallOffset, 150);
    EXPECT_TRUE(wire.audioFrames(*panel).isEmpty()) << "the waterfall sliders send nothing";
    EXPECT_TRUE(wire.waterfallFrames(*panel).isEmpty());
}

TEST_F(PanelWaterfall, RowsScrollDownAndTheBottomRowIsLost) {
    auto panel = startedPanel(4);
    WaterfallClass& canvas = *panel->WaterfallCanvas;
    canvas.NewData(flat(10)); // A
    canvas.NewData(flat(20)); // B
    canvas.NewData(flat(30)); // C
    EXPECT_EQ(pixelAt(canvas.thePicture, 600, 0), palette(30));
    EXPECT_EQ(pixelAt(canvas.thePicture, 600, 1), palette(20));
    EXPECT_EQ(pixelAt(canvas.thePicture, 600, 2), palette(10));
    // The picture has 100 rows, so after A, B, C and 97 more frames, A has moved down 99 rows to
    // the last one; the next frame pushes it out.
    for (int i = 0; i < 97; ++i)
        canvas.NewData(flat(40));
    EXPECT_EQ(pixelAt(canvas.thePicture, 600, 99), palette(10)) << "A is on the last row";
    canvas.NewData(flat(40));
    EXPECT_EQ(pixelAt(canvas.thePicture, 600, 99), palette(20)) << "A fell off; nothing wrapped to the top";
    EXPECT_EQ(pixelAt(canvas.thePicture, 600, 0), palette(40));
}

TEST_F(PanelWaterfall, EveryRowIsOnScreenInOrderAlsoAfterArrivingWhileHidden) {
    auto panel = startedPanel(8);
    WaterfallClass& canvas = *panel->WaterfallCanvas;
    panel->show();
    // The rows on screen, newest first, against the levels sent (level i for the i-th frame).
    auto expectRows = [&](int newest, const char* when) {
        // The grab is the canvas as painted: a 5-pixel marker strip above the 100 rows, so row r
        // sits at y 5 + r, and rows that no frame has reached yet stay black.
        const QImage shot = canvas.grab().toImage();
        for (int row = 0; row < 100; ++row) {
            const QRgb want = newest - row >= 1 ? palette(newest - row) : qRgb(0, 0, 0);
            ASSERT_EQ(pixelAt(shot, 600, 5 + row), want) << when << ", row " << row;
        }
        // The picture itself must match those painted rows pixel for pixel.
        EXPECT_EQ(QImage(canvas.thePicture), shot.copy(0, 5, 1024, 100).convertToFormat(QImage::Format_RGB32))
            << when;
    };
    for (int level = 1; level <= 60; ++level)
        canvas.NewData(flat(level));
    expectRows(60, "shown");
    for (int level = 61; level <= 63; ++level)
        canvas.NewData(flat(level));
    expectRows(63, "three more rows");

    // Hidden: frames keep coming (past the bottom row, so the oldest ones fall off) and nothing
    // is coloured until the tab is shown again.
    panel->hide();
    // While hidden the picture holds no pixels, yet the frames that arrive meanwhile must still
    // show once the panel is shown again.
    EXPECT_FALSE(canvas.thePicture.hasPixels());
    for (int level = 64; level <= 180; ++level)
        canvas.NewData(flat(level));
    EXPECT_FALSE(canvas.thePicture.hasPixels());
    panel->show();
    // Shown again, levels 81..180 appear newest first, so frames that came while hidden are
    // neither lost nor reordered.
    expectRows(180, "shown again");
}

// What reaches the screen (the window's backing store, as the screen grab shows it), not a
// fresh rendering: rows move down on screen as frames arrive, one or several between paints.
TEST_F(PanelWaterfall, TheScreenFollowsEveryRowAsFramesArrive) {
    auto panel = startedPanel(9);
    WaterfallClass& canvas = *panel->WaterfallCanvas;
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    // rowsAt is the canvas's first row below the marker strip, in window coordinates, so screen
    // pixels line up with picture rows.
    const QPoint rowsAt = canvas.mapTo(panel.get(), QPoint(0, WaterfallClass::kMarkerStripHeight));
    auto expectScreen = [&](int newest, int sent) {
        QCoreApplication::processEvents();
        const QImage screen = panel->screen()->grabWindow(panel->winId()).toImage();
        for (int row = 0; row < 100; ++row) {
            const QRgb want = newest - row >= 1 ? palette(newest - row) : qRgb(0, 0, 0);
            ASSERT_EQ(pixelAt(screen, rowsAt.x() + 600, rowsAt.y() + row), want)
                << "after frame " << sent << ", row " << row;
        }
    };
    int level = 0;
    // The bursts add up to 120 frames, more than the 100 rows, with several frames at times
    // between two paints; after each burst the screen must show the newest 100 in order.
    for (int burst : {1, 1, 2, 1, 3, 1, 5, 1, 1, 40, 1, 2, 60, 1}) {
        for (int i = 0; i < burst; ++i)
            canvas.NewData(flat(++level));
        expectScreen(level, level);
    }
}

TEST_F(PanelWaterfall, ANarrowPictureIsNeverWrittenPastItsEdge) {
    auto panel = startedPanel(5);
    WaterfallClass& canvas = *panel->WaterfallCanvas;
    // A 300 × 20 canvas gives a 300 × 15 picture, 20 less the 5-pixel strip, so only bins 0..299
    // of a row are coloured and nothing spills into row 1.
    canvas.resize(300, 20);
    canvas.NewData(frame(1037, [](int i) { return i % 256; }));
    ASSERT_EQ(canvas.thePicture.size(), QSize(300, 15));
    EXPECT_EQ(pixelAt(canvas.thePicture, 299, 0), palette(299 % 256));
    EXPECT_EQ(pixelAt(canvas.thePicture, 0, 1), qRgb(0, 0, 0)) << "row 1 untouched by row 0's bins";
    canvas.NewData(flat(9));
    // The first frame has moved down to row 1 intact: its bin 0 had level 0 and its bin 299 level
    // 299 % 256 = 43.
    EXPECT_EQ(pixelAt(canvas.thePicture, 0, 1), palette(0));
    EXPECT_EQ(pixelAt(canvas.thePicture, 299, 1), palette(299 % 256));
}

TEST_F(PanelWaterfall, PaintShowsRowsUnderThePassbandBarAndTheCentreMark) {
    auto panel = startedPanel(6);
    WaterfallClass& canvas = *panel->WaterfallCanvas;
    auto yellow = qRgb(255, 255, 0);
    auto red = qRgb(255, 0, 0);

    // Waterfall on, no picture yet: black all over, no marks.
    QImage shot = canvas.grab().toImage();
    EXPECT_EQ(pixelAt(shot, 512, 1), qRgb(0, 0, 0));
    EXPECT_EQ(pixelAt(shot, 100, 50), qRgb(0, 0, 0));

    canvas.NewData(flat(255));
    canvas.NewData(flat(43));
    // The picture spans 14.656 kHz over 1024 pixels with the dial at x 512: the 300 Hz low cut
    // lies 0.3 × 1024 / 14.656 = 20.96 pixels right of centre, and the 2400 Hz passband is 167.69
    // pixels wide.
    panel->lowCut = 300;
    panel->hiCut = 2700;
    shot = canvas.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(1024, 105));
    EXPECT_EQ(pixelAt(shot, 100, 5), palette(43)) << "the newest row right under the strip";
    EXPECT_EQ(pixelAt(shot, 100, 6), palette(255));
    EXPECT_EQ(pixelAt(shot, 100, 7), qRgb(0, 0, 0));
    // The bar runs from x 532.96 for 167.69 pixels, rows 0..3; the red mark covers x 510..513.
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(pixelAt(shot, 534, y), yellow) << y;
        EXPECT_EQ(pixelAt(shot, 699, y), yellow) << y;
        for (int x = 510; x <= 513; ++x)
            EXPECT_EQ(pixelAt(shot, x, y), red) << x << "," << y;
    }
    // x 509 and 514 lie just outside the red mark, 531 just before the bar, and 702 past its end
    // at about 700.65.
    for (int x : {509, 514, 531, 702})
        for (int y = 0; y < 5; ++y) {
            EXPECT_NE(pixelAt(shot, x, y), yellow) << x << "," << y;
            EXPECT_NE(pixelAt(shot, x, y), red) << x << "," << y;
        }
    EXPECT_NE(pixelAt(shot, 600, 4), yellow) << "row 4 of the strip is never painted";

    // Equal cuts, or a high cut below the low cut: no bar at all.
    for (auto [lo, hi] : {std::pair<int64_t, int64_t>{300, 300}, {2700, 300}}) {
        panel->lowCut = lo;
        panel->hiCut = hi;
        shot = canvas.grab().toImage();
        for (int x = 0; x < 1024; ++x)
            ASSERT_NE(pixelAt(shot, x, 2), yellow) << x << " cuts " << lo << "/" << hi;
        EXPECT_EQ(pixelAt(shot, 511, 2), red);
    }

    // Waterfall off: nothing is drawn, also with a picture.
    panel->CheckBoxUpdateWaterfall->setChecked(false);
    // With the box clear the paint skips both the rows and the marks.
    shot = canvas.grab().toImage();
    EXPECT_NE(pixelAt(shot, 100, 5), palette(43));
    EXPECT_NE(pixelAt(shot, 511, 2), red);

    // A connect drops the picture: black again, no marks, until the next frame.
    panel->CheckBoxUpdateWaterfall->setChecked(true);
    canvas.thePicture = QImage();
    shot = canvas.grab().toImage();
    EXPECT_EQ(pixelAt(shot, 511, 2), qRgb(0, 0, 0));
    EXPECT_EQ(pixelAt(shot, 100, 5), qRgb(0, 0, 0));
}

TEST_F(PanelWaterfall, AClickTunesThePassbandCentreToTheClickedFrequency) {
    ReceiverWire wire;
    auto panel = startedPanel(7);
    wire.attach(*panel);
    panel->TextFieldLowCut->setText("300");
    panel->TextFieldHighCut->setText("2700");
    panel->TextFieldFreq->setText("7200");
    // Freq 7200 puts the left edge at 7200 − 7.328 = 7192.672, half of the 14.656 kHz span below
    // the dial.
    EXPECT_NEAR(panel->waterfallStartFreq, 7192.672, 1e-9);
    wire.reset(*panel);

    QTest::mouseClick(panel->WaterfallCanvas, Qt::LeftButton, Qt::NoModifier, QPoint(512, 60));
    // Pixel 512 is 7192.672 + 512 × 14.656 / 1024 = 7200 kHz; the dial is set 1.5 kHz lower, the
    // midpoint of the 300..2700 Hz passband, so the passband centre lands on the click at 7198.5.
    // The new frequency is also saved in the record.
    EXPECT_EQ(panel->TextFieldFreq->text(), "7198.5");
    EXPECT_EQ(wire.audioFrames(*panel), QStringList{"SET mod=am low_cut=300 high_cut=2700 freq=7198.5"});
    EXPECT_EQ(wire.waterfallFrames(*panel), ReceiverWire::aim("4021593"));
    EXPECT_EQ(record(7).prefsLastFreq, 7198.5);

    // Other pixels, 14.656 kHz over 1024 pixels from the left edge: the frequency to the hertz,
    // without trailing zeros (pixel 100 is 7192.603249999999 kHz, pixel 32
    // 7191.629999999999).
    const std::pair<int, const char*> clicks[] = {{100, "7192.603"},  {0, "7191.172"}, {513, "7198.514"},
                                                  {1023, "7205.814"}, {32, "7191.63"}, {76, "7192.26"}};
    // x 100 gives 7192.672 + 1.43125 − 1.5 = 7192.60325, shown as 7192.603; each of these calls
    // returns false and sends a single SET line.
    for (const auto& [x, text] : clicks) {
        SCOPED_TRACE(x);
        panel->TextFieldFreq->setText("7200"); // the waterfall's left edge at 7192.672 again
        wire.reset(*panel);
        EXPECT_FALSE(panel->WaterfallCanvas_MouseDown(x, 3));
        EXPECT_EQ(panel->TextFieldFreq->text(), text);
        EXPECT_EQ(wire.audioFrames(*panel),
                  QStringList{QStringLiteral("SET mod=am low_cut=300 high_cut=2700 freq=") + text});
    }

    // With the Update box clear a click does nothing.
    wire.reset(*panel);
    const QString before = panel->TextFieldFreq->text();
    panel->CheckBoxUpdateWaterfall->setChecked(false);
    // With the box clear the call returns true, and neither the field nor the wire changes.
    EXPECT_TRUE(panel->WaterfallCanvas_MouseDown(512, 60));
    EXPECT_EQ(panel->TextFieldFreq->text(), before);
    EXPECT_TRUE(wire.audioFrames(*panel).isEmpty());
}

TEST_F(PanelWaterfall, ClickAndMarkerFollowTheReceiversSpan) {
    auto panel = startedPanel(8);
    panel->waterfallSpanHz = 32000000.0;
    panel->lowCut = 300;
    panel->hiCut = 2700;
    panel->waterfallStartFreq = 7200 - 7.328 * 32 / 30;
    // x 1024 is the full width, twice the half width, so the click lands on 7200 + 7.328 × 32/30
    // kHz, and the dial goes 1.5 kHz below that for the 300..2700 Hz passband.
    panel->WaterfallCanvas_MouseDown(1024, 0);
    // The right edge is 7.328 x 32/30 kHz above the centre.
    EXPECT_EQ(panel->TextFieldFreq->text(), "7206.317"); // 7206.31653... to the hertz
    // The half width scales with the span, from 7.328 kHz at 30 MHz.
    EXPECT_DOUBLE_EQ(waterfallHalfWidthKHz(30000000.0), 7.328);
    EXPECT_DOUBLE_EQ(waterfallHalfWidthKHz(0.0), 7.328) << "no span announced counts as 30 MHz";
}
