#include "application.h"

#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QPixmap>

#include "timage.h"

TApplication* Application = nullptr;

namespace {

// The layout asks for "MS Sans Serif"; where it is missing the desktop's
// sans font stands in, which must carry Cyrillic.
void substituteInterfaceFont()
{
    QStringList fallbacks;
    const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (!general.isEmpty() && general != QStringLiteral("MS Sans Serif"))
        fallbacks << general;
    fallbacks << QStringLiteral("DejaVu Sans") << QStringLiteral("Sans Serif");
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), fallbacks);
}

}  // namespace

void UseUnsharedWindowImages()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

void UseInterpretedPatterns()
{
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    Application = this;
    // The resources live in an object library; make sure they are registered.
    Q_INIT_RESOURCE(dravius);
    substituteInterfaceFont();
    // The 32 x 32 image of every window, the main window's too (the layout
    // gives it none of its own). Read as the icon file it is: by its name
    // alone (it has no suffix) QIcon would load the MIME database and every
    // image plug-in to find out.
    setWindowIcon(QIcon(QPixmap::fromImage(ReadResourcePicture(QStringLiteral(":/icons/MAINICON"), "ICO"))));
}

void TApplication::Initialize() {}

QString TApplication::Title()
{
    return QCoreApplication::applicationName();
}

void TApplication::SetTitle(const QString& title)
{
    // The application name (not the display name, which Qt would append to
    // every window caption) names the task bar entry and the message boxes.
    QCoreApplication::setApplicationName(title);
}

void TApplication::Run()
{
    if (mainForm_)
        mainForm_->show();
    exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowRaisedException();
    }
    return false;
}
