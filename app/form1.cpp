#include "form1.h"

#include "accessible_names.h"
#include "audio_binding.h"
#include "deliver.h"
#include "event_log.h"
#include "message_box.h"

#include <QCloseEvent>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

TForm1* Form1 = nullptr;

namespace {

// While the window has the focus the memo's caret blinks twice a second,
// with nothing else moving. Each blink measures where the caret stands in
// its line and repaints it; a line that has dropped its shaped glyphs (as
// every laid-out line does) is shaped again by both, most of a blink's
// work. The caret's line keeps them; the others, which the blink never
// touches, stay as they are.
void keepCaretLineShaped(QPlainTextEdit& memo)
{
    const auto keep = [&memo] {
        if (QTextLayout* line = memo.textCursor().block().layout())
            line->setCacheEnabled(true);
    };
    // A new line, or the caret moved to another; and new text, whose line
    // is laid out right after this signal.
    QObject::connect(&memo, &QPlainTextEdit::cursorPositionChanged, &memo, keep);
    QObject::connect(memo.document(), &QTextDocument::contentsChange, &memo, keep);
    keep();
}

}  // namespace

TForm1::TForm1(QWidget* owner) : QWidget(owner)
{
    setupUi(this);
    // Where the layout's font is missing, the desktop's sans font stands in;
    // it runs wider than the one the layout was measured with, so narrow it
    // to keep the captions within their places.
    QFont interfaceFont = font();
    if (QFontInfo(interfaceFont).family() != interfaceFont.family()) {
        interfaceFont.setStretch(QFont::SemiCondensed);
        setFont(interfaceFont);
    }
    Label5->setAutoFillBackground(true);  // its own button-face colour
    QPalette labelColours = Label5->palette();
    labelColours.setColor(QPalette::Window, labelColours.color(QPalette::Button));
    Label5->setPalette(labelColours);

    Timer1 = new QTimer(this);
    Timer1->setInterval(40);
    od1 = new TOpenDialog(this);
    od1->Title = QStringLiteral("Открыть музяку");
    od1->DefaultExt = QStringLiteral("mp3");
    od1->Filter = QStringList{"*.mo3", "*.xm",  "*.mod", "*.s3m", "*.it",  "*.mtm", "*.umx",
                              "*.mp3", "*.mp2", "*.mp1", "*.ogg", "*.wav", "*.aif", "*.*"};
    od1->FilterIndex = 8;

    keepCaretLineShaped(*Memo1);
    SetEventLogSink([this](const QString& line) { Memo1->appendPlainText(line); });
    // The starting values are in place; only now do the handlers listen.
    attachHandlers();
    NameForAssistiveTechnology(*this);
    // Ticks come from the message loop, so the first one follows FormCreate.
    Timer1->start();
    move(kLeft, kTop);
    resize(kWidth, kHeight);
}

TForm1::~TForm1()
{
    SetEventLogSink(nullptr);
}

