// The main window's faces drawn at their places with the key colour
// see-through, checked on rendered pixels.
#include "form_fixture.h"
#include "timage.h"

#include <QSet>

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
