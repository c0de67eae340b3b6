// The picture buttons under the platform's own mouse event delivery: which
// face shows, when the command runs, and which face shows while it runs.
#include "form_fixture.h"

#include <QTest>

#include <map>

namespace {

enum Act { Press, Release, DoubleClick, Move };

// For a Move the button is not used, since Run sends the motion without one. The L in those rows
// only shows which button is still held.
struct Step {
    Act act;
    Qt::MouseButton button;
    const char* over;  // a control's name, or "" for an empty spot of the window
};

// Only the controls named in the two maps are checked. A count of 0 is a real check that the
// command did not run, not a gap.
struct MouseCase {
    const char* name;
    std::vector<Step> steps;
    std::map<std::string, const char*> facesAfter;  // control -> face
    std::map<std::string, int> clicks;              // control -> runs of its command
};

}  // namespace

class MouseTest : public FormTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, and the form must exist before Buttons() reads its
        // controls.
        FormTest::SetUp();
        CreateForm();
        ShowForm();
        // A click only counts here: the commands themselves are the
        // player's and its own suite runs them (tests/player).
        for (TImage* image : Buttons()) {
            const std::string name = image->objectName().toStdString();
            // The handler outlives this turn of the loop, so it takes its own copies of the name
            // and the pointer.
            image->OnClick = [this, image, name](QObject*) {
                ++clicks[name];
                // The face is copied from within the command, because by the time the release
                // returns the normal one is back.
                facesDuringClick[name] = image->Picture();
            };
        }
    }
    // The emblem, Image1, is left out, so it keeps its own click handler, which the about message
    // test needs.
    std::vector<TImage*> Buttons() const { return {Form1->i1, Form1->i2, Form1->i3, Form1->i4, Form1->i5}; }
    QPoint Where(const char* over) const
    {
        if (!*over)
            return QPoint(5, 150);  // nothing there
        // The offset goes a little way in from the top left corner: a control at (100, 40) is hit
        // at (112, 50). The name must be that of an existing control, since the result of
        // findChild is used unchecked.
        return Form1->findChild<QWidget*>(QString::fromLatin1(over))->geometry().topLeft() + QPoint(12, 10);
    }
    // Events are sent to the native window, so Qt itself decides which control receives each one,
    // including who gets a release after the pointer has left.
    void Run(const Step& s)
    {
        QWindow* w = Form1->windowHandle();
        switch (s.act) {
        case Press: QTest::mousePress(w, s.button, {}, Where(s.over)); break;
        case Release: QTest::mouseRelease(w, s.button, {}, Where(s.over)); break;
        case DoubleClick: QTest::mouseDClick(w, s.button, {}, Where(s.over)); break;
        case Move: QTest::mouseMove(w, Where(s.over)); break;
        }
    }
    TImage* Image(const std::string& name) const { return Form1->findChild<TImage*>(QString::fromStdString(name)); }

    std::map<std::string, int> clicks;
    std::map<std::string, QImage> facesDuringClick;
};

TEST_F(MouseTest, PressShowsThePressedFaceUntilTheRelease)
{
    const std::pair<TImage*, const char*> pressed[] = {
        {Form1->i1, "OPEN3"}, {Form1->i2, "PLAY3"}, {Form1->i3, "PA3"}, {Form1->i4, "ST3"}, {Form1->i5, "SAVE2"}};
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        for (const auto& [image, face] : pressed) {
            SCOPED_TRACE(image->objectName().toStdString() + " button " + std::to_string(int(button)));
            // Step keeps a bare const char*, so the name has to be a literal. A pointer into a
            // temporary string would dangle before Run reads it.
            const char* name = image == Form1->i1 ? "i1" : image == Form1->i2 ? "i2" : image == Form1->i3 ? "i3"
                             : image == Form1->i4 ? "i4" : "i5";
            Run({Press, button, name});
            EXPECT_EQ(image->Picture(), Face(face));
            // The release over the same control brings the normal face back, so the next button
            // starts from an unpressed one.
            Run({Release, button, name});
        }
}