void TForm1::attachHandlers()
{
    connect(Timer1, &QTimer::timeout, this, [this] { Deliver([this] { Timer1Timer(Timer1); }); });

    struct Button {
        TImage* image;
        void (TForm1::*click)(QObject*);
        void (TForm1::*down)(QObject*, TMouseButton, TShiftState, int, int);
        void (TForm1::*up)(QObject*, TMouseButton, TShiftState, int, int);
        void (TForm1::*move)(QObject*, TShiftState, int, int);
    };
    const Button buttons[] = {
        {i1, &TForm1::i1Click, &TForm1::i1MouseDown, &TForm1::i1MouseUp, &TForm1::i1MouseMove},
        {i2, &TForm1::i2Click, &TForm1::i2MouseDown, &TForm1::i2MouseUp, &TForm1::i2MouseMove},
        {i3, &TForm1::i3Click, &TForm1::i3MouseDown, &TForm1::i3MouseUp, &TForm1::i3MouseMove},
        {i4, &TForm1::i4Click, &TForm1::i4MouseDown, &TForm1::i4MouseUp, &TForm1::i4MouseMove},
        {i5, &TForm1::i5Click, &TForm1::i5MouseDown, &TForm1::i5MouseUp, &TForm1::i5MouseMove},
    };
    for (const Button& b : buttons) {
        b.image->OnClick = [this, f = b.click](QObject* s) { (this->*f)(s); };
        b.image->OnMouseDown = [this, f = b.down](QObject* s, TMouseButton m, TShiftState k, int x, int y) {
            (this->*f)(s, m, k, x, y);
        };
        b.image->OnMouseUp = [this, f = b.up](QObject* s, TMouseButton m, TShiftState k, int x, int y) {
            (this->*f)(s, m, k, x, y);
        };
        b.image->OnMouseMove = [this, f = b.move](QObject* s, TShiftState k, int x, int y) {
            (this->*f)(s, k, x, y);
        };
    }
    Image1->OnClick = [this](QObject* s) { Image1Click(s); };

    const std::pair<TTrackBar*, void (TForm1::*)(QObject*)> sliders[] = {
        {TrackBar1, &TForm1::TrackBar1Change},   {TrackBar2, &TForm1::TrackBar2Change},
        {TrackBar3, &TForm1::TrackBar3Change},   {TrackBar4, &TForm1::TrackBar4Change},
        {TrackBar5, &TForm1::TrackBar5Change},   {TrackBar6, &TForm1::TrackBar6Change},
        {TrackBar7, &TForm1::TrackBar7Change},   {TrackBar8, &TForm1::TrackBar8Change},
        {TrackBar9, &TForm1::TrackBar9Change},   {TrackBar10, &TForm1::TrackBar10Change},
        {TrackBar11, &TForm1::TrackBar11Change}, {TrackBar13, &TForm1::TrackBar13Change},
    };
    for (const auto& [bar, change] : sliders)
        bar->OnChange = [this, f = change](QObject* s) { (this->*f)(s); };

    ScrollBar1->OnScroll = [this](QObject* s, TScrollCode code, int& pos) { ScrollBar1Scroll(s, code, pos); };

    connect(CheckBox1, &QCheckBox::toggled, this, [this] { Deliver([this] { CheckBox1Click(CheckBox1); }); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { Deliver([this] { CheckBox2Click(CheckBox2); }); });
    connect(CheckBox3, &QCheckBox::toggled, this, [this] { Deliver([this] { CheckBox3Click(CheckBox3); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { Deliver([this] { Button1Click(Button1); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Deliver([this] { Button2Click(Button2); }); });
}

bool TForm1::event(QEvent* e)
{
    const bool handled = QWidget::event(e);
    // The frame is known only once the window manager has framed the window.
    if (e->type() == QEvent::Show || e->type() == QEvent::Move)
        fitOuterSize();
    return handled;
}

void TForm1::fitOuterSize()
{
    // Once only, when the window manager's frame is first known: after that
    // the size is the user's (and maximise's, whose frame is thinner).
    if (outerSizeFitted_)
        return;
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.isNull())
        return;  // not framed (yet): the client size is the outer size
    outerSizeFitted_ = true;
    resize(kWidth - frame.width(), kHeight - frame.height());
}

void TForm1::closeEvent(QCloseEvent* e)
{
    TCloseAction action = caHide;
    Deliver([&] { FormClose(this, action); });
    if (action == caNone)
        e->ignore();
    else
        e->accept();
}

void TForm1::FormCreate(QObject*)
{
    i1->LoadFromResourceName(QStringLiteral("OPEN1"));
    i2->LoadFromResourceName(QStringLiteral("PLAY1"));
    i3->LoadFromResourceName(QStringLiteral("PA1"));
    i4->LoadFromResourceName(QStringLiteral("ST1"));
    i5->LoadFromResourceName(QStringLiteral("SAVE1"));
    Image1->LoadFromResourceName(QStringLiteral("HL2"));
    DoubleBuffered = true;

    bindAudioLibrary();

    // Probe for float samples, whatever happened above.
    const HSTREAM probe = bassCalls.StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr);
    if (probe != 0) {
        bassCalls.StreamFree(probe);
        floatFlag = BASS_SAMPLE_FLOAT;
    } else {
        floatFlag = 0;
    }

    for (TLabel* label : {Label2, Label3, Label4, Label5, Label6})
        label->SetCaption(QString());
}

void TForm1::bindAudioLibrary()
{
    libraryModule = moduleLoader.Load(kLibraryFileName);
    if (libraryModule == nullptr) {
        LogEvent(QStringLiteral("Где библиотека bass.dll????"), -1);
        return;
    }
    const DWORD version = bassCalls.GetVersion();
    if ((version >> 16) != BASSVERSION) {
        LogEvent(QStringLiteral("Неверная версия библиотеки"), -2);
        ReportStartupFailure(WrongVersionReason(version));
        return;
    }
    if (bassCalls.Init(-1, 44100, 0, reinterpret_cast<void*>(winId()), nullptr)) {
        LogEvent(QStringLiteral("Устройство инициализировано"), 101);
    } else {
        const std::string why = InitFailureReason();
        LogEvent(QStringLiteral("Ошибка инициализации устройства"), -101);
        ReportStartupFailure(why);
    }
    bassCalls.SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
}

void TForm1::FormClose(QObject*, TCloseAction&)
{
    if (libraryModule != nullptr)
        moduleLoader.Release(libraryModule);
    bassCalls.Free();
}

// The picture buttons: the pressed face while a button is held, the normal
// face on release. The arguments make no difference.
void TForm1::i1MouseDown(QObject*, TMouseButton, TShiftState, int, int) { i1->LoadFromResourceName(QStringLiteral("OPEN3")); }
void TForm1::i1MouseUp(QObject*, TMouseButton, TShiftState, int, int) { i1->LoadFromResourceName(QStringLiteral("OPEN1")); }
void TForm1::i2MouseDown(QObject*, TMouseButton, TShiftState, int, int) { i2->LoadFromResourceName(QStringLiteral("PLAY3")); }
void TForm1::i2MouseUp(QObject*, TMouseButton, TShiftState, int, int) { i2->LoadFromResourceName(QStringLiteral("PLAY1")); }
void TForm1::i3MouseDown(QObject*, TMouseButton, TShiftState, int, int) { i3->LoadFromResourceName(QStringLiteral("PA3")); }
void TForm1::i3MouseUp(QObject*, TMouseButton, TShiftState, int, int) { i3->LoadFromResourceName(QStringLiteral("PA1")); }
void TForm1::i4MouseDown(QObject*, TMouseButton, TShiftState, int, int) { i4->LoadFromResourceName(QStringLiteral("ST3")); }
void TForm1::i4MouseUp(QObject*, TMouseButton, TShiftState, int, int) { i4->LoadFromResourceName(QStringLiteral("ST1")); }
void TForm1::i5MouseDown(QObject*, TMouseButton, TShiftState, int, int) { i5->LoadFromResourceName(QStringLiteral("SAVE2")); }
void TForm1::i5MouseUp(QObject*, TMouseButton, TShiftState, int, int) { i5->LoadFromResourceName(QStringLiteral("SAVE1")); }
void TForm1::i1MouseMove(QObject*, TShiftState, int, int) {}
void TForm1::i2MouseMove(QObject*, TShiftState, int, int) {}
void TForm1::i3MouseMove(QObject*, TShiftState, int, int) {}
void TForm1::i4MouseMove(QObject*, TShiftState, int, int) {}
void TForm1::i5MouseMove(QObject*, TShiftState, int, int) {}

void TForm1::Image1Click(QObject*)
{
    ShowMessage(QStringLiteral("Целый день прогу делал)))\nОшибок море эт насрать главное фунцикляция\n Дравник"));
}
