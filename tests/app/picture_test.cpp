// Picture controls: the placement rule, and faces drawn at their places with
// the key colour see-through, checked on rendered pixels.
#include "form_fixture.h"
#include "exception.h"
#include "timage.h"

#include <QPainter>
#include <QSet>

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

class RenderedFaceTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        CreateForm();
        ShowForm();
        shot_ = Form1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        background_ = Form1->palette().color(QPalette::Window).rgb();
    }
    // The part of the window a control covers.
    QImage Region(QWidget* w) const { return shot_.copy(w->geometry()); }
    // Bounding box of the pixels that differ from the window's colour.
    QRect Drawn(const QImage& region) const
    {
        QRect box;
        for (int y = 0; y < region.height(); ++y)
            for (int x = 0; x < region.width(); ++x)
                if (region.pixel(x, y) != background_)
                    box |= QRect(x, y, 1, 1);
        return box;
    }
    static bool HasColour(const QImage& region, QRgb colour)
    {
        for (int y = 0; y < region.height(); ++y)
            for (int x = 0; x < region.width(); ++x)
                if ((region.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                    return true;
        return false;
    }

    QImage shot_;
    QRgb background_ = 0;
};

TEST_F(RenderedFaceTest, FacesLandWhereThePlacementRulePutsThem)
{
    // The 41-pixel controls stand 40 apart: the last column is the next one's.
    for (TImage* image : {Form1->i1, Form1->i2, Form1->i3, Form1->i4}) {
        SCOPED_TRACE(image->objectName().toStdString());
        EXPECT_EQ(Drawn(Region(image).copy(0, 0, 40, 41)), QRect(0, 0, 28, 25));
    }
    EXPECT_EQ(Drawn(Region(Form1->i5)), QRect(8, 0, 24, 24));
    // The badge touches the emblem's top and bottom; it is 25 x 21 at most.
    const QRect emblem = Drawn(Region(Form1->Image1));
    EXPECT_EQ(emblem.top(), 0);
    EXPECT_EQ(emblem.bottom(), 20);
    EXPECT_GE(emblem.left(), 0);
    EXPECT_LE(emblem.right(), 24);
    EXPECT_GT(emblem.width(), 18);
}

TEST_F(RenderedFaceTest, KeyColourIsNotDrawn)
{
    const std::pair<TImage*, QRgb> keyed[] = {{Form1->i1, qRgb(255, 0, 0)}, {Form1->i2, qRgb(255, 0, 255)},
                                              {Form1->i3, qRgb(255, 0, 0)}, {Form1->i4, qRgb(255, 0, 0)},
                                              {Form1->i5, qRgb(255, 0, 0)}, {Form1->Image1, qRgb(0, 0, 0)}};
    for (const auto& [image, key] : keyed) {
        SCOPED_TRACE(image->objectName().toStdString());
        const QImage face = image->Picture();
        ASSERT_EQ(face.pixel(0, face.height() - 1) & 0xffffff, key & 0xffffff);  // the key as drawn
        EXPECT_FALSE(HasColour(Region(image), key));
    }
    // The rounded corner of a face shows the window; its middle shows the face.
    const QImage open = Region(Form1->i1);
    EXPECT_EQ(open.pixel(0, 24), background_);
    EXPECT_EQ(open.pixel(0, 0), background_);
    EXPECT_NE(open.pixel(14, 12), background_);
}

TEST_F(RenderedFaceTest, ShrunkFacesArePickedPixelByPixel)
{
    // Shrinking takes whole pixels of the face (nearest), as the original
    // stretch does: every pixel drawn is the window or one of the face's own
    // colours, never a blend with the see-through key at an edge.
    for (TImage* image : {Form1->i5, Form1->Image1}) {
        SCOPED_TRACE(image->objectName().toStdString());
        const QImage face = image->Picture().convertToFormat(QImage::Format_RGB32);
        ASSERT_TRUE(face.width() > image->width() || face.height() > image->height());  // it is shrunk
        QSet<QRgb> colours;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                colours.insert(face.pixel(x, y));
        const QImage drawn = Region(image);
        int foreign = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixel(x, y) != background_ && !colours.contains(drawn.pixel(x, y)))
                    ++foreign;
        EXPECT_EQ(foreign, 0);
    }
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
