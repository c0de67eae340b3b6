// Track bars notify every scroll notification after taking the position;
// the scroll bar notifies before it takes the new position.
#include "message_box.h"
#include "tscrollbar.h"
#include "ttrackbar.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Bar {
    TTrackBar bar;
    std::vector<int> seen;  // Position() at each OnChange
    Bar(Qt::Orientation o, int min, int max, int pos, int page)
    {
        bar.setOrientation(o);
        bar.setRange(min, max);
        bar.setPageStep(page);
        bar.setValue(pos);
        if (o == Qt::Vertical) {
            bar.setInvertedAppearance(true);
            bar.setInvertedControls(true);
            bar.resize(19, 121);
        } else {
            bar.resize(193, 32);
        }
        bar.OnChange = [this](QObject* sender) {
            EXPECT_EQ(sender, &bar);
            seen.push_back(bar.Position());
        };
        bar.show();
    }
};

}  // namespace

TEST(TrackBar, KeysNotifyEachStepAndTheirRelease)
{
    struct KeyCase {
        const char* name;
        int start;
        Qt::Key key;
        std::vector<int> seen;
    };
    const KeyCase cases[] = {
        {"right arrow", 50, Qt::Key_Right, {51, 51}},
        {"at the end of the range the position stays", 100, Qt::Key_Right, {100, 100}},
        {"page down", 50, Qt::Key_PageDown, {52, 52}},
        {"home", 50, Qt::Key_Home, {0, 0}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bar b(Qt::Horizontal, 0, 100, c.start, 2);
        QTest::keyClick(&b.bar, c.key);
        EXPECT_EQ(b.seen, c.seen);
    }
}

TEST(TrackBar, VerticalBarHasItsMinimumAtTheTop)
{
    Bar b(Qt::Vertical, 0, 30, 15, 1);
    // A click above the thumb pages toward the top: toward the minimum.
    QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(9, 3));
    ASSERT_FALSE(b.seen.empty());
    EXPECT_EQ(b.seen.front(), 14);
    EXPECT_EQ(b.seen.back(), 14);  // the release closes the gesture, position unchanged
    b.seen.clear();
    QTest::keyClick(&b.bar, Qt::Key_Down);  // down moves toward the maximum
    EXPECT_EQ(b.seen, (std::vector<int>{15, 15}));
}

TEST(TrackBar, DragNotifiesEachMoveAndTheEnd)
{
    Bar b(Qt::Horizontal, 0, 100, 0, 2);
    const QPoint thumb(4, b.bar.height() / 2);
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, thumb);
    b.seen.clear();
    QTest::mouseMove(&b.bar, thumb + QPoint(40, 0));
    QTest::mouseMove(&b.bar, thumb + QPoint(80, 0));
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, thumb + QPoint(80, 0));
    ASSERT_EQ(b.seen.size(), 3u);
    EXPECT_GT(b.seen[0], 0);
    EXPECT_GT(b.seen[1], b.seen[0]);
    EXPECT_EQ(b.seen[2], b.seen[1]);
}

TEST(TrackBar, SettingThePositionNotifiesOnlyAChange)
{
    Bar b(Qt::Horizontal, 0, 100, 100, 2);
    b.bar.SetPosition(100);
    EXPECT_TRUE(b.seen.empty());
    b.bar.SetPosition(250);  // clamped: no change
    EXPECT_TRUE(b.seen.empty());
    b.bar.SetPosition(40);
    EXPECT_EQ(b.seen, std::vector<int>{40});
}

