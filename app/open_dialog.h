// TOpenDialog: the dialog that picks one existing file. Execute() shows it
// modally (Qt's own dialog, so it looks the same on every desktop) and
// returns true with FileName set to the chosen file's full path, or false
// when the user cancels. Interface thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QFileDialog;

// Owned by its owner window, like any component.
class TOpenDialog : public QObject {
public:
    explicit TOpenDialog(QWidget* owner = nullptr) : QObject(owner), owner_(owner) {}

    QString Title;
    QStringList Filter;   // the patterns, each also its description, in order
    int FilterIndex = 1;  // 1-based, the one preselected
    QString DefaultExt;   // appended to a typed name that has no suffix
    QString FileName;

    bool Execute();
    QWidget* Owner() const { return owner_; }

    // Stands in for the modal dialog: gets the dialog's settings and returns
    // what Execute returns, setting FileName when it chooses a file. Tests
    // use it to pick a file or cancel. Returns the one it replaces.
    using Runner = std::function<bool(TOpenDialog&)>;
    static Runner SetRunner(Runner runner);

private:
    QWidget* owner_;
};

// Gives a file dialog the settings of `d`: Qt's own dialog, one existing
// file, the filters in order with the FilterIndex-th selected.
void ConfigureFileDialog(QFileDialog& dialog, const TOpenDialog& d);
