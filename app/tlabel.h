// TLabel: a one-line caption. Like an auto-sized label it widens to show its
// whole caption (keeping its left edge), but it never shrinks below the
// width it was given, so blank read-outs keep their place. Interface thread.
#pragma once

#include <QHash>
#include <QLabel>

class TLabel : public QLabel {
    Q_OBJECT

public:
    explicit TLabel(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    void setText(const QString& caption);

protected:
    void changeEvent(QEvent* e) override;

private:
    // The caption's width in the label's font, remembered by text.
    int widthOf(const QString& caption);

    QHash<QString, int> widths_;  // by caption, in the current font
};
