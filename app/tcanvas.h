// TCanvas: drawing on a bitmap with the pixel rules of a Windows canvas, for
// the few operations the window uses. The pen is one pixel wide and solid,
// the brush solid; colours are Windows colour values 0x00BBGGRR.
//  - Rectangle(x1, y1, x2, y2) outlines with the pen and fills the inside
//    with the brush, covering columns x1 .. x2 - 1 and rows y1 .. y2 - 1
//    (corners given in either order are put in order first);
//  - MoveTo then LineTo covers the pixels from the pen's place up to the end
//    point, the end point itself excluded, and leaves the pen there.
// Everything outside the bitmap is clipped. Drawing allocates nothing, so
// it may run on every tick. Interface thread only.
#pragma once

#include <QImage>

#include <cstdint>

using TColor = uint32_t;  // 0x00BBGGRR

// The bitmap pixel a Windows colour value gives.
constexpr QRgb RgbOf(TColor c)
{
    return 0xff000000u | ((c & 0xffu) << 16) | (c & 0xff00u) | ((c >> 16) & 0xffu);
}

class TCanvas {
public:
    // `bitmap` must be a 32-bit image (Format_RGB32 or ARGB32) that outlives
    // the canvas; it is detached once here if it shares its pixels.
    explicit TCanvas(QImage& bitmap);

    void SetPenColor(TColor c) { pen_ = RgbOf(c); }
    void SetBrushColor(TColor c) { brush_ = RgbOf(c); }

    void Rectangle(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);

private:
    void plot(int x, int y, QRgb c);
    void span(int x1, int x2, int y, QRgb c);  // columns x1 .. x2 - 1 of row y, clipped

    uchar* bits_;
    qsizetype stride_;
    int width_, height_;
    QRgb pen_ = 0xff000000u;
    QRgb brush_ = 0xffffffffu;
    int penX_ = 0, penY_ = 0;
};
