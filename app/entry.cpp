#include "entry.h"

#include "application.h"
#include "exception.h"
#include "form1.h"
#include "media_player_binding.h"
#include "raised_exception.h"

int RunGuarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Exception&) {
        ShowRaisedException();
    } catch (...) {
        // What is not an Exception is shown as one, with nothing to say.
        try {
            throw Exception(QString());
        } catch (const Exception&) {
            ShowRaisedException();
        }
    }
    return 0;
}

void StartProgram(TApplication& app)
{
    app.Initialize();
    app.SetTitle(QStringLiteral("DravnikAI"));
    app.CreateForm(Form1);
    {
        // Media keys and the desktop's media controls, while the window runs.
        const auto mediaPlayer = PublishMediaPlayer(*Form1);
        app.Run();
    }
    delete Form1;
    Form1 = nullptr;
}
