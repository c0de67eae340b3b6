/*
 * Writes pen and brush colours straight into the bitmap's 32-bit pixels. Rectangle fills whole
 * rows itself, while LineTo draws through span and plot; each clips before it writes, so callers
 * may pass coordinates outside the bitmap.
 */
#include "tcanvas.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

// The pixel pointer is taken once: an image that is later given other pixels needs a new canvas.
TCanvas::TCanvas(QImage& bitmap)
    : bits_(bitmap.bits()), stride_(bitmap.bytesPerLine()), width_(bitmap.width()),
      height_(bitmap.height())
{
}

void TCanvas::plot(int x, int y, QRgb c)
{
    if (x >= 0 && x < width_ && y >= 0 && y < height_)
        reinterpret_cast<QRgb*>(bits_ + y * stride_)[x] = c;
}

void TCanvas::span(int x1, int x2, int y, QRgb c)
{
    if (y < 0 || y >= height_)
        return;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, width_);
    if (x1 >= x2)
        return;
    QRgb* row = reinterpret_cast<QRgb*>(bits_ + y * stride_);
    std::fill(row + x1, row + x2, c);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    const int left = std::max(x1, 0), right = std::min(x2, width_);
    const int top = std::max(y1, 0), bottom = std::min(y2, height_);
    if (left >= right || top >= bottom)
        return;  // empty, or wholly outside the bitmap
    // The outline takes the outermost columns and rows; the brush fills
    // what lies inside them.
    for (int y = top; y < bottom; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(bits_ + y * stride_);
        // Compared with the unclipped corners, so an edge outside the bitmap is not drawn along
        // the border instead.
        if (y == y1 || y == y2 - 1) {
            std::fill(row + left, row + right, pen_);
            continue;
        }
        std::fill(row + left, row + right, brush_);
        // Clipping left a non-empty row, so x1 >= 0 also means x1 < width_, and x2 <= width_ means
        // x2 - 1 >= 0.
        if (x1 >= 0)
            row[x1] = pen_;
        if (x2 <= width_)
            row[x2 - 1] = pen_;
    }
}

void TCanvas::MoveTo(int x, int y)
{
    penX_ = x;
    penY_ = y;
}

void TCanvas::LineTo(int x, int y)
{
    // Leftward from 5 to 2 the span is (3, 6), columns 3 to 5. Equal ends give an empty span.
    if (y == penY_) {
        // Horizontal, the common case: one span, the end point left out.
        if (x >= penX_)
            span(penX_, x, y, pen_);
        else
            span(x + 1, penX_ + 1, y, pen_);
    } else {
        // Bresenham from the pen to the end point, which is not drawn.
        const int dx = std::abs(x - penX_), dy = -std::abs(y - penY_);
        const int sx = penX_ < x ? 1 : -1, sy = penY_ < y ? 1 : -1;
        int err = dx + dy, px = penX_, py = penY_;
        // From (0, 0) to (2, 1), err starts at 1; (0, 0) and (1, 1) are plotted, then the end
        // point stops the loop.
        while (px != x || py != y) {
            plot(px, py, pen_);
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                px += sx;
            }
            if (e2 <= dx) {
                err += dx;
                py += sy;
            }
        }
    }
    penX_ = x;
    penY_ = y;
}
