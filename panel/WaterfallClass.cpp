#include "panel/WaterfallClass.h"

#include "app/App.h"
#include "app/Numbers.h"
#include "panel/KiwiContainerControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vp {

namespace {

constexpr double kReferenceSpanHz = 30000000.0;
constexpr double kReferenceHalfWidthKHz = 7.328;
constexpr double kReferenceHalfWidthHz = 7328.0;
constexpr int kColorEntries = 1024; // entries 0..1023 are set; the map has one more, never read

struct Components {
    int64_t red, green, blue;
};

// The colour run black - blue - cyan - green - yellow - red - purple over x = 0..1023, each
// component worked out in double and cut toward zero; setRgb clamps what leaves 0..255.
Components colorComponents(int x) {
    const double t = x / 4.0;
    const double at = x;
    if (at < 172)
        return {0, 0, truncToInt64((255 * t) / 43)};
    if (at < 348)
        return {0, truncToInt64((255 * (t - 43)) / 43), 255};
    if (at < 480)
        return {0, 255, truncToInt64(255 - (255 * (t - 87)) / 32)};
    if (at < 616)
        return {truncToInt64((255 * (t - 120)) / 33), 255, 0};
    if (at < 868)
        return {255, truncToInt64(255 - (255 * (t - 154)) / 62), 0};
    return {255, 0, truncToInt64((128 * (t - 217)) / 38)};
}

int64_t clampComponent(int64_t v) {
    if (v > 255)
        v = 255;
    if (v < 0)
        v = 0;
    return v;
}

// The rows' part of the canvas, below the marker strip. Opaque: painting it needs nothing of
// the widgets behind. Clicks go to the canvas.
class WaterfallRows final : public QWidget {
public:
    explicit WaterfallRows(WaterfallClass* canvas) : QWidget(canvas), canvas_(canvas) {
        setObjectName(QStringLiteral("WaterfallRows"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        WaterfallPicture& picture = canvas_->thePicture;
        if (picture.isNull()) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        if (canvas_->width() == WaterfallClass::kBins) {
            picture.paint(painter, QPointF(0, 0));
            // Only where a picture made for another size leaves room.
            const QRegion rest = QRegion(rect()) - QRegion(0, 0, picture.width(), picture.height());
            for (const QRect& r : rest)
                painter.fillRect(r, Qt::black);
        } else {
            painter.drawImage(QRectF(rect()), picture.toImage(),
                              QRectF(0, 0, picture.width(), picture.height()));
        }
    }

private:
    WaterfallClass* canvas_;
};

} // namespace

double waterfallSpanScale(double receiverSpanHz) {
    if (!std::isfinite(receiverSpanHz) || receiverSpanHz <= 0.0)
        return 1.0;
    return receiverSpanHz / kReferenceSpanHz; // exactly 1 for the 30 MHz receiver
}

double waterfallHalfWidthKHz(double receiverSpanHz) {
    return kReferenceHalfWidthKHz * waterfallSpanScale(receiverSpanHz);
}

WaterfallClass::WaterfallClass(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    // Transparent: what the paint leaves out (the marker strip around the marks, everything
    // while the waterfall is off) shows the panel behind.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
    rows_ = new WaterfallRows(this);
    rows_->hide(); // until the panel says the waterfall is on
}

void WaterfallClass::FollowUpdateSwitch() {
    rows_->setVisible(TheParent && app().settings(TheParent->kiwiNum).prefsUpdateWaterfall);
    update();
}

bool WaterfallClass::marksCurrent() const {
    return marksPainted_ && TheParent && paintedLowCut_ == TheParent->lowCut &&
           paintedHighCut_ == TheParent->hiCut && paintedSpanHz_ == TheParent->waterfallSpanHz;
}

void WaterfallClass::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rows_->setGeometry(0, kMarkerStripHeight, width(), std::max(0, height() - kMarkerStripHeight));
}

void WaterfallClass::setRgb(int64_t index, int64_t red, int64_t green, int64_t blue) {
    index = std::clamp<int64_t>(index, 0, kColorEntries - 1);
    colorTable[static_cast<size_t>(index)] =
        qRgb(static_cast<int>(clampComponent(red)), static_cast<int>(clampComponent(green)),
             static_cast<int>(clampComponent(blue)));
}

void WaterfallClass::MakeColorTable() {
    colorTable.assign(kColorEntries + 1, qRgb(0, 0, 0));
    for (int x = 0; x < kColorEntries; ++x) {
        const Components c = colorComponents(x);
        setRgb(x, c.red, c.green, c.blue);
    }
}

QRgb WaterfallClass::paletteColor(int level) {
    const Components c = colorComponents(4 * std::clamp(level, 0, 255));
    return qRgb(static_cast<int>(clampComponent(c.red)), static_cast<int>(clampComponent(c.green)),
                static_cast<int>(clampComponent(c.blue)));
}

void WaterfallClass::NewData(QByteArrayView frame) {
    const qsizetype n = frame.size();
    if (n < kMinimumFrameBytes)
        return;
    if (newDataMB.isEmpty())
        newDataMB = QByteArray(kWorkBufferBytes, '\0');
    if (colorTable.empty())
        MakeColorTable();
    if (thePicture.isNull() && width() > 0 && height() > kMarkerStripHeight)
        thePicture.create(width(), height() - kMarkerStripHeight);

    // Frame byte 13 + i is bin i, shifted down by 55 (modulo 256). The frame is the peer's:
    // bins beyond the work buffer are dropped.
    const auto* in = reinterpret_cast<const unsigned char*>(frame.data());
    auto* bins = reinterpret_cast<unsigned char*>(newDataMB.data());
    const qsizetype count = std::min<qsizetype>(n - kFrameHeaderBytes, kWorkBufferBytes);
    for (qsizetype i = 0; i < count; ++i)
        bins[i] = static_cast<unsigned char>(in[i + kFrameHeaderBytes] - 55);

    // Every row moves down one; the bottom row is lost, nothing wraps to the top.
    uint8_t* row = thePicture.addRow();
    if (!row)
        return;
    const double gain = TheParent ? TheParent->waterfallGain : 0.0;
    const int64_t offset = TheParent ? TheParent->waterfallOffsetDb : 0;
    const int drawn = std::min(kBins, thePicture.width()); // never past a narrow picture's edge
    const std::array<uint8_t, 256>& level = levels(gain, offset);
    for (int x = 0; x < drawn; ++x)
        row[x] = level[bins[x]];
    // The rows on screen move down one pixel and only the new top row is painted; a picture of
    // another size than the rows' area, or one that was just made, repaints whole. The marker
    // strip repaints only when its marks changed (nothing of either while the waterfall is
    // hidden).
    if (rows_->isVisible() && width() == kBins && thePicture.hasPixels() &&
        thePicture.size() == rows_->size())
        rows_->scroll(0, 1);
    else
        rows_->update();
    if (!marksCurrent())
        update(QRect(0, 0, width(), kMarkerStripHeight));
}

const std::array<uint8_t, 256>& WaterfallClass::levels(double gain, int64_t offset) {
    const auto gainBits = std::bit_cast<uint64_t>(gain);
    if (!levelsMade_ || gainBits != levelsGainBits_ || offset != levelsOffset_) {
        for (int value = 0; value < 256; ++value) {
            const int64_t d = static_cast<int64_t>(value) - offset;
            levels_[static_cast<size_t>(value)] =
                static_cast<uint8_t>(std::clamp<int64_t>(truncToInt64(gain * static_cast<double>(d)), 0, 255));
        }
        levelsMade_ = true;
        levelsGainBits_ = gainBits;
        levelsOffset_ = offset;
    }
    return levels_;
}

void WaterfallClass::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    marksPainted_ = false;
    if (!TheParent) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    if (!app().settings(TheParent->kiwiNum).prefsUpdateWaterfall)
        return; // waterfall off: nothing drawn, the panel shows through
    if (thePicture.isNull()) {
        painter.fillRect(QRect(0, 0, width(), height()), QColor(0, 0, 0));
        return;
    }
    // The rows are the child's; here only the marks above them (and the rows too should the
    // child not be shown).
    const double w = width();
    if (!rows_->isVisible()) {
        if (w == kBins)
            thePicture.paint(painter, QPointF(0, kMarkerStripHeight));
        else
            painter.drawImage(QRectF(0, kMarkerStripHeight, w, height() - kMarkerStripHeight),
                              thePicture.toImage(), QRectF(0, 0, thePicture.width(), thePicture.height()));
    }

