// The suite runs inside the application object, so exceptions leaving event
// handlers reach its exception display as they do in the program.
#include "application.h"
#include "message_box.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();  // test discovery needs no display
    TApplication app(argc, argv);
    app.SetTitle(QStringLiteral("DravnikAI"));
    // A modal box would wait for a user forever: tests that expect one put
    // in their own recorder; any other one fails the test that raised it.
    SetMessageBoxShower([](const MessageBoxRequest& r) {
        ADD_FAILURE() << "unexpected message box: " << r.text.toStdString();
    });
    return RUN_ALL_TESTS();
}
