/*
 * Turns each problem the voice interpreter reports into the words a reader sees: a severity, a
 * message and a hint. describeVoiceProblem first sorts a problem by its condition (chords, key
 * range, drums, steps of no ticks) and hands every other problem to notADegree. notADegree goes by
 * the character found and by whether the voice is keyboard notation. Messages quote the note or
 * character and end with the condition in parentheses, and the hint says how to mend it.
 * describeMoreVoiceProblems and describeOpenChord give fixed words for problems past the limit and
 * for a chord left open.
 */
#include "core/problem_words.h"

#include <cstdio>

#include "common/printable_text.h"
#include "core/keyboard_translation.h"
#include "core/notation.h"
#include "core/score_directives.h"
#include "core/utf8_text.h"

namespace musiclib {
namespace {

// Bytes below 0x20 and DEL count as control characters. Bytes from 0x80 up are left to the callers
// to tell apart.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string hexByte(unsigned char c) {
    // "0x", two hex digits and the terminator take 5 bytes, so 8 leaves room; byte 9 gives "0x09".
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", c);
    return text;
}

// A character as a message shows it: quoted when it prints, by its byte when
// it does not (a control character, a byte of no UTF-8 character).
std::string shownCharacter(std::string_view written) {
    // An empty string reads as byte 0, so it shows as control character 0x00.
    const auto first = static_cast<unsigned char>(written.empty() ? 0 : written[0]);
    if (written.empty() || isControl(first)) return "control character " + hexByte(first);
    // A lone byte at 0x80 or above is no whole UTF-8 character, so it shows by its value rather
    // than quoted.
    if (written.size() == 1 && first >= 0x80) return "byte " + hexByte(first);
    return '\'' + std::string(written) + '\'';
}

// The notes with marks that name a drum, as "1, 1# 2# ...", from the drum table.
std::string drumsWithMarks() {
    std::string notes;
    // Walks degrees 1 to 7, from two octave-down marks to two octave-up marks, plain and sharp. It
    // skips the plain unmarked notes, which the hint already names, and keeps each key that
    // drumKey accepts. For example, degree 1 with rows -1 and sharp gives 1, one down mark, then
    // the sharp mark.
    for (int degree = 1; degree <= 7; ++degree) {
        for (int rows = -2; rows <= 2; ++rows) {
            for (const bool sharp : {false, true}) {
                if ((rows == 0 && !sharp) || !drumKey(degree, rows, sharp)) continue;
                if (!notes.empty()) notes += ' ';
                notes += static_cast<char>('0' + degree);
                // The number of marks is the size of rows, and its sign picks down or up marks.
                notes.append(static_cast<std::size_t>(rows < 0 ? -rows : rows),
                             rows < 0 ? notation::kOctaveDown : notation::kOctaveUp);
                if (sharp) notes += notation::kSharp;
            }
        }
    }
    return notes;
}

std::string condition(const Problem& problem) { return " (" + std::string(problem.condition) + ")"; }

ProblemWords outOfRange(const Problem& problem, std::string_view voice) {
    const std::int64_t key = problem.outOfRangeKey;
    // A key above 127 gets the high words and hint; every other key gets the low ones.
    const bool high = key > 127;
    return {Severity::error,
            "the note " + printableText(voice.substr(problem.column - 1, problem.length), 12) + " would be key " +
                std::to_string(key) + (high ? ", above MIDI's highest key 127" : ", below MIDI's lowest key 0") +
                condition(problem) + "; it is a silent rest",
            high ? "take away some of its ^ marks (1^^^ is key 96; the highest note, 5^^^^^, is key 127)"
                 : "take away some of its , marks (1,,, is key 24; the lowest note, 1,,,,, is key 0)"};
}

ProblemWords notADegree(const Problem& problem, std::string_view written, bool keyboard) {
    namespace n = notation;
    const char c = problem.character;
    // With nothing written, the interpreter's own character stands in for the first byte.
    const auto first = static_cast<unsigned char>(written.empty() ? c : written[0]);
    const std::string skipped = condition(problem) + "; it is skipped";
    // The cases run in order, so a '#' after the rest digit is told here before the general mark
    // case below could catch it. In keyboard notation a written "M" arrives as this sharp rest and
    // gets its own words.
    if (c == n::kSharp && problem.before == n::kRestDigit) {
        if (keyboard && written == "M") {
            return {Severity::error, "'M' is no key: m is the rest, and a rest cannot be sharp" + condition(problem) +
                                         "; it plays as a rest",
                    "write m for a rest"};
        }
        return {Severity::error, "'#' after the rest 0: a rest cannot be sharp" + skipped, "remove the '#'"};
    }
    // Tab and carriage return come before the control check, which would otherwise give them the
    // general words.
    if (c == '\t') {
        return {Severity::warning, "a tab does not end a step, so the notes around it sound together" + skipped,
                "separate steps with spaces"};
    }
    if (c == '\r') {
        return {Severity::warning, "a carriage return inside a line" + skipped,
                "lines ended by a carriage return alone (old Mac line ends) run together into one: save the file "
                "with LF or CR LF line ends"};
    }
    if (isControl(first)) {
        return {Severity::warning, shownCharacter(written) + " does not belong in a voice" + skipped,
                "remove it: it does not show in most editors"};
    }
    if (n::isNoteMark(c)) {
        return {Severity::error, '\'' + std::string(1, c) + "' follows no note, so it marks nothing" + skipped,
                keyboard ? "write , and # right after a key, as in t, or t#"
                         : "write octave and sharp marks right after a note's digit, as in 1^, 5, or 4#"};
    }
    // Only numbered notation gets this case; in keyboard notation a digit falls through to the
    // keyboard alphabet hint.
    if (!keyboard && n::isDigitPastTheDegrees(c)) {
        return {Severity::error, '\'' + std::string(1, c) + "' is not a degree: degrees run from 1 to 7" + skipped,
                "for the octave above write 1^, 2^ and so on"};
    }
    if (!keyboard && isLetterKey(c)) {
        return {Severity::error, '\'' + std::string(1, c) + "' is not a note" + skipped,
                "write notes as the degrees 1 to 7 and a rest as 0; letters are notes only in keyboard notation, "
                "whose tempo is negative (-500)"};
    }
    // Tells the two-byte no-break space by name, before the catch-all would show it quoted like
    // any other character.
    if (written == "\xC2\xA0") {
        return {Severity::error, "a no-break space is not a space, so it does not end a step" + skipped,
                "type an ordinary space"};
    }
    // Anything left is shown quoted, or by its byte, with the alphabet of the notation in use.
    return {Severity::error, shownCharacter(written) + " does not belong in a voice" + skipped,
            keyboard ? keyboardAlphabetHint() : notation::alphabetHint()};
}

}  // namespace

