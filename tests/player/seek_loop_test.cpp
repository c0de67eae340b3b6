// Seeking with the position bar and the A-B loop, on the real window and
// library, heard on the sink: a frame-naming ramp tells exactly which frame
// followed which.
#include "player_window.h"

#include "player/player_state.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

namespace player_test {
namespace {

constexpr int kFrame = 8;  // bytes of a stereo float frame

int bytesAt(double seconds)
{
    return int(std::llround(seconds * Ramp::kRate)) * kFrame;
}

// Where the style draws the position bar's thumb now.
QRect thumbRect(TScrollBar& bar)
{
    QStyleOptionSlider opt;
    opt.initFrom(&bar);
    opt.orientation = Qt::Horizontal;
    opt.minimum = bar.Min();
    opt.maximum = bar.Max();
    opt.sliderPosition = opt.sliderValue = bar.Position();
    opt.pageStep = opt.singleStep = 1;
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, &bar);
}

class SeekAndLoop : public PlayerWindow {
protected:
    // Opens `file`, plays it and pauses at once, so that positions hold.
    void openPlayPause(const QString& file)
    {
        open(file);
        click(Form1->i2);
        pause();
    }
    // Play leaves the pause flag as it was, so after an earlier pause the
    // first press only "resumes" what plays and the second pauses.
    void pause()
    {
        click(Form1->i3);
        if (!player.paused)
            click(Form1->i3);
        ASSERT_EQ(BASS_ChannelIsActive(fileStream), DWORD(BASS_ACTIVE_PAUSED));
    }
    // The user moves the bar's thumb to `bytes` and lets go; the channel
    // follows on the closing notification.
    void seekTo(int bytes)
    {
        Form1->ScrollBar1->SetPosition(bytes - 1);
        QTest::keyClick(Form1->ScrollBar1, Qt::Key_Right);
        ASSERT_EQ(Form1->ScrollBar1->Position(), bytes);
    }
    // Where the channel is, in bytes.
    static QWORD position() { return BASS_ChannelGetPosition(fileStream, BASS_POS_BYTE); }
    // The bar as the tick shows it at `bytes`, then the A or B button.
    void press(QPushButton* button, int bytes)
    {
        Form1->ScrollBar1->SetPosition(bytes);
        const size_t shown = boxes.size();
        click(button);
        ASSERT_EQ(boxes.size(), shown + 1);
        EXPECT_EQ(boxes.back().kind, MessageBoxRequest::Plain);
        EXPECT_EQ(boxes.back().text, QStringLiteral("Дравник\n Пока кнопка не фунциклирует"));
    }
    // Plays on from `from` (bytes) until the frame at `afterJump` has been
    // heard, and returns the frame heard right after the last frame before
    // `end`, or -1 when that frame never played.
    int64_t frameAfter(const Ramp& r, int64_t endFrame, int64_t afterJump)
    {
        const size_t from = capture->frames();
        click(Form1->i3);  // resume
        EXPECT_EQ(player.paused, 0);
        int64_t next = -1;
        waitUntil([&] {
            const std::vector<float> heard = capture->left(from);
            for (size_t i = 0; i + 1 < heard.size(); ++i)
                if (frameOf(r, heard[i]) == endFrame - 1) {
                    next = frameOf(r, heard[i + 1]);
                    if (next >= 0 && i + 2 + size_t(afterJump) < heard.size())
                        return true;
                }
            return false;
        });
        return next;
    }
};

TEST_F(SeekAndLoop, ArrowsAndPagesStepOneByte)
{
    const QString file = rampFile(3);
    openPlayPause(file);
    TScrollBar& bar = *Form1->ScrollBar1;
    EXPECT_EQ(bar.Max(), int(ramp(file).frames) * kFrame - 1);
    seekTo(bytesAt(1.0));
    EXPECT_EQ(position(), QWORD(bytesAt(1.0)));
    // A click on an arrow or beside the thumb moves by one byte; the bar
    // seeks where it stood, then the closing notification where it went.
    const QRect thumb = thumbRect(bar);
    const struct {
        const char* name;
        QPoint at;
        int step;
    } clicks[] = {
        {"right arrow", QPoint(bar.width() - 4, bar.height() / 2), 1},
        {"left arrow", QPoint(4, bar.height() / 2), -1},
        {"page right", QPoint(thumb.right() + 10, bar.height() / 2), 1},
        {"page left", QPoint(thumb.left() - 10, bar.height() / 2), -1},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.name);
        const int before = bar.Position() - (bar.Position() % kFrame);
        bar.SetPosition(before);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(bar.Position(), before + c.step);
        // The library keeps whole frames: one byte back is the frame before.
        EXPECT_EQ(position(), QWORD(c.step > 0 ? before : before - kFrame));
    }
}

