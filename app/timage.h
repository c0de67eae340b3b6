// TImage: a picture control. Shows a bitmap, optionally transparent (the
// colour of the bitmap's bottom-left pixel is not drawn), placed by the
// proportional/centred rule, and raises mouse events in the order the skinned
// buttons rely on:
//  - any button press runs OnMouseDown; a left press holds the mouse;
//  - a left release runs OnClick first when the press began here and the
//    pointer is still inside, then OnMouseUp; outside, only OnMouseUp;
//  - right and middle never click and do not hold the mouse: their release
//    runs OnMouseUp of the picture control under the pointer, if any;
//  - the second press of a double click runs OnMouseDown but its release
//    does not click, so a double click clicks once.
// Interface thread only.
#pragma once

#include "vcl_types.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

// Where a picture of size pic lands inside a control of size ctl. Pictures
// that fit keep their size; with proportional, larger ones shrink to the
// largest size of the same aspect ratio that fits (truncating); centring
// moves by half the free room, truncated.
QRect PlacePicture(QSize pic, QSize ctl, bool proportional, bool center);

// The picture in the resource `path`, read as `format` ("BMP", "ICO"): the
// resources' names have no suffix, and by content alone the reader would
// load every image plug-in to ask each. Null when it cannot be read.
QImage ReadResourcePicture(const QString& path, const char* format);

class TImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool proportional READ Proportional WRITE setProportional)
    Q_PROPERTY(bool center READ Center WRITE setCenter)
    Q_PROPERTY(bool transparent READ Transparent WRITE setTransparent)

public:
    explicit TImage(QWidget* parent = nullptr);

    bool Proportional() const { return proportional_; }
    void setProportional(bool on);
    bool Center() const { return center_; }
    void setCenter(bool on);
    bool Transparent() const { return transparent_; }
    void setTransparent(bool on);

    // Replaces the picture with the bitmap resource `name`, decoded anew on
    // every call. Throws Exception when there is no such resource; the old
    // picture then stays.
    void LoadFromResourceName(const QString& name);

    // Shows `image` (converted as a loaded bitmap would be).
    void SetPicture(QImage image);

    // The picture as loaded (null when there is none).
    const QImage& Picture() const { return picture_; }

    // The drawing surface: the picture, made first as a bitmap of the
    // control's size when there is none. Call ShowCanvas() after drawing.
    QImage& Canvas();

    // When ShowCanvas repaints: at the message loop's next turn, with
    // whatever else is to be repainted by then; before it returns, with
    // whatever else is waiting to be repainted now; or Held, at the next
    // ShowHeld() (or the next ShowCanvas that repaints), so that a caller
    // that changes more of the window after drawing shows it all in one paint.
    enum class Repaint { Later, Now, Held };

    // Shows what was drawn on Canvas(). Only the pixels that differ from
    // those already shown are repainted (by bands of a few columns, from the
    // first changed row to the last), so a tick that draws the same frame
    // again costs no repaint and no trip to the display server. Allocates
    // only when the picture's size or format changed.
    void ShowCanvas(Repaint when = Repaint::Later);

    // Repaints now what a ShowCanvas(Repaint::Held) left to repaint, with
    // whatever else in the window waits to be repainted; nothing when none.
    void ShowHeld();

    // Counts what may have changed the picture (each Canvas() and each new
    // picture): while it stays the same, so do the picture's pixels.
    uint64_t PictureGeneration() const { return generation_; }

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void mouseUp(TMouseButton button, TShiftState shift, QPoint at);
    // Marks the control opaque while its picture covers it without a
    // see-through pixel.
    void markOpaque();

    QImage picture_;  // as loaded
    QImage shown_;    // picture_ with its key colour made see-through
    QImage lastShown_;  // own copy of the canvas as ShowCanvas last showed it
    bool lastShownValid_ = false;  // cleared when the picture changes any other way
    QRegion held_;  // shown on the canvas' copy but not yet repainted (Repaint::Held)
    uint64_t generation_ = 0;
    bool proportional_ = false;
    bool center_ = false;
    bool transparent_ = false;
    bool clicked_ = false;       // a left press began here; its release may click
    bool pressDelivered_ = false; // a press came before a double-click event
};
