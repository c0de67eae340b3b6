// The one place that shows a raised exception: the exception being handled
// goes to the exception display (message_box.h) as an Exception. An Exception
// shows its own message, any other std::exception its what(), anything else
// an empty message. Interface thread only.
#pragma once

// Call only inside a catch block. Without an application object there is
// nothing to show a box with, and the exception is rethrown.
void ShowRaisedException();
