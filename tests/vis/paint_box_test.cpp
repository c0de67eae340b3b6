// The analyser in the window: the tick draws it into PaintBox1's own
// 169 x 97 image, grey from the first tick on, also with nothing to play.
#include "alloc_count.h"
#include "form_fixture.h"
#include "vis/analyser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTest>

#include <algorithm>
#include <map>
#include <vector>

namespace {

class PaintBox : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        CreateForm();
        // The levels are the program's own state and outlive a test: a test
        // that waits for bars to rise must not find them raised by another.
        std::fill(std::begin(peakLevels), std::end(peakLevels), 0);
        std::fill(std::begin(barLevels), std::end(barLevels), 0);
    }

    // Shows the window, ticks once and waits until the grey box is painted.
    void ShowFirstFrame();
};

TEST_F(PaintBox, TheFirstTickPaintsItGrey)
{
    TImage* box = Form1->PaintBox1;
    EXPECT_TRUE(box->Picture().isNull());  // made on first use
    Form1->Timer1Timer(Form1->Timer1);
    const QImage& picture = box->Picture();
    ASSERT_EQ(picture.size(), QSize(169, 97));
    for (int y = 0; y < 97; ++y)
        for (int x = 0; x < 169; ++x)
            ASSERT_EQ(picture.pixel(x, y), 0xff4b4b4bu) << x << ", " << y;
}

// Every paint event any control of the window receives, by control.
class PaintCounter : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    std::map<QString, int> painted;

    // Until `control` has been painted since the counter was made; false
    // when it is not within a generous deadline.
    bool waitFor(const QWidget* control)
    {
        QElapsedTimer clock;
        clock.start();
        while (painted[control->objectName()] == 0 && clock.elapsed() < 30000)
            QTest::qWait(5);
        return painted[control->objectName()] > 0;
    }

protected:
    bool eventFilter(QObject* target, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++painted[target->objectName().isEmpty() ? target->metaObject()->className() : target->objectName()];
        return false;
    }
};

void PaintBox::ShowFirstFrame()
{
    ShowForm();
    PaintCounter first;
    Form1->Timer1Timer(Form1->Timer1);
    ASSERT_TRUE(first.waitFor(Form1->PaintBox1));
    QCoreApplication::processEvents();
}

// With nothing playing the tick gives the same picture, texts and bar each
// time: after the first, the window has nothing to repaint.
TEST_F(PaintBox, TicksThatChangeNothingRepaintNothing)
{
    ShowFirstFrame();
    TImage* box = Form1->PaintBox1;
    PaintCounter later;
    for (int i = 0; i < 5; ++i) {
        Form1->Timer1Timer(Form1->Timer1);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(later.painted.empty()) << later.painted.begin()->first.toStdString() << " repainted "
                                        << later.painted.begin()->second << " times";

    // Once another picture has been shown, the grey one is shown again.
    QImage red(box->size(), QImage::Format_RGB32);
    red.fill(Qt::red);
    box->SetPicture(red);
    later.waitFor(box);
    PaintCounter regrey;
    Form1->Timer1Timer(Form1->Timer1);
    EXPECT_TRUE(regrey.waitFor(box));
    EXPECT_EQ(box->Picture().pixel(0, 0), 0xff4b4b4bu);

    // Drawing on the box's canvas is such a change too.
    {
        TCanvas canvas(box->Canvas());
        canvas.SetPenColor(0x0000FF);
        canvas.SetBrushColor(0x0000FF);
        canvas.Rectangle(0, 0, 10, 10);
    }
    Form1->Timer1Timer(Form1->Timer1);
    EXPECT_EQ(box->Picture().pixel(0, 0), 0xff4b4b4bu);
}

// A new spectrum frame repaints the box alone: its picture hides what lies
// beneath it, so the window under it is not painted first, 25 times a second.
TEST_F(PaintBox, ANewFrameRepaintsTheBoxAlone)
{
    ShowFirstFrame();
    TImage* box = Form1->PaintBox1;
    for (const TColor colour : {TColor(0x0000FF), TColor(0x00FF00)}) {
        PaintCounter frame;
        {
            TCanvas canvas(box->Canvas());
            canvas.SetPenColor(colour);
            canvas.SetBrushColor(colour);
            canvas.Rectangle(0, 0, 10, 10);
        }
        box->ShowCanvas();
        ASSERT_TRUE(frame.waitFor(box));
        QCoreApplication::processEvents();
        EXPECT_EQ(frame.painted[box->objectName()], 1);
        frame.painted.erase(box->objectName());
        for (const auto& [control, times] : frame.painted)
            ADD_FAILURE() << control.toStdString() << " repainted " << times << " times";
    }
}

// A tick shows its frame before it returns, and the read-outs it changed
// with it in the same paint: nothing is left for the message loop to
// repaint afterwards.
TEST_F(PaintBox, ATickShowsItsFrameAndReadOutsBeforeItReturns)
{
    ShowFirstFrame();
    TImage* box = Form1->PaintBox1;
    {
        // Another picture in the box, so that the tick's grey changes pixels.
        TCanvas canvas(box->Canvas());
        canvas.SetPenColor(0x0000FF);
        canvas.SetBrushColor(0x0000FF);
        canvas.Rectangle(0, 0, 10, 10);
    }
    PaintCounter red;
    box->ShowCanvas();
    ASSERT_TRUE(red.waitFor(box));
    Form1->Label2->SetCaption(QStringLiteral("x"));  // the tick writes its own text over it
    PaintCounter during;
    Form1->Timer1Timer(Form1->Timer1);
    EXPECT_EQ(during.painted[box->objectName()], 1);
    EXPECT_EQ(during.painted[Form1->Label2->objectName()], 1);
    EXPECT_EQ(box->Picture().pixel(0, 0), 0xff4b4b4bu);
    PaintCounter after;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(after.painted.empty()) << after.painted.begin()->first.toStdString() << " repainted afterwards";
}

// The region of each paint event `control` receives.
class PaintRegions : public QObject {
public:
    explicit PaintRegions(QWidget* control) : control_(control) { control->installEventFilter(this); }
    ~PaintRegions() override { control_->removeEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(e)->region());
        return false;
    }

private:
    QWidget* control_;
};

