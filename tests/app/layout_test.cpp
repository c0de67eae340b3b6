// The window as the layout builds it: every control with its kind, place,
// size and settings, the tab order, the caption, icon and font.
#include "application.h"
#include "form_fixture.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>

// Makes the window but does not show it, so the tests read geometry and settings without waiting
// for the screen. Control searches by object name, so it also depends on the layout having named
// the control; an unknown name gives null.
class LayoutTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        CreateForm();
    }
    QWidget* Control(const char* name) const { return Form1->findChild<QWidget*>(QString::fromLatin1(name)); }
};

// The kind is the class name in Qt's meta-object, which for a subclass lacking Q_OBJECT would be
// that of its base. Places are in pixels relative to the parent.
struct Placed {
    const char* name;
    const char* kind;
    int x, y, w, h;
};

TEST_F(LayoutTest, EveryControlHasItsKindPlaceAndSize)
{
    // Neighbours may overlap: a control 41 wide at x 16 covers columns 16 to 56, and the next one
    // starts at 56.
    const Placed controls[] = {
        {"i1", "TImage", 16, 17, 41, 41},          {"Label1", "TLabel", 16, 0, 192, 13},
        {"i2", "TImage", 56, 17, 41, 41},          {"i3", "TImage", 96, 17, 41, 41},
        {"i4", "TImage", 136, 17, 41, 41},         {"Label2", "TLabel", 24, 65, 32, 13},
        {"Label3", "TLabel", 24, 81, 32, 13},      {"Label4", "TLabel", 24, 97, 32, 13},
        {"i5", "TImage", 176, 17, 41, 24},         {"PaintBox1", "TImage", 16, 152, 169, 97},
        {"Label5", "TLabel", 120, 65, 32, 13},     {"Label6", "TLabel", 120, 81, 32, 13},
        {"Image1", "TImage", 192, 64, 25, 25},     {"Memo1", "QPlainTextEdit", 224, 0, 185, 129},
        {"TrackBar1", "TTrackBar", 16, 113, 193, 32},
        {"TrackBar2", "TTrackBar", 216, 136, 19, 121}, {"TrackBar3", "TTrackBar", 235, 136, 19, 121},
        {"TrackBar4", "TTrackBar", 255, 136, 19, 121}, {"TrackBar5", "TTrackBar", 274, 136, 19, 121},
        {"TrackBar6", "TTrackBar", 294, 136, 19, 121}, {"TrackBar7", "TTrackBar", 313, 136, 19, 121},
        {"TrackBar8", "TTrackBar", 333, 136, 19, 121}, {"TrackBar9", "TTrackBar", 352, 136, 19, 121},
        {"TrackBar10", "TTrackBar", 372, 136, 19, 121}, {"TrackBar11", "TTrackBar", 392, 136, 19, 121},
        {"TrackBar12", "TTrackBar", 192, 144, 25, 49}, {"ScrollBar1", "TScrollBar", 8, 265, 401, 17},
        {"Button1", "QPushButton", 192, 225, 25, 25}, {"Button2", "QPushButton", 192, 201, 25, 25},
        {"CheckBox1", "QCheckBox", 16, 289, 97, 17}, {"CheckBox2", "QCheckBox", 120, 289, 97, 17},
        {"CheckBox3", "QCheckBox", 208, 289, 97, 17}, {"TrackBar13", "TTrackBar", 304, 289, 105, 25},
    };
    for (const Placed& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* w = Control(c.name);
        // Stops the whole test at a missing control, since the checks below would dereference
        // null.
        ASSERT_NE(w, nullptr);
        // The places in the table count from the window's corner, which holds only for direct
        // children.
        EXPECT_EQ(w->parentWidget(), Form1);
        EXPECT_STREQ(w->metaObject()->className(), c.kind);
        EXPECT_EQ(w->pos(), QPoint(c.x, c.y));
        EXPECT_EQ(w->height(), c.h);
        // Labels widen to show a caption the interface font makes longer.
        if (QString::fromLatin1(c.kind) == QLatin1String("TLabel"))
            EXPECT_GE(w->width(), c.w);
        else
            EXPECT_EQ(w->width(), c.w);
    }
    // Milliseconds, so about 25 ticks a second; the timer already runs though the window has not
    // been shown.
    EXPECT_EQ(Form1->Timer1->interval(), 40);
    EXPECT_TRUE(Form1->Timer1->isActive());
}

