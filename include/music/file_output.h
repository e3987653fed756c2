#pragma once
// musiclib/file_output.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/file_output.h"
#include "musiclib/names.h"
