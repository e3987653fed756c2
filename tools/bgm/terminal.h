#pragma once
// Whether what bgm writes goes to a person at a terminal, so that it may be
// drawn for the eye (the score's line under a problem, colour).

namespace bgm {

bool outputIsTerminal();  // standard output

}  // namespace bgm
