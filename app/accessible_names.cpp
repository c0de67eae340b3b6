#include "accessible_names.h"

#include "deliver.h"
#include "form1.h"
#include "timage.h"

#include <QAccessibleWidget>

namespace {

// A picture control as assistive technology sees it: a button with a press
// action while it has a click handler, a graphic otherwise.
class PictureAccessible : public QAccessibleWidget {
public:
    explicit PictureAccessible(TImage* image) : QAccessibleWidget(image) {}

    QAccessible::Role role() const override { return clickable() ? QAccessible::Button : QAccessible::Graphic; }
    QStringList actionNames() const override { return clickable() ? QStringList{pressAction()} : QStringList{}; }
    void doAction(const QString& action) override
    {
        // As a click with the mouse, without the pressed face. From the
        // event loop, after the request has been answered: a box the click
        // shows must not hold the screen reader's call.
        if (action != pressAction() || !clickable())
            return;
        QMetaObject::invokeMethod(
            image(),
            [image = image()] {
                if (image->OnClick)
                    Deliver([image] { image->OnClick(image); });
            },
            Qt::QueuedConnection);
    }

private:
    TImage* image() const { return static_cast<TImage*>(widget()); }
    bool clickable() const { return bool(image()->OnClick); }
};

QAccessibleInterface* pictureAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TImage") && object && object->isWidgetType())
        return new PictureAccessible(static_cast<TImage*>(object));
    return nullptr;
}

}  // namespace

void NameForAssistiveTechnology(TForm1& form)
{
    static const bool factoryInstalled = (QAccessible::installFactory(pictureAccessible), true);
    (void)factoryInstalled;

    const std::pair<QWidget*, const char*> names[] = {
        {form.i1, "Открыть"},
        {form.i2, "Плей"},
        {form.i3, "Пауза"},
        {form.i4, "Стоп"},
        {form.i5, "Радио"},
        {form.Image1, "О программе"},
        {form.PaintBox1, "Спектр"},
        {form.Memo1, "Журнал событий"},
        {form.TrackBar1, "Громкость"},
        {form.TrackBar2, "Эквалайзер 80 Гц"},
        {form.TrackBar3, "Эквалайзер 170 Гц"},
        {form.TrackBar4, "Эквалайзер 310 Гц"},
        {form.TrackBar5, "Эквалайзер 600 Гц"},
        {form.TrackBar6, "Эквалайзер 1000 Гц"},
        {form.TrackBar7, "Эквалайзер 3000 Гц"},
        {form.TrackBar8, "Эквалайзер 6000 Гц"},
        {form.TrackBar9, "Эквалайзер 10000 Гц"},
        {form.TrackBar10, "Эквалайзер 12000 Гц"},
        {form.TrackBar11, "Эквалайзер 14000 Гц"},
        {form.TrackBar12, "Баланс"},
        {form.TrackBar13, "Реверберация"},
        {form.ScrollBar1, "Позиция"},
        {form.Button1, "Точка А петли"},
        {form.Button2, "Точка Б петли"},
    };
    for (const auto& [widget, name] : names)
        widget->setAccessibleName(QString::fromUtf8(name));
    // The check boxes are named by their captions.

    // A read-out's name is its text; the description says what it shows.
    const std::pair<QWidget*, const char*> readouts[] = {
        {form.Label2, "Загрузка процессора"},
        {form.Label3, "Прошло времени"},
        {form.Label4, "Длительность"},
        {form.Label5, "Тип потока"},
        {form.Label6, "Битрейт"},
    };
    for (const auto& [label, description] : readouts)
        label->setAccessibleDescription(QString::fromUtf8(description));
}
