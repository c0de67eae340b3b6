#include "timage.h"

#include "deliver.h"
#include "exception.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <utility>

QRect PlacePicture(QSize pic, QSize ctl, bool proportional, bool center)
{
    int w = pic.width();
    int h = pic.height();
    const int cw = ctl.width();
    const int ch = ctl.height();
    if (proportional && (w > cw || h > ch) && w > 0 && h > 0) {
        const double aspect = double(w) / double(h);
        if (w > h) {
            w = cw;
            h = int(cw / aspect);
            if (h > ch) {
                h = ch;
                w = int(ch * aspect);
            }
        } else {
            h = ch;
            w = int(aspect * ch);
            if (w > cw) {
                w = cw;
                h = int(cw / aspect);
            }
        }
    }
    QRect r(0, 0, w, h);
    if (center)
        r.translate((cw - w) / 2, (ch - h) / 2);
    return r;
}

QImage ReadResourcePicture(const QString& path, const char* format)
{
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

namespace {

TShiftState shiftOf(const QMouseEvent* e)
{
    TShiftState s = 0;
    const auto mods = e->modifiers();
    if (mods & Qt::ShiftModifier) s |= ssShift;
    if (mods & Qt::AltModifier) s |= ssAlt;
    if (mods & Qt::ControlModifier) s |= ssCtrl;
    const auto held = e->buttons();
    if (held & Qt::LeftButton) s |= ssLeft;
    if (held & Qt::RightButton) s |= ssRight;
    if (held & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

bool buttonOf(Qt::MouseButton b, TMouseButton* out)
{
    switch (b) {
    case Qt::LeftButton: *out = mbLeft; return true;
    case Qt::RightButton: *out = mbRight; return true;
    case Qt::MiddleButton: *out = mbMiddle; return true;
    default: return false;
    }
}

}  // namespace

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);  // move events come with no button held too
}

void TImage::setProportional(bool on)
{
    proportional_ = on;
    markOpaque();
    update();
}

void TImage::setCenter(bool on)
{
    center_ = on;
    markOpaque();
    update();
}

void TImage::markOpaque()
{
    // A picture with no see-through pixel that covers the whole control
    // hides what lies under it: a repaint of the control then leaves the
    // window beneath unpainted (the spectrum repaints 25 times a second).
    const bool opaque = !picture_.isNull() && !transparent_ && !picture_.hasAlphaChannel() &&
                        PlacePicture(picture_.size(), size(), proportional_, center_).contains(rect());
    if (opaque != testAttribute(Qt::WA_OpaquePaintEvent))
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void TImage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    markOpaque();
}

void TImage::setTransparent(bool on)
{
    transparent_ = on;
    SetPicture(picture_);
}

void TImage::LoadFromResourceName(const QString& name)
{
    // QImage, not QPixmap: QPixmap would be served from the pixmap cache.
    // The skins are bitmaps, as a program's bitmap resources are.
    QImage image = ReadResourcePicture(QStringLiteral(":/skins/") + name, "BMP");
    if (image.isNull())
        throw Exception(QStringLiteral("Resource %1 not found").arg(name));
    SetPicture(std::move(image));
}

QImage& TImage::Canvas()
{
    if (picture_.isNull()) {
        picture_ = QImage(size(), QImage::Format_RGB32);
        picture_.fill(Qt::white);
        markOpaque();
    }
    // Drawing goes straight into the picture; the shown copy follows it.
    shown_ = QImage();
    ++generation_;
    return picture_;
}

namespace {

// The changed region is made of at most this many bands of columns, each
// from its first changed row to its last; a band is a multiple of
// kMinBandWidth columns wide (two of the analyser's bars).
constexpr int kMaxBands = 32;
constexpr int kMinBandWidth = 8;

// Whether `bytes` bytes at a and b differ; eight at a time, the tail
// (a pixel at the right edge) one at a time.
inline bool bytesDiffer(const uchar* a, const uchar* b, size_t bytes)
{
    uint64_t diff = 0;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        diff |= x ^ y;
    }
    for (; i < bytes; ++i)
        diff |= uint64_t(a[i] ^ b[i]);
    return diff != 0;
}

int area(const QRect& r) { return r.width() * r.height(); }

// The region of `rects` (left to right, not overlapping), neighbours joined
// into their bounding rectangle while that adds few pixels: every rectangle
// of a region is a request of its own to the display server, and a region of
// many unaligned ones splits into many more.
QRegion fewRects(const QRect* rects, int count)
{
    constexpr int kFreePixels = 128;  // cheaper to send than another request
    QRegion region;
    QRect joined;
    int covered = 0;  // pixels of the rectangles within `joined`
    for (int i = 0; i < count; ++i) {
        const QRect both = joined | rects[i];
        const int wanted = covered + area(rects[i]);
        if (joined.isNull() || area(both) - wanted <= std::max(kFreePixels, wanted / 2)) {
            joined = both;
            covered = wanted;
            continue;
        }
        region += joined;
        joined = rects[i];
        covered = area(rects[i]);
    }
    if (!joined.isNull())
        region += joined;
    return region;
}

// Where `now` differs from `before`, 32-bit pictures of the same size and
// layout. One pass over the pixels, no allocation but the region's own.
QRegion changedPixels(const QImage& before, const QImage& now)
{
    const int width = now.width(), height = now.height();
    constexpr int kMaxWidth = kMinBandWidth * kMaxBands;  // what bands of the least width span
    const int bandWidth = kMinBandWidth * std::max(1, (width + kMaxWidth - 1) / kMaxWidth);
    const int bands = (width + bandWidth - 1) / bandWidth;
    int top[kMaxBands], bottom[kMaxBands];
    std::fill_n(top, bands, -1);
    const size_t bandBytes = size_t(bandWidth) * sizeof(QRgb);
    const size_t rowBytes = size_t(width) * sizeof(QRgb);
    const qsizetype stride = now.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        const uchar* was = before.constBits() + y * stride;
        const uchar* is = now.constBits() + y * stride;
        for (int band = 0; band < bands; ++band) {
            const size_t from = band * bandBytes;
            if (!bytesDiffer(was + from, is + from, std::min(bandBytes, rowBytes - from)))
                continue;
            if (top[band] < 0)
                top[band] = y;
            bottom[band] = y;
        }
    }
    QRect rects[kMaxBands];
    int count = 0;
    for (int band = 0; band < bands; ++band)
        if (top[band] >= 0) {
            const int x = band * bandWidth;
            rects[count++] = QRect(x, top[band], std::min(bandWidth, width - x), bottom[band] - top[band] + 1);
        }
    return fewRects(rects, count);
}

}  // namespace