namespace {

struct Note {
    TScrollCode code;
    int positionBefore;  // what the bar held while the handler ran
    int scrollPos;       // where it was about to go
    bool operator==(const Note&) const = default;
};

struct Scroll {
    TScrollBar bar;
    std::vector<Note> notes;
    Scroll()
    {
        bar.resize(401, 17);
        bar.SetParams(0, 0, 100);
        bar.OnScroll = [this](QObject*, TScrollCode code, int& pos) { notes.push_back({code, bar.Position(), pos}); };
        bar.show();
    }
    // Where the style draws the thumb at `position`.
    QRect thumb(int position)
    {
        QStyleOptionSlider opt;
        opt.initFrom(&bar);
        opt.orientation = Qt::Horizontal;
        opt.minimum = 0;
        opt.maximum = 100;
        opt.sliderPosition = opt.sliderValue = position;
        opt.pageStep = opt.singleStep = 1;
        return bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, &bar);
    }
};

}  // namespace

TEST(ScrollBar, KeysNotifyBeforeMovingAndEndTheGesture)
{
    Scroll s;
    s.bar.SetPosition(10);
    QTest::keyClick(&s.bar, Qt::Key_Right);
    QTest::keyClick(&s.bar, Qt::Key_PageDown);
    QTest::keyClick(&s.bar, Qt::Key_End);
    EXPECT_EQ(s.notes, (std::vector<Note>{{scLineDown, 10, 11}, {scEndScroll, 11, 11},
                                         {scPageDown, 11, 12}, {scEndScroll, 12, 12},
                                         {scBottom, 12, 100}, {scEndScroll, 100, 100}}));
    EXPECT_EQ(s.bar.Position(), 100);
}

TEST(ScrollBar, DragNotifiesTrackThenPositionThenEnd)
{
    Scroll s;
    const QRect thumb = s.thumb(0);
    QTest::mousePress(&s.bar, Qt::LeftButton, {}, thumb.center());
    QTest::mouseMove(&s.bar, thumb.center() + QPoint(150, 0));
    QTest::mouseRelease(&s.bar, Qt::LeftButton, {}, thumb.center() + QPoint(150, 0));
    ASSERT_GE(s.notes.size(), 3u);
    const Note track = s.notes[s.notes.size() - 3];
    EXPECT_EQ(track.code, scTrack);
    EXPECT_EQ(track.positionBefore, 0);  // the handler still sees the old position
    EXPECT_GT(track.scrollPos, 0);
    const int final = s.bar.Position();
    EXPECT_EQ(final, track.scrollPos);
    EXPECT_EQ(s.notes[s.notes.size() - 2], (Note{scPosition, final, final}));
    EXPECT_EQ(s.notes.back(), (Note{scEndScroll, final, final}));
}

TEST(ScrollBar, HandlerMayChangeWhereTheBarGoesAndSettingFromCodeIsSilent)
{
    Scroll s;
    s.bar.OnScroll = [&](QObject*, TScrollCode code, int& pos) {
        s.notes.push_back({code, s.bar.Position(), pos});
        if (code == scLineDown)
            pos = 60;
    };
    QTest::keyClick(&s.bar, Qt::Key_Right);
    EXPECT_EQ(s.bar.Position(), 60);
    s.notes.clear();
    s.bar.SetPosition(-5);  // clamped, no notification
    EXPECT_EQ(s.bar.Position(), 0);
    s.bar.SetPosition(1000);
    EXPECT_EQ(s.bar.Position(), 100);
    EXPECT_TRUE(s.notes.empty());
}

