#pragma once
// Numbered notation's alphabet: the bytes a voice is written with. The
// interpreter reads a voice by these, and the problem finder and the words of
// its problems name them, so that all three agree on what a voice may hold.

#include <string>

namespace musiclib::notation {

// A note is a degree, then its marks: octave rows up or down, and sharp.
inline constexpr char kLowestDegree = '1';
inline constexpr char kHighestDegree = '7';
inline constexpr char kOctaveUp = '^';
inline constexpr char kOctaveDown = ',';
inline constexpr char kSharp = '#';
// A silent place in a step.
inline constexpr char kRestDigit = '0';
// A step's length: a beat more, half as long again, half as long.
inline constexpr char kBeatLonger = '-';
inline constexpr char kHalfLonger = '.';
inline constexpr char kHalved = '_';
// Notes within brackets sound together, as one step.
inline constexpr char kChordOpen = '[';
inline constexpr char kChordClose = ']';
// For the reader's eye only.
inline constexpr char kBarLine = '|';
// Ends a step (the only white space that does).
inline constexpr char kStepEnd = ' ';

constexpr bool isDegree(char c) { return c >= kLowestDegree && c <= kHighestDegree; }
constexpr int degreeOf(char c) { return c - kRestDigit; }
constexpr bool isNoteMark(char c) { return c == kOctaveUp || c == kOctaveDown || c == kSharp; }
constexpr bool isLengthMark(char c) { return c == kBeatLonger || c == kHalfLonger || c == kHalved; }
// What a step is written with: its notes and rests, its chord, its length marks.
constexpr bool beginsAStep(char c) { return isDegree(c) || c == kRestDigit || c == kChordOpen || isLengthMark(c); }
// A digit that is no degree and no rest: 8 and 9.
constexpr bool isDigitPastTheDegrees(char c) { return c > kHighestDegree && c <= '9'; }

// What a voice may hold, as a hint to an author who wrote something else:
// "a voice holds the degrees 1 to 7, the rest 0, the marks ^ , # - . _, ...".
std::string alphabetHint();
// The marks after the notes' own: "- . _, chords [ ] and bar lines |",
// which keyboard notation shares.
std::string lengthChordAndBarHint();

}  // namespace musiclib::notation