void TImage::ShowCanvas(Repaint when)
{
    const auto repaintRegion = [this, when](const QRegion& region) {
        if (when == Repaint::Held) {
            held_ += region;
            return;
        }
        const QRegion all = std::exchange(held_, QRegion()) + region;
        if (when == Repaint::Now)
            repaint(all);
        else
            update(all);
    };
    const bool sameLayout = lastShownValid_ && lastShown_.size() == picture_.size() &&
                            lastShown_.format() == picture_.format() &&
                            lastShown_.bytesPerLine() == picture_.bytesPerLine();
    const size_t bytes = size_t(picture_.sizeInBytes());
    if (!sameLayout) {
        lastShown_ = picture_.copy();  // a deep copy: the canvas keeps its own pixels
        lastShownValid_ = true;
        repaintRegion(QRegion(rect()));
        return;
    }
    // A spectrum frame changes the pixels near the bars' and peaks' tops:
    // repainting those alone sends a fraction of the box to the display
    // server, and the screen holds the same pixels as after a whole repaint.
    const QRect target = PlacePicture(picture_.size(), size(), proportional_, center_);
    const bool unscaled = target.size() == picture_.size() && picture_.depth() == 32;
    const QRegion changed = unscaled ? changedPixels(lastShown_, picture_)
                            : std::memcmp(lastShown_.constBits(), picture_.constBits(), bytes) != 0
                                ? QRegion(rect())
                                : QRegion();
    if (changed.isEmpty())
        return;
    std::memcpy(lastShown_.bits(), picture_.constBits(), bytes);
    repaintRegion(unscaled ? changed.translated(target.topLeft()) : changed);
}

