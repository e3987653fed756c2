#pragma once
/// \file
/// The score's timeline as a game follows it: its beats, bar lines and
/// paragraphs, and the boundaries a change of tune may wait for.

namespace musiclib {

/// One point of the playing score's timeline, as BGM::onBeat tells it: a
/// beat, a bar line `|`, the start of a paragraph, or several of them at once.
struct Beat {
    int pass = 0;       ///< the pass, from 1
    int paragraph = 0;  ///< the paragraph of the pass, from 1
    /// The beat of the paragraph, from 1: beats are counted from the
    /// paragraph's start, a beat being the first line's milliseconds (or
    /// the `\#tempo`'s). A bar line between two beats is in the earlier one.
    int beat = 0;
    int bar = 0;                   ///< the bar of the pass, from 1: each paragraph and each bar line begins one
    bool isBeat = false;           ///< a beat falls here (false: a bar line between beats)
    bool startsBar = false;        ///< a bar line, or a paragraph's start
    bool startsParagraph = false;  ///< the paragraph's first beat
    double milliseconds = 0;       ///< of the pass, on its timeline, as BGM::position() counts them
};

/// Where a change of tune happens on the playing score's timeline.
enum class Boundary {
    Now,        ///< at once
    Beat,       ///< on the next beat
    Bar,        ///< on the next bar line, or the next paragraph's start
    Paragraph,  ///< on the next paragraph's start
    PassEnd,    ///< when the pass ends
};

}  // namespace musiclib
