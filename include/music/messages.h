#pragma once
// musiclib/messages.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/messages.h"
#include "musiclib/names.h"
