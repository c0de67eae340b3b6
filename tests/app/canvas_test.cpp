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

// A 6 x 4 white bitmap after `draw`, with a red pen and a blue brush.
std::string drawn(void (*draw)(TCanvas&))
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(kWhite);
    TCanvas canvas(image);
    canvas.SetPenColor(0x0000FF);    // red as 0x00BBGGRR
    canvas.SetBrushColor(0xFF0000);  // blue
    draw(canvas);
    return picture(image);
}

TEST(Canvas, WindowsColourValuesAreBlueGreenRed)
{
    EXPECT_EQ(RgbOf(0x0000FF), 0xffff0000u);
    EXPECT_EQ(RgbOf(0xFF0000), 0xff0000ffu);
    EXPECT_EQ(RgbOf(0x4B4B4B), 0xff4b4b4bu);
}

// Rectangles leave out their right and bottom edges; lines stop short of
// their end points; everything is clipped to the bitmap.
TEST(Canvas, DrawsWithTheWindowsPixelRules)
{
    struct Case {
        const char* name;
        void (*draw)(TCanvas&);
        const char* want;
    };
    const Case cases[] = {
        {"rectangle", [](TCanvas& c) { c.Rectangle(1, 0, 5, 4); }, ".PPPP.\n.PBBP.\n.PBBP.\n.PPPP.\n"},
        {"corners swapped", [](TCanvas& c) { c.Rectangle(5, 4, 1, 0); }, ".PPPP.\n.PBBP.\n.PBBP.\n.PPPP.\n"},
        {"one row: outline only", [](TCanvas& c) { c.Rectangle(0, 1, 3, 2); }, "......\nPPP...\n......\n......\n"},
        {"no width", [](TCanvas& c) { c.Rectangle(2, 2, 2, 4); }, "......\n......\n......\n......\n"},
        {"clipped rectangle", [](TCanvas& c) { c.Rectangle(-2, 2, 3, 9); }, "......\n......\nPPP...\nBBP...\n"},
        {"rectangle below", [](TCanvas& c) { c.Rectangle(0, 4, 6, 8); }, "......\n......\n......\n......\n"},
        {"line rightwards", [](TCanvas& c) { c.MoveTo(1, 1); c.LineTo(4, 1); }, "......\n.PPP..\n......\n......\n"},
        {"line leftwards", [](TCanvas& c) { c.MoveTo(4, 1); c.LineTo(1, 1); }, "......\n..PPP.\n......\n......\n"},
        {"line downwards", [](TCanvas& c) { c.MoveTo(5, 0); c.LineTo(5, 3); }, ".....P\n.....P\n.....P\n......\n"},
        {"diagonal line", [](TCanvas& c) { c.MoveTo(0, 0); c.LineTo(3, 3); }, "P.....\n.P....\n..P...\n......\n"},
        {"lines go on from the pen", [](TCanvas& c) { c.MoveTo(0, 3); c.LineTo(2, 3); c.LineTo(5, 3); },
         "......\n......\n......\nPPPPP.\n"},
        {"clipped line", [](TCanvas& c) { c.MoveTo(4, 3); c.LineTo(9, 3); }, "......\n......\n......\n....PP\n"},
        {"line below", [](TCanvas& c) { c.MoveTo(2, 5); c.LineTo(5, 5); }, "......\n......\n......\n......\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drawn(c.draw), c.want) << c.name;
}

}  // namespace