    // Passband bar: the cuts in pixels from the centre (pixel 512 is the tuned frequency).
    const double s = w / kBins;
    const double hertzPerHalfWidth = kReferenceHalfWidthHz * waterfallSpanScale(TheParent->waterfallSpanHz);
    const double lo = (static_cast<double>(TheParent->lowCut) * 512.0) / hertzPerHalfWidth;
    const double hi = (static_cast<double>(TheParent->hiCut) * 512.0) / hertzPerHalfWidth;
    if (hi > lo)
        painter.fillRect(QRectF(s * 512 + s * lo, 0, s * (hi - lo), 4), QColor(255, 255, 0));
    // The tuned frequency.
    painter.fillRect(QRectF(510 * s, 0, 4, 4), QColor(255, 0, 0));
    marksPainted_ = true;
    paintedLowCut_ = TheParent->lowCut;
    paintedHighCut_ = TheParent->hiCut;
    paintedSpanHz_ = TheParent->waterfallSpanHz;
}

void WaterfallClass::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    thePicture.releasePixels(); // coloured again when shown
}

void WaterfallClass::mousePressEvent(QMouseEvent* event) {
    if (!TheParent) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    if (TheParent->WaterfallCanvas_MouseDown(at.x(), at.y()))
        event->ignore(); // the click was not used
    else
        event->accept();
}

} // namespace vp
