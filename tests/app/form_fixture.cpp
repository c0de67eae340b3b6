/*
 * Replaces the audio library and the module loader with functions that write each recorded call as
 * text into one global record and answer from that record's fields. A test sets those fields after
 * SetUp and before CreateForm, so that the window meets the chosen answers while it is built.
 * TearDown deletes the window first and only then puts back the dialogs' handlers and the real
 * calls, so whatever the destructor calls still reaches the fakes.
 */
#include "form_fixture.h"

#include "application.h"

#include <QTest>
#include <QTextBlock>

FakeLibrary fake;

namespace {

// Only its address matters: it serves as the module handle, which fakeRelease compares to tell the
// right module from a wrong one.
char fakeModule;

void* fakeLoad(const char* name)
{
    fake.calls.push_back(std::string("Load(") + name + ")");
    return fake.loads ? &fakeModule : nullptr;
}

void fakeRelease(void* module)
{
    fake.calls.push_back(module == &fakeModule ? "Release(module)" : "Release(?)");
}

DWORD fakeGetVersion()
{
    fake.calls.push_back("GetVersion");
    return fake.version;
}

BOOL fakeInit(int device, DWORD freq, DWORD flags, void* win, const void* clsid)
{
    // The pointer differs from run to run, so it is kept aside and the text says just "win", which
    // tests can compare exactly.
    fake.winSeen = win;
    fake.calls.push_back("Init(" + std::to_string(device) + "," + std::to_string(freq) + "," + std::to_string(flags) +
                         ",win," + (clsid ? "clsid" : "0") + ")");
    return fake.initResult;
}

BOOL fakeSetConfig(DWORD option, DWORD value)
{
    fake.calls.push_back("SetConfig(" + std::to_string(option) + "," + std::to_string(value) + ")");
    return TRUE;
}

HSTREAM fakeStreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user)
{
    fake.calls.push_back("StreamCreate(" + std::to_string(freq) + "," + std::to_string(chans) + "," +
                         std::to_string(flags) + "," + (proc ? "proc" : "0") + "," + (user ? "user" : "0") + ")");
    return fake.probe;
}

BOOL fakeStreamFree(HSTREAM h)
{
    fake.calls.push_back("StreamFree(" + std::to_string(h) + ")");
    return TRUE;
}

BOOL fakeFree()
{
    fake.calls.push_back("Free");
    return TRUE;
}

// The error queries change nothing, so they are not recorded as calls.
int fakeErrorGetCode()
{
    return fake.errorCode;
}

const char* fakeErrorGetText()
{
    return fake.errorText;
}

}  // namespace

void InstallFakeLibrary()
{
    // A new record drops the calls and answers of the test before.
    fake = FakeLibrary{};
    // Filled by position: the order must match the members of the call table.
    bassCalls = {fakeGetVersion, fakeInit,     fakeSetConfig,    fakeStreamCreate,
                 fakeStreamFree, fakeFree,     fakeErrorGetCode, fakeErrorGetText};
    moduleLoader = {fakeLoad, fakeRelease};
}

void RestoreRealLibrary()
{
    bassCalls = RealBassCalls();
    moduleLoader = PlatformModuleLoader();
}

void FormTest::SetUp()
{
    InstallFakeLibrary();
    // The handler captures this fixture, so TearDown must replace it before the fixture dies.
    previousShower_ = SetMessageBoxShower([this](const MessageBoxRequest& r) { boxes.push_back(r); });
    // A modal dialog would wait for a user forever: Open is cancelled
    // unless a test chooses otherwise.
    previousRunner_ = TOpenDialog::SetRunner([](TOpenDialog&) { return false; });
}

void FormTest::TearDown()
{
    // Harmless when the test made no window, since Form1 is then null.
    delete Form1;
    Form1 = nullptr;
    SetMessageBoxShower(previousShower_);
    TOpenDialog::SetRunner(previousRunner_);
    RestoreRealLibrary();
}

void FormTest::CreateForm()
{
    Application->CreateForm(Form1);
}

void FormTest::ShowForm()
{
    Form1->show();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
}

QStringList MemoLinesOf(const TForm1& form)
{
    QStringList lines;
    for (QTextBlock b = form.Memo1->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    // An empty text document still has one empty block, which would otherwise count as a line.
    if (lines.size() == 1 && lines.front().isEmpty())
        lines.clear();
    return lines;
}

QStringList FormTest::MemoLines() const
{
    return MemoLinesOf(*Form1);
}

QImage FormTest::Face(const char* name)
{
    return QImage(QStringLiteral(":/skins/") + QString::fromLatin1(name));
}