TEST_F(MouseTest, EventOrderOfTheButtons)
{
    const Qt::MouseButton L = Qt::LeftButton, R = Qt::RightButton, M = Qt::MiddleButton;
    // A left release goes to the control that was pressed, wherever the pointer is; a right one
    // goes to whatever lies under it. So a right press on i3 released over empty space leaves PA3
    // on, and after a right press on i1 the release over i3 gives i3 its PA1 while i1 stays at
    // OPEN3.
    const MouseCase cases[] = {
        {"left click on Play runs Play once, then the normal face returns",
         {{Press, L, "i2"}, {Release, L, "i2"}}, {{"i2", "PLAY1"}}, {{"i2", 1}}},
        {"left release outside Stop: normal face, no Stop",
         {{Press, L, "i4"}, {Move, L, ""}, {Release, L, ""}}, {{"i4", "ST1"}}, {{"i4", 0}}},
        {"left release over another button: only the pressed one gets the release",
         {{Press, L, "i4"}, {Release, L, "i3"}}, {{"i4", "ST1"}, {"i3", "PA1"}}, {{"i4", 0}, {"i3", 0}}},
        {"left press leaves and comes back: still a click",
         {{Press, L, "i1"}, {Move, L, ""}, {Move, L, "i1"}, {Release, L, "i1"}}, {{"i1", "OPEN1"}}, {{"i1", 1}}},
        {"right click on Pause swaps the faces, never runs Pause",
         {{Press, R, "i3"}, {Release, R, "i3"}}, {{"i3", "PA1"}}, {{"i3", 0}}},
        {"middle click on Radio swaps the faces, never runs Radio",
         {{Press, M, "i5"}, {Release, M, "i5"}}, {{"i5", "SAVE1"}}, {{"i5", 0}}},
        {"right release elsewhere leaves the pressed face on",
         {{Press, R, "i3"}, {Release, R, ""}}, {{"i3", "PA3"}}, {{"i3", 0}}},
        {"the next release over Pause brings its normal face back",
         {{Press, R, "i3"}, {Release, R, ""}, {Press, R, "i1"}, {Release, R, "i3"}},
         {{"i3", "PA1"}, {"i1", "OPEN3"}}, {{"i3", 0}, {"i1", 0}}},
        {"double click on Play runs Play once", {{DoubleClick, L, "i2"}}, {{"i2", "PLAY1"}}, {{"i2", 1}}},
        {"right double click never runs the command", {{DoubleClick, R, "i4"}}, {{"i4", "ST1"}}, {{"i4", 0}}},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the normal faces.
        Form1->FormCreate(Form1);
        // The rows share one map, and right button rows may leave a face pressed, so both counts
        // and faces are reset before each row.
        clicks.clear();
        for (const Step& s : c.steps)
            Run(s);
        for (const auto& [name, face] : c.facesAfter)
            EXPECT_EQ(Image(name)->Picture(), Face(face)) << name << " should show " << face;
        // Reading a name that was never clicked creates an entry of 0, which is just what the rows
        // expecting no run compare with.
        for (const auto& [name, n] : c.clicks)
            EXPECT_EQ(clicks[name], n) << name;
        // The emblem never changes.
        EXPECT_EQ(Form1->Image1->Picture(), Face("HL2"));
    }
}

TEST_F(MouseTest, PressedFaceStaysWhileTheCommandRuns)
{
    const std::pair<const char*, const char*> commands[] = {
        {"i1", "OPEN3"}, {"i2", "PLAY3"}, {"i3", "PA3"}, {"i4", "ST3"}, {"i5", "SAVE2"}};
    for (const auto& [name, pressed] : commands) {
        SCOPED_TRACE(name);
        Run({Press, Qt::LeftButton, name});
        Run({Release, Qt::LeftButton, name});
        // If the command did not run there is no face recorded for it, and the comparison below
        // would mean nothing.
        ASSERT_EQ(clicks[name], 1);
        EXPECT_EQ(facesDuringClick[name], Face(pressed));
    }
}

TEST_F(MouseTest, OpenKeepsItsPressedFaceWhileTheDialogIsUp)
{
    // Open's command shows the dialog; while it is up the face is the
    // pressed one, whether a file is then chosen or not.
    QImage faceWhileDialog;
    // The runner stands in for the dialog, so nothing waits for a user. It refers to locals of
    // this test, so the previous runner has to be put back at the end.
    const auto previous = TOpenDialog::SetRunner([&](TOpenDialog&) {
        faceWhileDialog = Form1->i1->Picture();
        return false;
    });
    // Copied before the handler is replaced, so that the new one can still count the click through
    // the old one.
    TNotifyEvent counting = Form1->i1->OnClick;
    Form1->i1->OnClick = [&](QObject* s) {
        counting(s);
        Form1->od1->Execute();
    };
    // The press only changes the face. The command, and with it the dialog, runs inside the
    // release that follows.
    Run({Press, Qt::LeftButton, "i1"});
    Run({Release, Qt::LeftButton, "i1"});
    // The image stays null if the dialog was never asked for, so this fails in that case too.
    EXPECT_EQ(faceWhileDialog, Face("OPEN3"));
    EXPECT_EQ(Form1->i1->Picture(), Face("OPEN1"));
    TOpenDialog::SetRunner(previous);
}

TEST_F(MouseTest, EmblemClickShowsTheAboutMessage)
{
    QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {}, Where("Image1"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBoxRequest::Plain);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("DravnikAI"));
    // Comparing line by line pins the breaks and the leading space of the last line.
    EXPECT_EQ(boxes[0].text.split('\n'),
              (QStringList{"Целый день прогу делал)))", "Ошибок море эт насрать главное фунцикляция", " Дравник"}));
    EXPECT_EQ(Form1->Image1->Picture(), Face("HL2"));
    // Right clicks do not click.
    QTest::mouseClick(Form1->windowHandle(), Qt::RightButton, {}, Where("Image1"));
    // The count is still the one from the left click.
    EXPECT_EQ(boxes.size(), 1u);
}
