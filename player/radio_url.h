// The built-in radio address: "http://", a host and ":8000", fixed when the
// program is built (the radioUrl build setting).
#pragma once

extern const char radioUrl[];
