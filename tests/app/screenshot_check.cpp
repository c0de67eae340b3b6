// Checks a screenshot of the main window region by region against the
// layout: the button faces with their colours, the emblem, the labels (the
// caption line and the tick's CPU read-out written, the other read-outs
// blank, the spectrum's grey canvas), the memo with its log line,
// the sliders, the scroll bar, the buttons and the check boxes in place.
//
//   dravius-screenshot-check SHOT.png
//
// Coordinates are the window's client coordinates (the shot is the client
// area). Prints every failed check and exits 1 if there was one.
#include <QColor>
#include <QImage>
#include <QRect>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

struct Stats {
    int n = 0;
    double mean = 0, stddev = 0, minLuma = 255, maxLuma = 0;
    int count(const QImage& img, QRect r, const std::function<bool(QColor)>& pred) const
    {
        int k = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                k += pred(QColor(img.pixel(x, y)));
        return k;
    }
};

Stats statsOf(const QImage& img, QRect r)
{
    Stats s;
    double sum = 0, sq = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const double l = qGray(img.pixel(x, y));
            sum += l;
            sq += l * l;
            s.minLuma = std::min(s.minLuma, l);
            s.maxLuma = std::max(s.maxLuma, l);
            ++s.n;
        }
    s.mean = sum / s.n;
    s.stddev = std::sqrt(std::max(0.0, sq / s.n - s.mean * s.mean));
    return s;
}

int failures = 0;

void check(bool ok, const char* what, QRect r, const Stats& s)
{
    if (ok)
        return;
    ++failures;
    std::printf("FAIL %s at %d,%d %dx%d: mean %.1f stddev %.1f luma %.0f..%.0f\n", what, r.x(), r.y(), r.width(),
                r.height(), s.mean, s.stddev, s.minLuma, s.maxLuma);
}

