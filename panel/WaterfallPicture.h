#pragma once
// The rows of a waterfall, newest first, kept as colour levels (0..255, one byte a pixel) in a
// ring: a new row replaces the oldest one in place, so a frame costs one row, never a scroll of
// the whole picture. Pixels are made from the levels only when they are looked at: for
// painting (a ring of coloured rows, coloured as far as new rows need it, dropped while the
// waterfall is hidden) or as a whole picture.

#include <QImage>
#include <QPointF>
#include <QSize>
#include <cstdint>
#include <vector>

class QPainter;

namespace vp {

class WaterfallPicture {
public:
    // Columns that hold levels; columns beyond them stay black.
    static constexpr int kLevelColumns = 1024;

    // table: the colour map (entry 4 x level is a level's colour), owned by the waterfall.
    explicit WaterfallPicture(const std::vector<QRgb>* table) : table_(table) {}

    bool isNull() const { return rows_ == 0; }
    QSize size() const { return {width_, rows_}; }
    int width() const { return width_; }
    int height() const { return rows_; }

    // A new picture of width x rows, every row black.
    void create(int width, int rows);
    // Drops the picture (a null image assigned; any other image is no waterfall and is taken
    // as a drop too).
    WaterfallPicture& operator=(const QImage& image);

    // Moves every row down one, dropping the bottom one, and returns the new top row's levels
    // (width() bytes, the columns up to kLevelColumns to be written by the caller; the others
    // hold nothing that is drawn).
    uint8_t* addRow();

    // The picture as an image, newest row at the top.
    QImage toImage() const;
    operator QImage() const { return toImage(); }

    // Paints the picture at `at` in its own size, newest row at the top. Rows added since the
    // last paint are coloured here.
    void paint(QPainter& painter, QPointF at);
    // Forgets the coloured rows (the levels stay): the next paint colours every row again.
    void releasePixels();
    bool hasPixels() const { return !pixels_.isNull(); }

private:
    int slotOf(int row) const { return (head_ + row) % rows_; }
    // Colours row `row` (0 = newest) into out (width() pixels).
    void colourRow(int row, QRgb* out) const;

    int width_ = 0;
    int rows_ = 0;
    int head_ = 0;   // ring slot of the newest row
    int filled_ = 0; // rows that came from frames; the rest are black
    std::vector<uint8_t> levels_;
    // Coloured rows, slot for slot like the levels; the newest `uncoloured_` of them are not
    // coloured yet.
    QImage pixels_;
    int uncoloured_ = 0;
    const std::vector<QRgb>* table_;
};

} // namespace vp
