/*
 * Defines the shared player record and both stream handles, zero at start.
 */
#include "player_state.h"

PlayerState player;
HSTREAM fileStream = 0;
HSTREAM radioStream = 0;