int areaOf(const QRegion& region)
{
    int pixels = 0;
    for (const QRect& r : region)
        pixels += r.width() * r.height();
    return pixels;
}

// A frame repaints the pixels it changed (a spectrum frame moves the tops of
// bars and peaks): every one of them, and not much more than them. A pixel
// left out would stay stale on the screen.
TEST_F(PaintBox, ANewFrameRepaintsThePixelsItChanged)
{
    ShowFirstFrame();
    TImage* box = Form1->PaintBox1;
    struct Case {
        const char* what;
        std::vector<QRect> drawn;
    };
    const Case cases[] = {
        {"the top left pixel", {QRect(0, 0, 1, 1)}},
        {"the bottom right pixel, alone in its column band", {QRect(168, 96, 1, 1)}},
        {"a bar's top", {QRect(40, 50, 3, 6)}},
        {"opposite corners", {QRect(0, 0, 1, 1), QRect(168, 96, 1, 1)}},
        {"bars across the box", {QRect(0, 60, 3, 37), QRect(80, 90, 3, 7), QRect(164, 20, 3, 77)}},
    };
    TColor colour = 0x0000F0;
    for (const Case& c : cases) {
        ++colour;  // a colour of its own: each pixel a case draws changes
        PaintRegions painted(box);
        {
            TCanvas canvas(box->Canvas());
            canvas.SetPenColor(colour);
            canvas.SetBrushColor(colour);
            for (const QRect& r : c.drawn)
                canvas.Rectangle(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
        }
        box->ShowCanvas();
        QElapsedTimer clock;
        clock.start();
        while (painted.regions.empty() && clock.elapsed() < 30000)
            QTest::qWait(5);
        ASSERT_FALSE(painted.regions.empty()) << c.what;
        QRegion all;
        for (const QRegion& r : painted.regions)
            all += r;
        for (const QRect& r : c.drawn)
            EXPECT_EQ(all.intersected(r), QRegion(r)) << c.what << ": some pixels were not repainted";
        EXPECT_LT(areaOf(all), box->width() * box->height() / 4) << c.what;
    }
}

// Drawing a playing channel into the window's image allocates nothing (the
// library's FFT read included). Showing it is Qt's repaint request, which
// is not counted here.
TEST_F(PaintBox, DrawingAPlayingChannelAllocatesNothing)
{
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    const HSTREAM tone = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, [](HSTREAM, void* buffer, DWORD length, void*) {
        float* s = static_cast<float*>(buffer);
        for (DWORD i = 0; i < length / 4; ++i)
            s[i] = (i / 2) % 50 < 25 ? 0.5f : -0.5f;
        return length;
    }, nullptr);
    ASSERT_TRUE(BASS_ChannelPlay(tone, FALSE));
    ASSERT_EQ(BASS_ChannelIsActive(tone), DWORD(BASS_ACTIVE_PLAYING));
    TImage* box = Form1->PaintBox1;
    // Until the tone is heard and its bars stand.
    QElapsedTimer clock;
    clock.start();
    while (*std::max_element(std::begin(barLevels), std::end(barLevels)) <= 0 && clock.elapsed() < 30000) {
        DrawSpectrum(tone);
        QTest::qWait(5);
    }
    for (int i = 0; i < 3; ++i) {
        const size_t before = dravius::test::AllocationsOnThisThread();
        TCanvas canvas(box->Canvas());
        DrawSpectrumOn(canvas, float(box->width()), float(box->height()), tone);
        EXPECT_EQ(dravius::test::AllocationsOnThisThread() - before, 0u) << "call " << i;
    }
    EXPECT_GT(*std::max_element(std::begin(barLevels), std::end(barLevels)), 0);
    BASS_Free();
}

}  // namespace
