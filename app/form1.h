// TForm1: the main window. Its controls come from the layout form1.ui (as
// members and object names by their layout names); Timer1 and od1 are made
// here. While the window exists the event log writes into Memo1. Start-up
// (FormCreate) shows the button faces, binds and initialises the audio
// library and writes one line to the event log; FormClose releases the
// library. The picture buttons i1..i5 swap to their pressed faces while a
// mouse button is held on them. Interface thread only.
#pragma once

#include "open_dialog.h"
#include "ttrackbar.h"
#include "tscrollbar.h"
#include "timage.h"
#include "tlabel.h"
#include "ui_form1.h"
#include "vcl_types.h"

#include <QMargins>
#include <QTimer>
#include <QWidget>

enum TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm1 : public QWidget, public Ui_TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    QTimer* Timer1;     // 40 ms, running from creation
    TOpenDialog* od1;   // the Open command's file dialog
    bool DoubleBuffered = false;

    // The window's outer size, frame included, and its place on the screen.
    static constexpr int kLeft = 340, kTop = 144, kWidth = 437, kHeight = 362;

    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void i1Click(QObject* Sender);
    void i2Click(QObject* Sender);
    void i3Click(QObject* Sender);
    void TrackBar1Change(QObject* Sender);
    void i4Click(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void i5Click(QObject* Sender);
    void TrackBar2Change(QObject* Sender);
    void TrackBar3Change(QObject* Sender);
    void TrackBar4Change(QObject* Sender);
    void TrackBar5Change(QObject* Sender);
    void TrackBar6Change(QObject* Sender);
    void TrackBar7Change(QObject* Sender);
    void TrackBar8Change(QObject* Sender);
    void TrackBar9Change(QObject* Sender);
    void TrackBar10Change(QObject* Sender);
    void TrackBar11Change(QObject* Sender);
    void ScrollBar1Scroll(QObject* Sender, TScrollCode ScrollCode, int& ScrollPos);
    void CheckBox1Click(QObject* Sender);
    void CheckBox2Click(QObject* Sender);
    void CheckBox3Click(QObject* Sender);
    void TrackBar13Change(QObject* Sender);
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void i1MouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
    void i1MouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void i1MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void i2MouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
    void i2MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void i3MouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
    void i3MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void i3MouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void i2MouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void i4MouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
    void i4MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void i4MouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void i5MouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
    void i5MouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void i5MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Image1Click(QObject* Sender);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void attachHandlers();
    void fitOuterSize();
    void bindAudioLibrary();

    bool outerSizeFitted_ = false;  // the outer size was fitted to the frame
};

// The one main window, set before its create handler runs.
extern TForm1* Form1;