TEST_F(LayoutTest, LaterControlsStandAboveEarlierOnes)
{
    // Button2 was made after Button1 and covers the row they share.
    EXPECT_EQ(Form1->childAt(200, 225), Form1->Button2);
    // Button2 covers rows 201 to 225 and Button1 rows 225 to 249. Row 225 is thus the only one
    // they share, and at row 240 Button1 is alone. Qt stacks later siblings on top, so creating
    // the two in the other order would break the check above.
    EXPECT_EQ(Form1->childAt(200, 240), Form1->Button1);
}

// Page size and tick interval are in the slider's own units, not pixels. With a range of 0 to 100
// and an interval of 10, ticks fall at 0, 10 and so on to 100.
struct Slider {
    const char* name;
    Qt::Orientation orientation;
    int min, max, position, pageSize, tickInterval;
    QSlider::TickPosition ticks;
};

TEST_F(LayoutTest, TrackBarsHaveTheirRangesPositionsAndTicks)
{
    const auto V = Qt::Vertical, H = Qt::Horizontal;
    const auto both = QSlider::TicksBothSides, below = QSlider::TicksBelow;
    // TrackBar2 to TrackBar11 start at 15, the middle of 0 to 30, and TrackBar12 at 0, the middle
    // of -5 to 5. TrackBar1 and TrackBar13 start at their maximum.
    const Slider sliders[] = {
        {"TrackBar1", H, 0, 100, 100, 2, 10, below},  {"TrackBar2", V, 0, 30, 15, 1, 1, both},
        {"TrackBar3", V, 0, 30, 15, 1, 1, both},      {"TrackBar4", V, 0, 30, 15, 1, 1, both},
        {"TrackBar5", V, 0, 30, 15, 1, 1, both},      {"TrackBar6", V, 0, 30, 15, 1, 1, both},
        {"TrackBar7", V, 0, 30, 15, 1, 1, both},      {"TrackBar8", V, 0, 30, 15, 1, 1, both},
        {"TrackBar9", V, 0, 30, 15, 1, 1, both},      {"TrackBar10", V, 0, 30, 15, 1, 1, both},
        {"TrackBar11", V, 0, 30, 15, 1, 1, both},     {"TrackBar12", V, -5, 5, 0, 2, 1, below},
        // Manual ticks: only the two ends, so one interval spans the range.
        {"TrackBar13", H, 0, 20, 20, 2, 20, below},
    };
    for (const Slider& s : sliders) {
        SCOPED_TRACE(s.name);
        auto* bar = qobject_cast<TTrackBar*>(Control(s.name));
        // Null for a missing control and also for one of another class.
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->orientation(), s.orientation);
        EXPECT_EQ(bar->minimum(), s.min);
        EXPECT_EQ(bar->maximum(), s.max);
        EXPECT_EQ(bar->Position(), s.position);
        EXPECT_EQ(bar->singleStep(), 1);
        EXPECT_EQ(bar->pageStep(), s.pageSize);
        EXPECT_EQ(bar->tickInterval(), s.tickInterval);
        EXPECT_EQ(bar->tickPosition(), s.ticks);
        // The minimum end of a vertical bar is at the top.
        EXPECT_EQ(bar->invertedAppearance(), s.orientation == V);
    }
    EXPECT_TRUE(Form1->TrackBar13->ManualTicks());
    // The frequency stays 0 even though the Qt tick interval checked above is 20: the two are
    // separate values, and a change to one need not show in the other.
    EXPECT_EQ(Form1->TrackBar13->Frequency(), 0);
}