bool isGrey(QColor c)
{
    return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SHOT.png\n", argv[0]);
        return 2;
    }
    const QImage img = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    if (img.width() < 410 || img.height() < 315) {
        std::printf("FAIL the shot is %dx%d, smaller than the layout\n", img.width(), img.height());
        return 1;
    }
    const QRgb bg = img.pixel(5, 150);  // a spot no control covers
    auto sameAsBg = [&](QColor c) { return c.rgb() == bg; };

    // Empty spots of the window show its colour, which is a light grey.
    for (QPoint p : {QPoint(5, 150), QPoint(2, 60), QPoint(200, 100), QPoint(415, 330)}) {
        const QRect r(p, QSize(1, 1));
        check(img.pixel(p) == bg && isGrey(QColor(bg)) && qGray(bg) > 180, "window background", r, statsOf(img, r));
    }

    // The transport faces: grey buttons with a dark symbol, no key colour.
    for (int x : {16, 56, 96, 136}) {
        const QRect face(x + 3, 17 + 3, 22, 19);
        const Stats s = statsOf(img, face);
        check(s.count(img, face, isGrey) == s.n && s.mean > 90 && s.minLuma < 60 && s.maxLuma > 150,
              "grey face with a dark symbol", face, s);
        const QRect whole(x, 17, 28, 25);
        const Stats w = statsOf(img, whole);
        check(w.count(img, whole, [](QColor c) { return c.red() > 200 && c.green() < 60; }) == 0, "no key colour",
              whole, w);
        const QRect below(x, 17 + 27, 38, 12);  // under the 25-pixel face
        const Stats b = statsOf(img, below);
        check(b.count(img, below, sameAsBg) == b.n, "window under the face", below, b);
    }
    // The radio face, shrunk to 24 x 24 and centred: window to its left.
    {
        const QRect face(176 + 10, 17 + 2, 20, 20);
        const Stats s = statsOf(img, face);
        check(s.count(img, face, isGrey) == s.n && s.minLuma < 80, "radio face", face, s);
        const QRect left(177, 17, 7, 24);
        const Stats l = statsOf(img, left);
        check(l.count(img, left, sameAsBg) == l.n, "window left of the radio face", left, l);
    }
    // The emblem: orange.
    {
        const QRect r(192, 64, 25, 21);
        const Stats s = statsOf(img, r);
        const int orange = s.count(img, r, [](QColor c) {
            return c.red() > 170 && c.green() > 50 && c.green() < 200 && c.blue() < 110;
        });
        check(orange > s.n / 4, "orange emblem", r, s);
    }
    // Label1 and the tick's CPU read-out (Label2) are written; with nothing
    // opened the other read-outs are blank.
    for (const QRect& r : {QRect(16, 0, 190, 13), QRect(24, 65, 32, 13)}) {
        const Stats s = statsOf(img, r);
        check(s.minLuma < 90 && s.count(img, r, sameAsBg) < s.n, "written caption", r, s);
    }
    // The spectrum's canvas: plain grey 75, 75, 75 while nothing plays.
    {
        const QRect r(16, 152, 169, 97);
        const Stats s = statsOf(img, r);
        check(s.count(img, r, [](QColor c) { return c == QColor(75, 75, 75); }) == s.n, "grey spectrum", r, s);
    }
    for (QPoint p : {QPoint(24, 81), QPoint(24, 97), QPoint(120, 65), QPoint(120, 81)}) {
        const QRect r(p, QSize(32, 13));
        const Stats s = statsOf(img, r);
        check(s.count(img, r, sameAsBg) == s.n, "blank read-out", r, s);
    }
    // The memo: a white box with one line of dark text at its top.
    {
        const QRect inner(228, 4, 177, 121);
        const Stats s = statsOf(img, inner);
        check(s.mean > 220, "memo background", inner, s);
        const QRect firstLine(228, 2, 177, 16);
        const Stats t = statsOf(img, firstLine);
        check(t.minLuma < 90, "log line", firstLine, t);
        const QRect rest(228, 40, 177, 80);
        const Stats e = statsOf(img, rest);
        check(e.minLuma > 200, "memo empty below the line", rest, e);
    }
    // Sliders, scroll bar, buttons, check boxes: each draws something.
    struct Drawn {
        const char* what;
        QRect r;
        double minStddev;
    };
    const Drawn drawn[] = {
        {"volume slider", {16, 113, 193, 32}, 8},    {"EQ slider 1", {216, 136, 19, 121}, 8},
        {"EQ slider 10", {392, 136, 19, 121}, 8},    {"balance slider", {192, 144, 25, 49}, 8},
        {"reverb slider", {304, 289, 105, 25}, 8},   {"position bar", {8, 265, 401, 17}, 6},
        {"button A", {192, 227, 25, 23}, 6},          {"button B", {192, 201, 25, 24}, 6},
        {"check box 1", {16, 289, 97, 17}, 8},       {"check box 2", {120, 289, 97, 17}, 8},
        {"check box 3", {208, 289, 97, 17}, 8},
    };
    for (const Drawn& d : drawn) {
        const Stats s = statsOf(img, d.r);
        check(s.stddev >= d.minStddev, d.what, d.r, s);
    }
    // Each vertical EQ slider is filled (in the highlight colour) from its
    // minimum at the top down to its thumb, in the middle at 15 of 30.
    auto isHighlight = [](QColor c) { return c.blue() > c.red() + 60; };
    for (int x : {216, 235, 255, 274, 294, 313, 333, 352, 372, 392}) {
        const QRect column(x + 7, 136, 5, 121);  // the groove, clear of the ticks
        int lowest = -1, highest = -1;
        for (int y = column.top(); y <= column.bottom(); ++y)
            for (int cx = column.left(); cx <= column.right(); ++cx)
                if (isHighlight(QColor(img.pixel(cx, y)))) {
                    if (highest < 0)
                        highest = y;
                    lowest = y;
                }
        const Stats s = statsOf(img, column);
        check(highest >= 136 && highest < 136 + 20 && std::abs(lowest - (136 + 60)) <= 14,
              "EQ slider filled from the top to its middle", column, s);
    }
    // The check boxes' indicators: a light square at their left.
    for (int x : {16, 120, 208}) {
        const QRect box(x + 2, 289 + 3, 9, 9);
        const Stats s = statsOf(img, box);
        check(s.maxLuma > 235, "check box indicator", box, s);
    }
    if (failures == 0)
        std::printf("screenshot matches the layout\n");
    return failures ? 1 : 0;
}