ProblemWords describeVoiceProblem(const Problem& problem, std::string_view voice, std::string_view written,
                                  bool keyboard) {
    // Conditions are matched before characters. A problem whose condition matches none of these is
    // told by its character.
    if (problem.condition == kChordAlreadyOpen) {
        return {Severity::error, "'[' opens a chord inside a chord that is still open" + condition(problem) +
                                     "; it is skipped",
                "close the open chord with ']' before opening another"};
    }
    if (problem.condition == kNoChordOpen) {
        return {Severity::error, "']' closes no chord, since none is open" + condition(problem) + "; it is skipped",
                "add the '[' that opens the chord, or remove this ']'"};
    }
    if (problem.condition == kKeyOutOfRange) return outOfRange(problem, voice);
    if (problem.condition == kNoSuchDrum) {
        return {Severity::error,
                "the note " + printableText(voice.substr(problem.column - 1, problem.length), 12) +
                    " names no drum" + condition(problem) + "; it is a silent rest",
                "in a drum voice 1 is the kick, 2 the snare, 3 the closed hi-hat, 4 the open hi-hat, 5 and 6 toms "
                "and 7 the crash; with marks, " + drumsWithMarks() + " are drums too"};
    }
    if (problem.condition == kStepOfNoTicks) {
        return {Severity::warning,
                "this step lasts 0 ticks: halved past the shortest length, 1/32 of a beat, it ends where it "
                "begins, so the next step sounds together with it",
                "take away a '_' (five halve a beat to its shortest step, as in 1_____); for notes together write "
                "a chord, as in [1 3 5]"};
    }
    return notADegree(problem, written, keyboard);
}

// A count of 1 gives "1 more problem", and 3 gives "3 more problems".
ProblemWords describeMoreVoiceProblems(std::size_t count) {
    return {Severity::error,
            std::to_string(count) + " more problem" + (count == 1 ? "" : "s") + " from here to the end of the line",
            "mend the ones before and check again"};
}

ProblemWords describeOpenChord() {
    return {Severity::warning,
            "the chord opened here is never closed, so it and everything after it on this line stays silent",
            "close it with ']'"};
}

}  // namespace musiclib
