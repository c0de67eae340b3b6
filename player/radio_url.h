// The built-in radio address: "http://", a host and ":8000", fixed when the
// program is built (the radioUrl build setting). The program never changes
// it; tests point it at a server of their own.
#pragma once

extern const char* radioUrl;
