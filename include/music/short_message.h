#pragma once
// musiclib/short_message.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/short_message.h"
#include "musiclib/names.h"