TEST_F(SeekAndLoop, DraggingSeeksAllAlongAndLandsWhereTheThumbIsLeft)
{
    const QString file = rampFile(3);
    ASSERT_TRUE(captureMore(441));  // the monitor passes on what the sink plays
    openPlayPause(file);
    TScrollBar& bar = *Form1->ScrollBar1;
    const QPoint grab = thumbRect(bar).center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, grab);
    int shown = bar.Position();
    for (int dx : {60, 120, 180}) {
        QTest::mouseMove(&bar, grab + QPoint(dx, 0));
        // Each movement seeks to where the bar stood before it.
        EXPECT_EQ(position(), QWORD(shown - shown % kFrame)) << dx;
        EXPECT_GT(bar.Position(), shown);
        shown = bar.Position();
    }
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, grab + QPoint(180, 0));
    EXPECT_EQ(position(), QWORD(shown - shown % kFrame));
    // Resumed, it plays on from there. The monitor starts passing on what
    // the sink plays only a while after the sink wakes, and hands on late
    // whatever the sink rendered around Play and Pause: it is let through to
    // the pause's silence first, so that what it hands on after `from` was
    // played after the resume.
    const Ramp& r = ramp(file);
    ASSERT_TRUE(captureMore(4410));
    ASSERT_TRUE(waitSilent());
    const size_t from = capture->frames();
    click(Form1->i3);
    int64_t first = -1;
    ASSERT_TRUE(waitUntil([&] {
        for (float v : capture->left(from))
            if ((first = frameOf(r, v)) >= 0)
                return true;
        return false;
    }));
    // The resume flushes the sink, which rewinds and rewrites what it had
    // rendered ahead; its monitor has passed that on already and misses the
    // rewrite, so the first frame it hears may lie up to the sink's own
    // latency later (the library renders from the exact frame: SDL's disk
    // driver shows it).
    EXPECT_GE(first, shown / kFrame);
    EXPECT_LE(first, shown / kFrame + 8820);
}

TEST_F(SeekAndLoop, LoopPlaysOnFromAWithoutAGap)
{
    const struct {
        const char* name;
        double seconds;     // the file the loop points are set on
        double a, b;        // seconds
        bool bFirst;        // B pressed before A
        double reopen;      // seconds of a file opened after them, 0 for none
        double expectAfter; // seconds heard right after B, -1 for A
    } cases[] = {
        {"A then B", 3, 0.5, 1.5, false, 0, -1},
        {"B pressed first", 3, 0.5, 1.5, true, 0, -1},
        {"B earlier than A jumps forward", 3, 2.0, 1.0, false, 0, -1},
        {"loop points survive Open", 3, 0.5, 1.5, false, 2.5, -1},
        {"A beyond a shorter file falls back to 0", 3, 2.5, 1.0, false, 2.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openPlayPause(rampFile(c.seconds));
        if (c.bFirst) {
            press(Form1->Button2, bytesAt(c.b));
            press(Form1->Button1, bytesAt(c.a));
        } else {
            press(Form1->Button1, bytesAt(c.a));
            press(Form1->Button2, bytesAt(c.b));
        }
        EXPECT_EQ(player.loopStart.load(), QWORD(bytesAt(c.a)));
        EXPECT_EQ(player.loopEnd, QWORD(bytesAt(c.b)));
        QString file = Form1->od1->FileName;
        if (c.reopen > 0) {
            // Play arms the old B on the new file.
            file = rampFile(c.reopen);
            openPlayPause(file);
            EXPECT_EQ(player.loopEnd, QWORD(bytesAt(c.b)));
        }
        seekTo(bytesAt(c.b - 0.2));
        const int64_t after = frameAfter(ramp(file), bytesAt(c.b) / kFrame, 4410);
        const double expected = c.expectAfter < 0 ? c.a : c.expectAfter;
        EXPECT_EQ(after, bytesAt(expected) / kFrame);
        pause();  // for the next case
    }
}

TEST_F(SeekAndLoop, ASecondBReplacesTheFirst)
{
    const QString file = rampFile(3);
    openPlayPause(file);
    press(Form1->Button1, bytesAt(0.2));
    press(Form1->Button2, bytesAt(1.0));
    press(Form1->Button2, bytesAt(1.5));
    seekTo(bytesAt(0.8));
    const Ramp& r = ramp(file);
    // Through the first B without a jump, then back from the second.
    EXPECT_EQ(frameAfter(r, bytesAt(1.0) / kFrame, 0), bytesAt(1.0) / kFrame);
    pause();
    seekTo(bytesAt(1.3));
    EXPECT_EQ(frameAfter(r, bytesAt(1.5) / kFrame, 0), bytesAt(0.2) / kFrame);
}

}  // namespace
}  // namespace player_test