void TImage::ShowHeld()
{
    if (!held_.isEmpty())
        repaint(std::exchange(held_, QRegion()));
}

void TImage::SetPicture(QImage image)
{
    picture_ = std::move(image);
    shown_ = QImage();
    lastShownValid_ = false;
    ++generation_;
    if (transparent_ && !picture_.isNull()) {
        shown_ = picture_.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = shown_.pixel(0, shown_.height() - 1);
        for (int y = 0; y < shown_.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(shown_.scanLine(y));
            for (int x = 0; x < shown_.width(); ++x)
                if ((line[x] & 0xffffff) == (key & 0xffffff))
                    line[x] = 0;
        }
    }
    markOpaque();
    update();
}

void TImage::paintEvent(QPaintEvent* e)
{
    if (picture_.isNull())
        return;
    // A shrunk picture takes whole pixels of the original (nearest), as the
    // platform's stretch does; smoothing would blend the see-through key
    // into the edges.
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRect target = PlacePicture(picture_.size(), size(), proportional_, center_);
    const QImage& image = shown_.isNull() ? picture_ : shown_;
    if (target.size() != image.size()) {
        p.drawImage(target, image);
        return;
    }
    // Unscaled: each rectangle to repaint is a plain copy of the picture's
    // pixels under it.
    for (const QRect& r : e->region()) {
        const QRect part = r & target;
        if (!part.isEmpty())
            p.drawImage(part.topLeft(), image, part.translated(-target.topLeft()));
    }
}

void TImage::mousePressEvent(QMouseEvent* e)
{
    TMouseButton button;
    if (!buttonOf(e->button(), &button))
        return;
    if (button == mbLeft)
        clicked_ = true;
    pressDelivered_ = true;
    const QPoint at = e->position().toPoint();
    Deliver([&] {
        if (OnMouseDown)
            OnMouseDown(this, button, shiftOf(e), at.x(), at.y());
    });
}

void TImage::mouseDoubleClickEvent(QMouseEvent* e)
{
    TMouseButton button;
    if (!buttonOf(e->button(), &button))
        return;
    // The release that follows a double click never clicks.
    clicked_ = false;
    if (pressDelivered_)
        return;  // the second press already ran OnMouseDown
    const QPoint at = e->position().toPoint();
    Deliver([&] {
        if (OnMouseDown)
            OnMouseDown(this, button, shiftOf(e) | ssDouble, at.x(), at.y());
    });
}

void TImage::mouseReleaseEvent(QMouseEvent* e)
{
    TMouseButton button;
    if (!buttonOf(e->button(), &button))
        return;
    pressDelivered_ = false;
    const QPoint at = e->position().toPoint();
    const TShiftState shift = shiftOf(e);
    if (button == mbLeft) {
        const bool click = clicked_ && rect().contains(at);
        clicked_ = false;
        // A click handler that raises leaves the pressed face on.
        Deliver([&] {
            if (click && OnClick)
                OnClick(this);
            mouseUp(button, shift, at);
        });
        return;
    }
    // Right and middle do not hold the mouse: the release belongs to the
    // picture control under the pointer, which may be another one or none.
    QWidget* top = window();
    QWidget* under = top->childAt(mapTo(top, at));
    if (auto* image = qobject_cast<TImage*>(under))
        Deliver([&] { image->mouseUp(button, shift, image->mapFrom(top, mapTo(top, at))); });
}

void TImage::mouseUp(TMouseButton button, TShiftState shift, QPoint at)
{
    if (OnMouseUp)
        OnMouseUp(this, button, shift, at.x(), at.y());
}

void TImage::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    Deliver([&] {
        if (OnMouseMove)
            OnMouseMove(this, shiftOf(e), at.x(), at.y());
    });
}
