#pragma once

// The state lives with the menu's operations.
#include "status_menu/status_menu.hpp"
