#include "entry.h"

#include "application.h"
#include "exception.h"
#include "form1.h"

int RunGuarded(TApplication& app, const std::function<void()>& body)
{
    try {
        body();
    } catch (const Exception& e) {
        app.ShowException(e);
    } catch (...) {
        try {
            throw Exception(QString());
        } catch (const Exception& e) {
            app.ShowException(e);
        }
    }
    return 0;
}

void StartProgram(TApplication& app)
{
    app.Initialize();
    app.SetTitle(QStringLiteral("DravnikAI"));
    app.CreateForm(Form1);
    app.Run();
    delete Form1;
    Form1 = nullptr;
}
