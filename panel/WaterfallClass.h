#pragma once
// The waterfall display of a receiver panel: each waterfall frame of the receiver becomes one
// coloured row at the top of the picture; older rows move down. A click tunes the receiver.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QWidget>
#include <array>

namespace vp {

class KiwiContainerControl;

class WaterfallClass : public QWidget {
    Q_OBJECT
public:
    explicit WaterfallClass(QWidget* parent = nullptr);

    QByteArray newDataMB;                // the bins of the last frame
    std::array<QRgb, 1025> colorTable{}; // level x 4 -> colour
    QImage thePicture;                   // null until the first frame of a connection
    KiwiContainerControl* TheParent = nullptr;

    // Draws one waterfall frame body (the bytes after the "W/F" tag) as the new top row.
    void NewData(QByteArrayView body);
    static QRgb setRgb(int red, int green, int blue);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace vp