TEST(ScrollBar, ExceptionFromTheHandlerLeavesTheBarWhereItWasAndWorking)
{
    Scroll s;
    s.bar.SetPosition(30);
    bool fail = true;
    s.bar.OnScroll = [&](QObject*, TScrollCode code, int& pos) {
        s.notes.push_back({code, s.bar.Position(), pos});
        if (fail)
            throw std::runtime_error("seek failed");
    };
    std::vector<QString> shown;
    const auto previous = SetMessageBoxShower([&](const MessageBoxRequest& r) { shown.push_back(r.text); });
    QTest::keyPress(&s.bar, Qt::Key_Right);
    EXPECT_EQ(s.bar.Position(), 30);
    QTest::keyRelease(&s.bar, Qt::Key_Right);  // its end of scroll fails too
    SetMessageBoxShower(previous);
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("seek failed"), QStringLiteral("seek failed")}));
    fail = false;
    s.notes.clear();
    // Dragging still tracks: every movement is notified.
    const QRect thumb = s.thumb(30);
    QTest::mousePress(&s.bar, Qt::LeftButton, {}, thumb.center());
    QTest::mouseMove(&s.bar, thumb.center() + QPoint(60, 0));
    QTest::mouseMove(&s.bar, thumb.center() + QPoint(120, 0));
    QTest::mouseRelease(&s.bar, Qt::LeftButton, {}, thumb.center() + QPoint(120, 0));
    int tracks = 0;
    for (const Note& n : s.notes)
        tracks += n.code == scTrack;
    EXPECT_EQ(tracks, 2);
    EXPECT_GT(s.bar.Position(), 30);
}

