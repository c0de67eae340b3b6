// dravius-bench-bare-window idle|spectrum: the least a Qt Widgets window of
// our window's shape costs on this display, with no audio at all, so that
// the player row can show what our window cannot go under.
//
// The window has our window's size and the pieces the tick touches: a
// 169 x 97 box drawn from an off-screen image, a label and a horizontal
// scroll bar. A 40 ms timer ticks as ours does.
//   idle      the tick does nothing (our window with nothing playing must
//             still tick);
//   spectrum  each tick moves the bars of one band of eight columns in the
//             off-screen image and repaints only the rectangle whose pixels
//             changed, as a live spectrum does, and the label shows a new
//             clock text once a second.
//
// Thread: the main thread only.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kWidth = 437, kHeight = 362;  // our window's client size
constexpr int kBoxWidth = 169, kBoxHeight = 97;
constexpr int kBand = 8;                    // columns a changed rectangle spans
constexpr int kTickMs = 40;
constexpr int kTicksPerSecond = 1000 / kTickMs;

// A box shown from an off-screen image; a repaint copies only the
// rectangles asked for.
class Box : public QWidget {
public:
    explicit Box(QWidget* parent) : QWidget(parent), image_(kBoxWidth, kBoxHeight, QImage::Format_RGB32)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        image_.fill(kGrey);
        std::fill(std::begin(heights_), std::end(heights_), 0);
    }

    // The bars of band `band` take the heights of tick `tick`; the changed
    // pixels are repainted.
    void moveBand(int band, int tick)
    {
        const int x0 = band * kBand;
        int top = kBoxHeight, bottom = -1;
        QPainter p(&image_);
        for (int x = x0; x < std::min(x0 + kBand, kBoxWidth); ++x) {
            // Heights swing within about 20 pixels, as a bar does between frames.
            const int h = 30 + int(10 * (1 + std::sin(0.7 * tick + 0.9 * x)));
            const int old = heights_[x];
            if (h == old)
                continue;
            top = std::min(top, kBoxHeight - std::max(h, old));
            bottom = std::max(bottom, kBoxHeight - std::min(h, old) - 1);
            p.fillRect(x, 0, 1, kBoxHeight - h, kGrey);
            p.fillRect(x, kBoxHeight - h, 1, h, kGreen);
            heights_[x] = h;
        }
        p.end();
        if (bottom >= top)
            update(QRect(x0, top, kBand, bottom - top + 1));
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        for (const QRect& r : e->region())
            p.drawImage(r.topLeft(), image_, r);
    }

private:
    static constexpr QRgb kGrey = 0xff808080, kGreen = 0xff00c000;
    QImage image_;
    int heights_[kBoxWidth];
};

int usage(const char* self)
{
    std::fprintf(stderr, "usage: %s idle|spectrum\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return usage(argv[0]);
    const bool spectrum = std::strcmp(argv[1], "spectrum") == 0;
    if (!spectrum && std::strcmp(argv[1], "idle") != 0)
        return usage(argv[0]);
    // As our player does: window images through the X connection, not
    // shared memory segments.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("bare Qt window"));
    window.resize(kWidth, kHeight);
    Box box(&window);
    box.setGeometry(16, 152, kBoxWidth, kBoxHeight);
    QLabel label(QStringLiteral("0:00"), &window);
    label.setGeometry(16, 120, 64, 13);
    QScrollBar bar(Qt::Horizontal, &window);
    bar.setGeometry(8, 265, 401, 17);
    bar.setRange(0, 1000);

    QTimer timer;
    timer.setInterval(kTickMs);
    int tick = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!spectrum)
            return;
        ++tick;
        box.moveBand(tick % ((kBoxWidth + kBand - 1) / kBand), tick);
        if (tick % kTicksPerSecond == 0) {
            const int s = tick / kTicksPerSecond;
            label.setText(QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0')));
        }
    });
    timer.start();
    window.show();
    return app.exec();
}
