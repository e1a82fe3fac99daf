#pragma once
// The waterfall display of a receiver panel: each waterfall frame of the receiver becomes one
// coloured row at the top of the picture; older rows move down. Above the picture a 5-pixel
// strip marks the passband (yellow) and the tuned frequency (red). A click tunes the receiver.
// A frame costs its parsing into one row of levels; pixels are made when the waterfall is
// painted, so a waterfall on a hidden tab colours nothing until its tab is shown. The rows are
// painted by an opaque child below the strip: a new row repaints the rows alone, never the
// panel behind them.

#include "panel/WaterfallPicture.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

namespace vp {

class KiwiContainerControl;

// Frequency scale of the waterfall at the zoom the panel asks for (11): the 1024 pixels span
// twice this many kHz around the tuned frequency. 7.328 kHz with a 30 MHz receiver; other
// receiver spans scale it (a span that is not a positive number counts as 30 MHz).
double waterfallHalfWidthKHz(double receiverSpanHz);
// The receiver's span relative to 30 MHz (1 for a span that is not a positive number).
double waterfallSpanScale(double receiverSpanHz);

class WaterfallClass : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBins = 1024;            // bins drawn per row
    static constexpr int kWorkBufferBytes = 2000; // bins kept from one frame
    static constexpr int kFrameHeaderBytes = 13;  // frame bytes before bin 0
    static constexpr int kMinimumFrameBytes = 1000;
    static constexpr int kMarkerStripHeight = 5;

    explicit WaterfallClass(QWidget* parent = nullptr);

    QByteArray newDataMB;         // bins of the latest frame; made by the first accepted frame
    std::vector<QRgb> colorTable; // empty until the first accepted frame, then 1025 entries
    // The rows, newest at row 0; null until the first frame. Rows keep the gain and offset of
    // their arrival.
    WaterfallPicture thePicture{&colorTable};
    KiwiContainerControl* TheParent = nullptr;

    // One waterfall frame body (the bytes after the "W/F" tag): bodies under 1000 bytes are
    // dropped; otherwise the picture scrolls down one row and the frame becomes row 0.
    void NewData(QByteArrayView frame);
    void MakeColorTable();
    // Stores one colour map entry, index held to 0..1023 and each component to 0..255.
    void setRgb(int64_t index, int64_t red, int64_t green, int64_t blue);

    // The colour of a level 0..255 (entry 4 x level of the map).
    static QRgb paletteColor(int level);

    // Shows the rows while the panel's Update box is ticked (TheParent set); hidden, the panel
    // shows through. Call when either changes.
    void FollowUpdateSwitch();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Whether the marks painted last still show the panel's passband and span.
    bool marksCurrent() const;

    // The level of each bin value under the gain and offset of the latest row: one
    // computation per value rather than per bin (kept while both stay the same).
    const std::array<uint8_t, 256>& levels(double gain, int64_t offset);

    QWidget* rows_ = nullptr; // the area below the marker strip
    std::array<uint8_t, 256> levels_{};
    bool levelsMade_ = false;
    uint64_t levelsGainBits_ = 0;
    int64_t levelsOffset_ = 0;
    // What the marker strip showed when last painted (nothing while marksPainted_ is false).
    bool marksPainted_ = false;
    int64_t paintedLowCut_ = 0;
    int64_t paintedHighCut_ = 0;
    double paintedSpanHz_ = 0.0;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace vp