TEST_F(LayoutTest, CaptionsAndSettingsOfTheOtherControls)
{
    // The runs of spaces are part of the caption and must match exactly.
    EXPECT_EQ(Form1->Label1->text(), QStringLiteral("открыть  плей    пауза     стоп    снета"));
    EXPECT_EQ(Form1->Button1->text(), QStringLiteral("А"));
    EXPECT_EQ(Form1->Button2->text(), QStringLiteral("Б"));
    const std::pair<QCheckBox*, const char*> boxes[] = {
        {Form1->CheckBox1, "чередование"}, {Form1->CheckBox2, "эхо"}, {Form1->CheckBox3, "вращение"}};
    for (const auto& [box, caption] : boxes) {
        EXPECT_EQ(box->text(), QString::fromUtf8(caption));
        EXPECT_FALSE(box->isChecked());
    }
    EXPECT_EQ(Form1->ScrollBar1->orientation(), Qt::Horizontal);
    EXPECT_EQ(Form1->ScrollBar1->Min(), 0);
    EXPECT_EQ(Form1->ScrollBar1->Max(), 100);
    EXPECT_EQ(Form1->ScrollBar1->Position(), 0);
    // PageSize is not Qt's page step: it reads 0 here while pageStep, two lines on, is 1.
    EXPECT_EQ(Form1->ScrollBar1->PageSize(), 0);
    EXPECT_EQ(Form1->ScrollBar1->singleStep(), 1);
    EXPECT_EQ(Form1->ScrollBar1->pageStep(), 1);

    QPlainTextEdit* memo = Form1->Memo1;
    EXPECT_EQ(MemoLines().size(), 1);  // only the start-up line
    EXPECT_FALSE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // With both scroll bars off, a line too long for the memo is wrapped to its width rather than
    // scrolled sideways.
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(Form1->PaintBox1->Picture().isNull());
    EXPECT_TRUE(Form1->Label5->autoFillBackground());
}

TEST_F(LayoutTest, ReadOutsWidenToShowTheirWholeCaptionAndKeepTheirPlace)
{
    TLabel* label = Form1->Label3;
    label->SetCaption(QStringLiteral("10:59:59"));
    EXPECT_EQ(label->pos(), QPoint(24, 81));
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    // Must be taken before the shorter caption is set, as it is the width the label has to keep.
    const int wide = label->width();
    label->SetCaption(QStringLiteral("1"));
    EXPECT_EQ(label->width(), wide);  // never narrower than it has been
    EXPECT_EQ(label->Caption(), QStringLiteral("1"));

    // A caption shown before is measured again in a font made larger since.
    QFont larger = label->font();
    // Three times the size makes the same text need more than the old width, so a measurement
    // remembered by text alone would fail the checks below. This relies on a font sized in points:
    // one sized in pixels reports -1 here.
    larger.setPointSizeF(larger.pointSizeF() * 3);
    label->setFont(larger);
    label->SetCaption(QStringLiteral("10:59:59"));
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_GT(label->width(), wide);
}

TEST_F(LayoutTest, FocusMovesInTheTabOrder)
{
    const char* order[] = {"Memo1",      "TrackBar1",  "TrackBar2",  "TrackBar3",  "TrackBar4",
                           "TrackBar5",  "TrackBar6",  "TrackBar7",  "TrackBar8",  "TrackBar9",
                           "TrackBar10", "TrackBar11", "TrackBar12", "ScrollBar1", "Button1",
                           "Button2",    "CheckBox1",  "CheckBox2",  "CheckBox3",  "TrackBar13"};
    QStringList chain;
    QWidget* w = Form1->Memo1;
    // The focus chain is a ring, so the loop tests for its starting point only after the first
    // step; testing before it would end the walk at once. The limit of 40, twice the 20 stops
    // expected, ends a walk that keeps finding stops without coming back to Memo1.
    do {
        // The ring also holds widgets that Tab skips, such as labels. StrongFocus and WheelFocus
        // include the TabFocus bit, so they pass.
        if (w->focusPolicy() & Qt::TabFocus)
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != Form1->Memo1 && chain.size() < 40);
    QStringList expected;
    for (const char* n : order)
        expected << QString::fromLatin1(n);
    // Comparing whole lists catches a missing or an extra tab stop as well as a wrong order.
    EXPECT_EQ(chain, expected);
}

