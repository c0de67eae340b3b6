#include "open_dialog.h"

#include <malloc.h>

#include <QFileDialog>
#include <QPixmapCache>

namespace {

bool runFileDialog(TOpenDialog& d)
{
    QStringList chosen;
    {
        QFileDialog dialog(d.Owner());
        ConfigureFileDialog(dialog, d);
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedFiles();
    }
    // The pixmap cache still holds what the dialog drew: its file and button
    // icons and the style's frames (several hundred KiB). Nothing else in
    // the window needs much of it again; what it does is drawn anew once.
    QPixmapCache::clear();
    // The dialog's model, icons and window image were freed just now, most
    // of them below later allocations, where free() never hands the pages
    // back: a player keeps running long after its dialog has closed.
    malloc_trim(0);
    if (chosen.isEmpty())
        return false;
    d.FileName = chosen.constFirst();
    return true;
}

TOpenDialog::Runner& runner()
{
    static TOpenDialog::Runner current = runFileDialog;
    return current;
}

}  // namespace

void ConfigureFileDialog(QFileDialog& dialog, const TOpenDialog& d)
{
    dialog.setWindowTitle(d.Title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A filter with no "(...)" is its own pattern, so each entry is shown
    // exactly as its pattern.
    dialog.setNameFilters(d.Filter);
    if (d.FilterIndex >= 1 && d.FilterIndex <= d.Filter.size())
        dialog.selectNameFilter(d.Filter.at(d.FilterIndex - 1));
    dialog.setDefaultSuffix(d.DefaultExt);
    if (!d.FileName.isEmpty())
        dialog.selectFile(d.FileName);
}

TOpenDialog::Runner TOpenDialog::SetRunner(Runner next)
{
    return std::exchange(runner(), next ? std::move(next) : Runner(runFileDialog));
}

bool TOpenDialog::Execute()
{
    return runner()(*this);
}
