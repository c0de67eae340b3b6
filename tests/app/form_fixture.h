// A main window made the way the program makes it, over a recording fake of
// the audio library and the module loader, with message boxes recorded
// instead of shown.
#pragma once

#include "audio_binding.h"
#include "form1.h"
#include "message_box.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What the fake library answers; every call is appended to `calls`.
struct FakeLibrary {
    bool loads = true;
    DWORD version = 0x02040f00;
    BOOL initResult = TRUE;
    HSTREAM probe = 7;
    int errorCode = BASS_ERROR_DRIVER;                        // what the last failed call set
    const char* errorText = "PulseAudio: refused; SDL: no card";
    std::vector<std::string> calls;
    void* winSeen = nullptr;
};
extern FakeLibrary fake;

void InstallFakeLibrary();
void RestoreRealLibrary();

// The event log's lines as the memo shows them.
QStringList MemoLinesOf(const TForm1& form);

class FormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes Form1 through the application, as the entry point does.
    void CreateForm();
    void ShowForm();

    QStringList MemoLines() const;
    static QImage Face(const char* name);

    std::vector<MessageBoxRequest> boxes;

private:
    MessageBoxShower previousShower_;
    TOpenDialog::Runner previousRunner_;
};
