#include "open_dialog.h"

#include <QFileDialog>

namespace {

bool runFileDialog(TOpenDialog& d)
{
    QFileDialog dialog(d.Owner());
    ConfigureFileDialog(dialog, d);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    d.FileName = dialog.selectedFiles().constFirst();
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
