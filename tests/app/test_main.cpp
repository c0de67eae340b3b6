// The suite runs inside the application object, so exceptions leaving event
// handlers reach its exception display as they do in the program.
#include "application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();  // test discovery needs no display
    TApplication app(argc, argv);
    app.SetTitle(QStringLiteral("DravnikAI"));
    return RUN_ALL_TESTS();
}
