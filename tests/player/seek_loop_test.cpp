#include "player_window.h"