namespace {

// Counts the paint events a widget receives.
class Paints : public QObject {
public:
    explicit Paints(QWidget& w) { w.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

void handleRepaints()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Polls until `paints` has grown past `before`; false after a generous deadline.
bool repainted(const Paints& paints, int before)
{
    QElapsedTimer clock;
    clock.start();
    while (paints.count == before && clock.elapsed() < 30000)
        QTest::qWait(5);
    return paints.count > before;
}

}  // namespace

// The player's tick sets the position bar to the byte position 25 times a
// second; over a long file the thumb moves by a pixel only every few
// hundred thousand bytes. A position that leaves the picture as it is asks
// for no repaint; one that moves the thumb or reaches an end does.
TEST(ScrollBar, OnlyAPositionThatChangesThePictureRepaints)
{
    TScrollBar bar;
    bar.resize(401, 17);
    bar.SetParams(0, 0, 100'000'000);
    Paints paints(bar);
    bar.show();
    ASSERT_TRUE(repainted(paints, 0));

    struct Step {
        int position;
        bool repaints;
    };
    const Step steps[] = {
        {1, true},            // it leaves the start, whose arrow changes
        {2, false},           // the thumb stays where it is drawn
        {50'000'000, true},   // the thumb moves
        {50'000'001, false},
        {50'000'500, false},
        {99'999'999, true},
        {100'000'000, true},  // the thumb stays, but it reaches the end
        {0, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.position);
        const int before = paints.count;
        bar.SetPosition(step.position);
        if (step.repaints) {
            EXPECT_TRUE(repainted(paints, before));
        } else {
            handleRepaints();
            EXPECT_EQ(paints.count, before);
        }
        EXPECT_EQ(bar.Position(), step.position);
    }
}

namespace {

// Bars of the window's size and others, over ranges from a few positions a
// pixel to many million.
struct BarCase {
    QSize size;
    int max, page;
    void setUp(TScrollBar& bar) const
    {
        bar.resize(size);
        bar.setPageStep(page);
        bar.SetParams(0, 0, max);
    }
};
const BarCase kBarCases[] = {
    {{401, 17}, 100'000'000, 1},
    {{120, 17}, 997, 1},  // a few positions a pixel
    {{401, 17}, 2'147'483'647, 1},
    {{300, 17}, 5'000, 600},  // a longer thumb
};

}  // namespace

// Over the whole range, in steps finer than a pixel of the thumb's travel,
// a repaint comes exactly when the thumb the style lays out moves (or an
// end is reached or left): never a thumb left standing where it was drawn.
TEST(ScrollBar, EveryPositionThatMovesTheThumbRepaints)
{
    for (const BarCase& c : kBarCases) {
        SCOPED_TRACE(c.max);
        TScrollBar bar;
        c.setUp(bar);
        Paints paints(bar);
        bar.show();
        ASSERT_TRUE(repainted(paints, 0));
        const auto styleThumb = [&](int position) {
            QStyleOptionSlider opt;
            opt.initFrom(&bar);
            opt.orientation = Qt::Horizontal;
            opt.minimum = 0;
            opt.maximum = c.max;
            opt.pageStep = c.page;
            opt.singleStep = 1;
            opt.sliderPosition = opt.sliderValue = position;
            return bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, &bar);
        };
        QRect drawn = styleThumb(0);
        int drawnAt = 0;
        constexpr int kSteps = 250;
        for (int i = 1; i <= kSteps; ++i) {
            const int position = int(int64_t(c.max) * i / kSteps);
            const QRect thumb = styleThumb(position);
            const bool moves = thumb != drawn || (drawnAt == 0) != (position == 0) ||
                               (drawnAt == c.max) != (position == c.max);
            const int before = paints.count;
            bar.SetPosition(position);
            handleRepaints();
            if (moves) {
                ASSERT_TRUE(repainted(paints, before)) << "no repaint at " << position;
                drawn = thumb;
                drawnAt = position;
            } else {
                ASSERT_EQ(paints.count, before) << "a repaint at " << position;
            }
        }
    }
}

namespace {

// The bar as drawn holding `position`, set the plain way.
QImage drawnAt(QSize size, int max, int page, int position)
{
    QScrollBar bar(Qt::Horizontal);
    bar.resize(size);
    bar.setRange(0, max);
    bar.setPageStep(page);
    bar.setValue(position);
    return bar.grab().toImage();
}

void ignoreAccessibilityEvent(QAccessibleEvent*) {}

}  // namespace

// A position that draws what the bar already holds is only remembered (the
// tick's 25 a second). What the screen keeps showing is then exactly the
// picture of the position set, Position() answers it, and the next event
// (here a key) starts from it.
TEST(ScrollBar, APositionHeldBackShowsAndAnswersAsIfTaken)
{
    for (const BarCase& c : kBarCases) {
        SCOPED_TRACE(c.max);
        TScrollBar bar;
        c.setUp(bar);
        bar.show();
        int held = 0;
        constexpr int kSteps = 1000;  // a few a pixel of the thumb's travel
        for (int i = 1; i <= kSteps; ++i) {
            const int position = std::max(0, int(int64_t(c.max) * i / kSteps) - (i % 3));  // off the even steps too
            bar.SetPosition(position);
            ASSERT_EQ(bar.Position(), position);
            const int shown = bar.value();  // what the bar has drawn from
            if (shown != position) {
                ++held;
                ASSERT_EQ(drawnAt(c.size, c.max, c.page, shown), drawnAt(c.size, c.max, c.page, position))
                    << "held " << position << " drawn as " << shown;
            }
        }
        EXPECT_GT(held, 0);  // the case holds some back at all
        // Just past a start that was held back, one step to the right.
        bar.SetPosition(0);
        bar.SetPosition(1);
        bar.SetPosition(2);
        QTest::keyClick(&bar, Qt::Key_Right);
        EXPECT_EQ(bar.Position(), 3);
        EXPECT_EQ(bar.value(), 3);
    }
}

// An assistive technology reads the position set: a position held back is
// taken as soon as one starts listening, and every later one at once.
TEST(ScrollBar, AListeningAssistiveTechnologyReadsEveryPosition)
{
    TScrollBar bar;
    bar.resize(401, 17);
    bar.SetParams(0, 0, 100'000'000);
    bar.show();
    bar.SetPosition(1);
    bar.SetPosition(2);
    ASSERT_EQ(bar.value(), 1);  // held back while no one listens
    const auto handler = QAccessible::installUpdateHandler(ignoreAccessibilityEvent);
    QAccessible::setActive(true);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->valueInterface(), nullptr);
    EXPECT_EQ(accessible->valueInterface()->currentValue().toInt(), 2);
    for (int position : {3, 4, 50'000'000, 50'000'001}) {
        bar.SetPosition(position);
        EXPECT_EQ(accessible->valueInterface()->currentValue().toInt(), position);
    }
    QAccessible::setActive(false);
    QAccessible::installUpdateHandler(handler);
}
