// Picture controls: the placement rule, transparency, loading faces from the
// resources, and the faces themselves.
#include "exception.h"
#include "timage.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

struct Placement {
    QSize picture, control;
    bool center;
    QRect expected;
};

TEST(PlacePicture, FitsKeepsOrShrinksProportionallyAndCentres)
{
    const Placement cases[] = {
        {{28, 25}, {41, 41}, false, {0, 0, 28, 25}},   // the transport faces: own size, top left
        {{32, 32}, {41, 24}, true, {8, 0, 24, 24}},    // the radio face: shrunk and centred
        {{61, 53}, {25, 25}, false, {0, 0, 25, 21}},   // the emblem: 25 x trunc(21.7)
        {{28, 25}, {41, 41}, true, {6, 8, 28, 25}},    // fits, centred by half the room, truncated
        {{100, 50}, {100, 30}, false, {0, 0, 60, 30}}, // wide, still too tall: fit the height
        {{50, 100}, {30, 100}, false, {0, 0, 30, 60}}, // tall, still too wide: fit the width
        {{40, 40}, {40, 40}, false, {0, 0, 40, 40}},   // exactly fits
        {{41, 10}, {40, 40}, true, {0, 15, 40, 9}},    // one pixel too wide: trunc(40 / 4.1)
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height() << " in "
                                        << c.control.width() << "x" << c.control.height());
        EXPECT_EQ(PlacePicture(c.picture, c.control, true, c.center), c.expected);
    }
    // Without the proportional setting a larger picture keeps its size.
    EXPECT_EQ(PlacePicture({61, 53}, {25, 25}, false, false), QRect(0, 0, 61, 53));
}

TEST(PictureControl, TransparencyShowsWhatLiesBeneath)
{
    QWidget parent;
    parent.resize(20, 10);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(10, 200, 30));
    parent.setPalette(pal);
    TImage image(&parent);
    image.setGeometry(0, 0, 20, 10);
    image.setTransparent(true);
    // Left half the key (taken from the bottom-left pixel), right half blue.
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(qRgb(250, 250, 250));
    {
        QPainter p(&picture);
        p.fillRect(10, 0, 10, 10, QColor(0, 0, 255));
    }
    image.SetPicture(picture);
    const QImage shot = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(3, 5), qRgb(10, 200, 30));
    EXPECT_EQ(shot.pixel(15, 5), qRgb(0, 0, 255));
}

TEST(PictureControl, MissingResourceRaisesAndKeepsThePicture)
{
    TImage image;
    image.LoadFromResourceName(QStringLiteral("ST1"));
    const QImage before = image.Picture();
    try {
        image.LoadFromResourceName(QStringLiteral("NO_SUCH_FACE"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Resource NO_SUCH_FACE not found"));
    }
    EXPECT_EQ(image.Picture(), before);
}

TEST(PictureControl, EveryLoadDecodesTheResourceAnew)
{
    TImage image;
    image.LoadFromResourceName(QStringLiteral("PA3"));
    const qint64 first = image.Picture().cacheKey();
    image.LoadFromResourceName(QStringLiteral("PA3"));
    EXPECT_NE(image.Picture().cacheKey(), first);
    EXPECT_EQ(image.Picture(), QImage(QStringLiteral(":/skins/PA3")));
}

TEST(PictureControl, EveryFaceIsAn8BitPalettisedBitmapOfItsSize)
{
    struct Skin {
        const char* name;
        int w, h;
        QRgb key;
    };
    const Skin skins[] = {{"OPEN1", 28, 25, qRgb(255, 0, 0)}, {"OPEN3", 28, 25, qRgb(255, 0, 0)},
                          {"PLAY1", 28, 25, qRgb(255, 0, 255)}, {"PLAY3", 28, 25, qRgb(255, 0, 0)},
                          {"PA1", 28, 25, qRgb(255, 0, 0)},   {"PA3", 28, 25, qRgb(255, 0, 0)},
                          {"ST1", 28, 25, qRgb(255, 0, 0)},   {"ST3", 28, 25, qRgb(255, 0, 0)},
                          {"SAVE1", 32, 32, qRgb(255, 0, 0)}, {"SAVE2", 32, 32, qRgb(255, 0, 0)},
                          {"HL2", 61, 53, qRgb(0, 0, 0)}};
    for (const Skin& s : skins) {
        SCOPED_TRACE(s.name);
        const QImage face(QStringLiteral(":/skins/") + QString::fromLatin1(s.name));
        ASSERT_FALSE(face.isNull());
        EXPECT_EQ(face.size(), QSize(s.w, s.h));
        EXPECT_EQ(face.format(), QImage::Format_Indexed8);
        EXPECT_EQ(face.colorCount(), 256);
        EXPECT_EQ(face.pixel(0, s.h - 1) & 0xffffff, s.key & 0xffffff);
    }
    // A pressed face is darker than its normal one.
    auto brightness = [](const char* name) {
        const QImage img(QStringLiteral(":/skins/") + QString::fromLatin1(name));
        double sum = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                sum += qGray(img.pixel(x, y));
        return sum;
    };
    for (auto [normal, pressed] : {std::pair{"OPEN1", "OPEN3"}, {"PA1", "PA3"}, {"ST1", "ST3"}, {"SAVE1", "SAVE2"}})
        EXPECT_LT(brightness(pressed), brightness(normal)) << pressed;
}
