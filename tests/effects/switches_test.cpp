// The three effect check boxes and the one slot they share, dspHandle, on a
// real decoding channel. Which effects ran on a block shows in their state:
// the echo's and the flanger's ring positions move on by each frame each
// attached instance processed.
#include "effects_window.h"

#include "effects/sample_effects.h"
#include "player/player_state.h"

namespace effects_test {
namespace {

class Switches : public EffectsWindow {
protected:
    // Frames the echo and the flanger processed while 100 frames were read.
    // An effect switched on just before starts again from frame 0, so what
    // it processed is then where it stands.
    struct Ran {
        int echo, flanger;
        bool operator==(const Ran&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Ran& r)
        {
            return os << "{echo " << r.echo << ", flanger " << r.flanger << "}";
        }
    };
    Ran readBlock(bool echoFresh = false, bool flangerFresh = false)
    {
        const int echo = echoFresh ? 0 : echoPos, flanger = flangerFresh ? 0 : flangerPos;
        EXPECT_EQ(read(fileStream, 100).size(), 200u);
        return {(echoPos - echo + kEchoFrames) % kEchoFrames, (flangerPos - flanger + kFlangerFrames) % kFlangerFrames};
    }
};

// A is the echo (CheckBox2), B the flanger (CheckBox3).
TEST_F(Switches, TheSharedSlotRowByRow)
{
    fileStream = constantStream();
    QCheckBox* a = Form1->CheckBox2;
    QCheckBox* b = Form1->CheckBox3;

    a->setChecked(true);
    const HDSP aHandle = player.dspHandle;
    EXPECT_NE(aHandle, 0u);
    EXPECT_EQ(readBlock(true), (Ran{100, 0}));
    a->setChecked(false);
    EXPECT_EQ(readBlock(), (Ran{0, 0})) << "A on, then A off: removed";

    a->setChecked(true);
    b->setChecked(true);
    const HDSP bHandle = player.dspHandle;
    EXPECT_NE(bHandle, 0u);
    EXPECT_NE(bHandle, aHandle);
    EXPECT_EQ(readBlock(true, true), (Ran{100, 100})) << "A on, then B on: both run";

    a->setChecked(false);
    EXPECT_EQ(readBlock(), (Ran{100, 0})) << "then A off: B's handle is removed, A runs on";
    EXPECT_TRUE(b->isChecked());

    b->setChecked(false);
    EXPECT_EQ(readBlock(), (Ran{100, 0})) << "then B off: nothing more is removed";

    a->setChecked(true);
    EXPECT_EQ(readBlock(true), (Ran{200, 0})) << "then A on again: reset, and two instances share the state";
    EXPECT_EQ(readBlock(), (Ran{200, 0}));
}

// The slot and the current channel are read at the click: a box switched
// on in radio mode attaches to the radio stream, and unchecking it after a
// change of source asks the new channel, which does not hold that handle.
TEST_F(Switches, FollowTheCurrentChannelAtTheClick)
{
    fileStream = constantStream();
    radioStream = constantStream();
    player.radioMode = 1;
    Form1->CheckBox2->setChecked(true);
    player.radioMode = 0;
    const int before = echoPos;
    read(fileStream, 100);
    EXPECT_EQ(echoPos, before);
    Form1->CheckBox2->setChecked(false);  // the file stream has no such handle
    read(radioStream, 100);
    EXPECT_EQ(echoPos, 100);
}

// With no channel the attach fails and the slot holds its failure value 0;
// a channel of 16-bit samples gets no callback either (they would turn its
// sound into noise), and its samples pass untouched.
TEST_F(Switches, NothingIsAttachedWhereTheEffectsCannotRun)
{
    struct Case {
        const char* name;
        bool makeStream;
        DWORD flags;
    };
    const Case cases[] = {{"no channel", false, 0}, {"16-bit channel", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fileStream = c.makeStream ? constantStream(c.flags) : 0;
        player.dspHandle = 12345;
        Form1->CheckBox1->setChecked(true);
        EXPECT_EQ(player.dspHandle, 0u);
        if (c.makeStream) {
            std::vector<int16_t> s(200);
            ASSERT_EQ(BASS_ChannelGetData(fileStream, s.data(), 400), 400u);
            EXPECT_EQ(s, std::vector<int16_t>(200, int16_t(16384)));
        }
        Form1->CheckBox1->setChecked(false);
    }
}

// Switched on, each box's callback rewrites the channel's samples as it
// does blocks fed to it directly. Of a constant 0.5: the rotate's first
// frame is 0.5 |sin|, 0.5 |cos| of an eighth turn, the flanger's 0.35, and
// the echo's frame 1200 gains half of frame 0.
TEST_F(Switches, EachBoxAttachesItsOwnEffect)
{
    struct Case {
        QCheckBox* Ui_TForm1::*box;
        size_t frame;
        float left, right;
    };
    const Case cases[] = {{&Ui_TForm1::CheckBox1, 0, 0.35355338f, 0.35355341f},
                          {&Ui_TForm1::CheckBox2, 1200, 0.75f, 0.75f},
                          {&Ui_TForm1::CheckBox3, 0, 0.35f, 0.35f}};
    for (const Case& c : cases) {
        QCheckBox* box = Form1->*c.box;
        SCOPED_TRACE(box->objectName().toStdString());
        fileStream = constantStream();
        box->setChecked(true);
        const std::vector<float> s = read(fileStream, c.frame + 1);
        ASSERT_EQ(s.size(), 2 * (c.frame + 1));
        EXPECT_FLOAT_EQ(s[2 * c.frame], c.left);
        EXPECT_FLOAT_EQ(s[2 * c.frame + 1], c.right);
        box->setChecked(false);
    }
}

}  // namespace
}  // namespace effects_test
