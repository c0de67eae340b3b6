// TApplication: the application object. It carries the title shown by the
// message boxes and the task bar ("DravnikAI", set by the entry point), makes
// the main window, runs the message loop, and shows every exception that
// leaves an event handler with the exception display, then goes on.
// Interface thread only.
#pragma once

#include "raised_exception.h"

#include <QApplication>
#include <QWidget>

class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    void Initialize();
    static QString Title();
    void SetTitle(const QString& title);

    // Makes the main window: sets `form` first, then runs the create
    // handler, whose exceptions are shown and do not stop the start-up.
    template <class Form>
    void CreateForm(Form*& form)
    {
        form = new Form();
        mainForm_ = form;
        try {
            form->FormCreate(form);
        } catch (...) {
            ShowRaisedException();
        }
    }
    // Shows the main window and runs the message loop until it closes.
    void Run();

    // The last line of defence: handlers run through Deliver (deliver.h),
    // which shows their exceptions before they reach Qt's frames.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QWidget* mainForm_ = nullptr;
};

extern TApplication* Application;

// Before the application object: X11 window images go to the server as
// plain requests, not through shared memory (unless the user's environment
// already chose). The window's frames are small (the spectrum, a read-out),
// and a shared-memory frame makes Qt wait on the server after each one and
// keep a thread of its own awake to hear it; plain requests cost less and
// show the same pixels at the same time.
void UseUnsharedWindowImages();

// Before the first pattern is matched: Qt's regular expressions run in
// PCRE2's interpreter, not compiled to machine code (unless the user's
// environment already chose). The only patterns are the open dialog's
// filters over one folder's names, where the interpreter is as quick as
// anyone sees; the compiler's code and the executable pages it fills would
// stay in a player that plays on for hours (about 0.3 MiB).
void UseInterpretedPatterns();
