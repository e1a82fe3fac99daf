/*
 * Keeps a waterfall as one byte per pixel in a ring of rows, where slotOf maps a row age (0 =
 * newest) to a ring slot, and turns levels into colours only when asked. addRow moves head_ back
 * one slot and hands that slot's bytes to the caller to fill. paint colours only the newest
 * uncoloured_ rows into the ring-shaped pixels_ and draws it in two pieces so the newest row lands
 * on top. toImage colours every row afresh into a new image. create must come first: until then
 * rows_ is zero and every method returns early.
 */
#include "panel/WaterfallPicture.h"

#include <QPainter>
#include <algorithm>

namespace vp {

namespace {
constexpr size_t kTableEntries = 4 * 255 + 1; // entries a level can reach
constexpr QRgb kBlack = 0xFF000000u;
} // namespace

void WaterfallPicture::create(int width, int rows) {
    width_ = std::max(0, width);
    rows_ = width_ > 0 ? std::max(0, rows) : 0;
    if (rows_ == 0)
        width_ = 0;
    head_ = 0;
    filled_ = 0;
    levels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(rows_), 0);
    pixels_ = QImage();
    // The next paint colours every row, since the levels were all reset.
    uncoloured_ = rows_;
}

WaterfallPicture& WaterfallPicture::operator=(const QImage&) {
    create(0, 0);
    // Unlike create, this also hands the level buffer's memory back.
    levels_.shrink_to_fit();
    return *this;
}

uint8_t* WaterfallPicture::addRow() {
    if (rows_ == 0)
        return nullptr;
    // Stepping back one slot lands on the oldest row, which is overwritten: with 4 rows and head_
    // 0, head_ becomes 3.
    head_ = (head_ + rows_ - 1) % rows_; // the oldest slot becomes the newest row
    filled_ = std::min(filled_ + 1, rows_);
    // Capped at rows_: once every row is new, all of them get coloured anyway.
    uncoloured_ = std::min(uncoloured_ + 1, rows_);
    return levels_.data() + static_cast<size_t>(head_) * static_cast<size_t>(width_);
}

void WaterfallPicture::colourRow(int row, QRgb* out) const {
    // Index 4 × level reaches 4 × 255 = 1020, so a shorter table would be read past its end.
    const bool usable = table_ && table_->size() >= kTableEntries;
    // Slots that no frame has filled yet are drawn black.
    if (row >= filled_ || !usable) {
        std::fill_n(out, width_, kBlack);
        return;
    }
    const uint8_t* levels = levels_.data() + static_cast<size_t>(slotOf(row)) * static_cast<size_t>(width_);
    const QRgb* table = table_->data();
    const int columns = std::min(width_, kLevelColumns);
    for (int x = 0; x < columns; ++x)
        out[x] = table[4 * levels[x]];
    std::fill(out + columns, out + width_, kBlack);
}

QImage WaterfallPicture::toImage() const {
    if (rows_ == 0)
        return QImage();
    QImage image(width_, rows_, QImage::Format_RGB32);
    for (int row = 0; row < rows_; ++row)
        colourRow(row, reinterpret_cast<QRgb*>(image.scanLine(row)));
    return image;
}

void WaterfallPicture::paint(QPainter& painter, QPointF at) {
    if (rows_ == 0)
        return;
    if (pixels_.isNull()) {
        pixels_ = QImage(width_, rows_, QImage::Format_RGB32);
        uncoloured_ = rows_;
    }
    for (int row = 0; row < uncoloured_; ++row)
        colourRow(row, reinterpret_cast<QRgb*>(pixels_.scanLine(slotOf(row))));
    uncoloured_ = 0;
    // The newest rows are the slots from head_ to the end, then the slots before head_.
    const int upper = rows_ - head_;
    // With 4 rows and head_ 1, upper is 3: slots 1 to 3 (rows 0 to 2) are drawn first, then slot 0
    // (row 3) below them.
    painter.drawImage(at, pixels_, QRectF(0, head_, width_, upper));
    if (head_ > 0)
        painter.drawImage(at + QPointF(0, upper), pixels_, QRectF(0, 0, width_, head_));
}

void WaterfallPicture::releasePixels() {
    pixels_ = QImage();
    uncoloured_ = rows_;
}

} // namespace vp
