#include "engine/GoToBar.h"