TEST_F(LayoutTest, WindowCaptionTitleIconAndFont)
{
    // The window's caption and the application's title are two different strings, so neither may
    // be set from the other.
    EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Dravius"));
    EXPECT_EQ(TApplication::Title(), QStringLiteral("DravnikAI"));
    EXPECT_EQ(Form1->size(), QSize(TForm1::kWidth, TForm1::kHeight));  // no frame offscreen
    const QIcon icon = Form1->windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});

    // One 32 x 32 image of 16 colours, 4 bits a pixel.
    QFile iconFile(QStringLiteral(":/icons/MAINICON"));
    ASSERT_TRUE(iconFile.open(QIODevice::ReadOnly));
    const QByteArray ico = iconFile.readAll();
    // An icon file starts with a 6-byte header and a 16-byte entry for each image, 22 bytes for
    // one image. A longer file therefore has the bytes read below and some image data after them.
    ASSERT_GT(ico.size(), 22);
    EXPECT_EQ(ico.at(4), 1);             // one image
    // The cast keeps a byte above 127 from turning negative where char is signed.
    EXPECT_EQ(uint8_t(ico.at(6)), 32u);  // width
    EXPECT_EQ(uint8_t(ico.at(7)), 32u);  // height
    EXPECT_EQ(uint8_t(ico.at(8)), 16u);  // colours
    EXPECT_EQ(uint8_t(ico.at(12)), 4u);  // bits per pixel
    const QImage iconImage(QStringLiteral(":/icons/MAINICON"));
    EXPECT_EQ(iconImage.size(), QSize(32, 32));
    // Rendered pixels are compared because QIcon has no equality operator; the window and the
    // application must show the same icon.
    EXPECT_EQ(icon.pixmap(32).toImage(), QApplication::windowIcon().pixmap(32).toImage());

    const QFont font = Form1->font();
    // QFont reports the family asked for, even where the system lacks it and draws with a
    // substitute. This checks the request, and the raw font below checks what was really chosen.
    EXPECT_EQ(font.family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(font.pointSize(), 8);
    // What really draws the captions must carry Cyrillic.
    const QRawFont raw = QRawFont::fromFont(Form1->CheckBox1->font());
    ASSERT_TRUE(raw.isValid());
    for (QChar ch : QStringLiteral("чередованиеАБ"))
        EXPECT_TRUE(raw.supportsCharacter(ch)) << QString(ch).toStdString();
}

TEST_F(LayoutTest, OpenDialogSettings)
{
    const TOpenDialog& d = *Form1->od1;
    EXPECT_EQ(d.Title, QStringLiteral("Открыть музяку"));
    EXPECT_EQ(d.Filter.join('|'), QStringLiteral("*.mo3|*.xm|*.mod|*.s3m|*.it|*.mtm|*.umx|*.mp3|*.mp2|*.mp1|*.ogg|"
                                                 "*.wav|*.aif|*.*"));
    // Counted from 1: the eighth filter is *.mp3, which the configured dialog below must have
    // selected. Adding a filter ahead of it means raising this index too.
    EXPECT_EQ(d.FilterIndex, 8);

    // The dialog is configured but never run, so nothing waits for a user.
    QFileDialog dialog;
    ConfigureFileDialog(dialog, d);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Открыть музяку"));
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.nameFilters(), d.Filter);
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("*.mp3"));
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("mp3"));
}

TEST_F(LayoutTest, OpenDialogRunnerPicksOrCancels)
{
    // The runner takes the place of the modal dialog and gets the dialog object itself, so the
    // file name it sets can be read from od1 after Execute. Its result becomes that of Execute:
    // true for a choice, false for a cancel.
    const auto previous = TOpenDialog::SetRunner([](TOpenDialog& d) {
        EXPECT_EQ(d.Title, QStringLiteral("Открыть музяку"));
        d.FileName = QStringLiteral("/tmp/моя музыка/a b.mp3");
        return true;
    });
    EXPECT_TRUE(Form1->od1->Execute());
    EXPECT_EQ(Form1->od1->FileName, QStringLiteral("/tmp/моя музыка/a b.mp3"));
    // The runner handed back here is the one set above, so it is dropped; only the first call
    // returned the fixture's.
    TOpenDialog::SetRunner([](TOpenDialog&) { return false; });
    EXPECT_FALSE(Form1->od1->Execute());
    // Puts back the fixture's cancelling runner; TearDown later restores the one from before the
    // fixture.
    TOpenDialog::SetRunner(previous);
}
