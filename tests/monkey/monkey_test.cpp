// A monkey at the window: random clicks, drags and key presses on every
// control of the real window over the real library (SDL's dummy device), the
// Open dialog choosing a random fixture or fuzz input or cancelling, Radio
// against a loopback fault server that plays, refuses or sends junk. Nothing
// may crash (the checked build runs it under AddressSanitizer) and no box may
// show an exception other than the scroll bar's own "Scrollbar property out
// of range".
//   dravius-monkey [EVENTS]   (default 20 000; ctest's normal run takes fewer)
#include "application.h"
#include "audio/bass.h"
#include "form1.h"
#include "message_box.h"
#include "open_dialog.h"
#include "player/radio_url.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>

// Qt's "forever" keyword would take the fault server's Station::forever.
#undef forever
#include "tests/net/fault_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dravius::test::FaultServer;

int events = 20000;

std::vector<QString> corpusFiles()
{
    std::vector<QString> files;
    for (const char* dir : {DRAVIUS_FIXTURES, DRAVIUS_FUZZ_CORPUS})
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file())
                files.push_back(QString::fromStdString(e.path().string()));
    return files;
}

// Lets the window's timers (the tick among them) run for a few milliseconds.
void letTimePass(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
}

void send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

QPoint somewhere(QWidget* w, std::mt19937& random)
{
    return QPoint(int(random() % uint32_t(std::max(1, w->width()))), int(random() % uint32_t(std::max(1, w->height()))));
}

TEST(Monkey, RandomEventsOnEveryControlNeitherCrashNorRaise)
{
    // The radio: each connection plays a station, refuses, or sends junk.
    FaultServer server;
    std::atomic<int> connection{0};
    server.on("/", [&connection](FaultServer::Conn& c) {
        switch (connection++ % 3) {
        case 0:
            if (c.send(dravius::test::head("ICY 200 OK", {"icy-metaint: 8192", "Content-Type: audio/mpeg"})))
                dravius::test::Station(c, dravius::test::fixture("radio.mp3"), 8192,
                                       [] { return std::string("StreamTitle='Monkey';"); }).forever();
            break;
        case 1:
            c.send(dravius::test::head("HTTP/1.0 404 Not Found", {}));
            break;
        default:
            c.send(dravius::test::head("HTTP/1.0 200 OK", {"Content-Type: audio/mpeg"}) + std::string(70000, '\x5a'));
            break;
        }
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    radioUrl = url.c_str();

    std::mt19937 random(20000);
    const std::vector<QString> files = corpusFiles();
    ASSERT_GT(files.size(), 40u);
    TOpenDialog::SetRunner([&](TOpenDialog& d) {
        if (random() % 4 == 0)
            return false;  // cancelled
        d.FileName = files[random() % files.size()];
        return true;
    });
    std::vector<MessageBoxRequest> boxes;
    const MessageBoxShower previous = SetMessageBoxShower([&](const MessageBoxRequest& r) { boxes.push_back(r); });

    Application->CreateForm(Form1);
    Form1->show();
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 1500);  // a refused or junk station fails soon
    std::vector<QWidget*> controls;
    for (QWidget* w : Form1->findChildren<QWidget*>())
        if (w->isVisible())
            controls.push_back(w);
    ASSERT_GT(controls.size(), 20u);

    const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                            Qt::Key_Home, Qt::Key_End, Qt::Key_Space, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Escape,
                            Qt::Key_A, Qt::Key_1};
    for (int n = 0; n < events; ++n) {
        QWidget* w = controls[random() % controls.size()];
        switch (random() % 4) {
        case 0:
        case 1: {  // a click
            const QPoint at = somewhere(w, random);
            send(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            break;
        }
        case 2: {  // a drag, perhaps out of the control
            QPoint at = somewhere(w, random);
            send(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            for (int step = 0; step < 4; ++step) {
                at += QPoint(int(random() % 61) - 30, int(random() % 61) - 30);
                send(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            }
            send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            break;
        }
        default:
            QTest::keyClick(w, keys[random() % (sizeof keys / sizeof keys[0])]);
            break;
        }
        QCoreApplication::processEvents();
        if (n % 50 == 49)
            letTimePass(10);
    }
    Form1->close();  // FormClose frees the library
    delete Form1;
    Form1 = nullptr;
    TOpenDialog::SetRunner(nullptr);
    SetMessageBoxShower(previous);

    int scrollBar = 0;
    for (const MessageBoxRequest& b : boxes) {
        if (b.kind != MessageBoxRequest::Error)
            continue;
        EXPECT_EQ(b.text, QStringLiteral("Scrollbar property out of range")) << b.text.toStdString();
        scrollBar += b.text == QStringLiteral("Scrollbar property out of range");
    }
    std::printf("monkey: %d events on %zu controls, %zu boxes (%d scroll bar range), %d radio connections\n", events,
                controls.size(), boxes.size(), scrollBar, connection.load());
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        events = std::atoi(argv[1]);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    TApplication app(argc, argv);
    app.SetTitle(QStringLiteral("DravnikAI"));
    return RUN_ALL_TESTS();
}
