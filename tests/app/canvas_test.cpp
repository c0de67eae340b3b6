// TCanvas: the Windows canvas's pixel rules on a small bitmap.
#include "tcanvas.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>

namespace {

constexpr QRgb kWhite = 0xffffffff;

// The bitmap as text, one character a pixel: '.' white, 'P' pen, 'B' brush.
std::string picture(const QImage& image)
{
    std::string s;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            s += c == kWhite ? '.' : c == RgbOf(0x0000FF) ? 'P' : c == RgbOf(0xFF0000) ? 'B' : '?';
        }
        s += '\n';
    }
    return s;
}

struct Drawn {
    QImage image{6, 4, QImage::Format_RGB32};
    TCanvas canvas{image};
    Drawn()
    {
        image.fill(kWhite);
        canvas.SetPenColor(0x0000FF);    // red as 0x00BBGGRR
        canvas.SetBrushColor(0xFF0000);  // blue
    }
};

TEST(Canvas, WindowsColourValuesAreBlueGreenRed)
{
    EXPECT_EQ(RgbOf(0x0000FF), 0xffff0000u);
    EXPECT_EQ(RgbOf(0xFF0000), 0xff0000ffu);
    EXPECT_EQ(RgbOf(0x4B4B4B), 0xff4b4b4bu);
}

TEST(Canvas, RectangleLeavesOutItsRightAndBottomEdges)
{
    struct Case {
        int x1, y1, x2, y2;
        const char* want;
    };
    const Case cases[] = {
        {1, 0, 5, 4, ".PPPP.\n.PBBP.\n.PBBP.\n.PPPP.\n"},
        {5, 4, 1, 0, ".PPPP.\n.PBBP.\n.PBBP.\n.PPPP.\n"},  // corners in either order
        {0, 1, 3, 2, "......\nPPP...\n......\n......\n"},   // one row: outline only
        {2, 2, 2, 4, "......\n......\n......\n......\n"},   // no width: nothing
        {-2, 2, 3, 9, "......\n......\nPPP...\nBBP...\n"},  // clipped at the edges
        {0, 4, 6, 8, "......\n......\n......\n......\n"},   // wholly below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
        Drawn d;
        d.canvas.Rectangle(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(picture(d.image), c.want);
    }
}

TEST(Canvas, LineToStopsShortOfItsEndPoint)
{
    struct Case {
        int x0, y0, x1, y1;
        const char* want;
    };
    const Case cases[] = {
        {1, 1, 4, 1, "......\n.PPP..\n......\n......\n"},
        {4, 1, 1, 1, "......\n..PPP.\n......\n......\n"},  // leftwards
        {5, 0, 5, 3, ".....P\n.....P\n.....P\n......\n"},  // downwards
        {0, 0, 3, 3, "P.....\n.P....\n..P...\n......\n"},  // diagonal
        {4, 3, 9, 3, "......\n......\n......\n....PP\n"},  // clipped
        {2, 5, 5, 5, "......\n......\n......\n......\n"},  // below the bitmap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1);
        Drawn d;
        d.canvas.MoveTo(c.x0, c.y0);
        d.canvas.LineTo(c.x1, c.y1);
        EXPECT_EQ(picture(d.image), c.want);
    }
}

}  // namespace
