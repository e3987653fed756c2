#pragma once
// musiclib/configuration.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/configuration.h"
#include "musiclib/names.h"
