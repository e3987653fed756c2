/*
 * Builds, from the notation.h constants, the hint strings that list the bytes a voice may hold, so
 * the problem words name the same alphabet the interpreter reads.
 */
#include "core/notation.h"

namespace musiclib::notation {

std::string lengthChordAndBarHint() {
    return std::string{kBeatLonger, ' ', kHalfLonger, ' ', kHalved} + ", chords " + kChordOpen + ' ' + kChordClose +
           " and bar lines " + kBarLine;
}

std::string alphabetHint() {
    return std::string("a voice holds the degrees ") + kLowestDegree + " to " + kHighestDegree + ", the rest " +
           kRestDigit + ", the marks " + kOctaveUp + ' ' + kOctaveDown + ' ' + kSharp + ' ' + lengthChordAndBarHint();
}

}  // namespace musiclib::notation
