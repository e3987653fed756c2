/*
 * Gathers a score's problems as messages with hints, fed in order: tempo, then line for each line
 * from the rest of the tempo line on, then finish, and lastly result. line relies on the keyboard
 * flag, column and line that tempo recorded. The rest of the tempo line is line index 0, and file
 * lines and columns are rebuilt from the tempo's place. Voices before any directive are run
 * through a VoiceInterpreter at once, with their problems mapped back to the written text. finish
 * checks the tempo, music on the tempo line, and paragraph pairing or the directed score.
 */
#include "core/problem_finder.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

#include "core/keyboard_translation.h"
#include "music/pass_schedule.h"
#include "music/voice.h"
#include "common/printable_text.h"
#include "core/notation.h"
#include "core/problem_words.h"
#include "core/score_directives.h"
#include "core/utf8_text.h"

namespace musiclib {
namespace {

// A beat outside these is almost surely not meant: 2000 and 6 beats a minute.
constexpr std::int32_t kShortestSensibleBeat = 30;
constexpr std::int32_t kLongestSensibleBeat = 10000;

constexpr std::string_view kTempoHint = "the first number is the milliseconds a beat: 500 is 120 beats a minute";

// Newline is not in this set, and it matches the sets passed to find_first_not_of and
// find_last_not_of below.
bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
// all_of is true on an empty range, so an empty line looks blank.
bool looksBlankText(std::string_view text) { return std::all_of(text.begin(), text.end(), isWhiteSpace); }

}  // namespace

ProblemFinder::ProblemFinder(std::size_t most) : most(most) {}

// Once `most` problems are kept, later ones are only counted, errors apart and every other
// severity as a warning, so the totals stay right.
void ProblemFinder::add(Severity severity, std::size_t line, std::size_t column, std::string message,
                        std::string hint) {
    if (check.problems.size() < most) {
        check.problems.push_back(ScoreProblem{severity, line, column, std::move(message), std::move(hint)});
    } else if (severity == Severity::error) {
        ++check.errorsNotShown;
    } else {
        ++check.warningsNotShown;
    }
}

void ProblemFinder::fileProblem(std::string message, std::string hint, bool unreadable) {
    add(Severity::error, 0, 0, std::move(message), std::move(hint));
    if (unreadable) check.unreadable = true;
}

void ProblemFinder::tempo(const TempoFound& found, bool keyboardNotation) {
    tempoFound = found;
    keyboard = keyboardNotation;
    // The column just past the tempo text: at column 1, "500" gives 4, where the tempo line's
    // voice begins.
    restColumn = found.column + found.length;
    const std::string text = printableText(found.text, 24);
    if (found.kind == TempoFound::Kind::notANumber) {
        // A UTF-16 byte order mark, either byte order, is why the first line is not read as a
        // number.
        const bool utf16 = found.text.starts_with("\xFF\xFE") || found.text.starts_with("\xFE\xFF");
        add(Severity::error, found.line, found.column,
            "the first line must start with a number, the milliseconds a beat (found \"" + text + "\"); nothing plays",
            utf16 ? "the file is UTF-16 text: save it as UTF-8"
                  : "begin the file with the milliseconds a beat on a line of its own, as in 500 (120 beats a "
                    "minute); a negative one, as in -500, means keyboard notation");
    } else if (found.kind == TempoFound::Kind::outOfRange) {
        add(Severity::error, found.line, found.column,
            "the milliseconds a beat are too many (found \"" + text + "\", at most " +
                std::to_string(std::numeric_limits<std::int32_t>::max()) + "); nothing plays",
            std::string(kTempoHint));
    }
}

std::string ProblemFinder::where(std::size_t index) const { return "line " + std::to_string(tempoFound.line + index); }

std::string ProblemFinder::named(const LineSet& indexes) const {
    if (indexes.size() == 1) return where(indexes[0]);
    std::string text = "lines ";
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (i > 0) text += i + 1 == indexes.size() ? " and " : ", ";
        text += std::to_string(tempoFound.line + indexes[i]);
    }
    return text;
}

std::size_t ProblemFinder::fileColumn(std::size_t index, std::size_t column) const {
    // Index 0 is the text after the tempo, so its column 1 is restColumn: with restColumn 4,
    // column 3 becomes 6. Other lines keep their columns.
    return (index == 0 ? restColumn : 1) + column - 1;
}

void ProblemFinder::line(std::string_view written, std::string_view stored) {
    // Each call takes the next index, so the lines must come in file order.
    const std::size_t index = lines++;
    const bool blank = looksBlankText(written);
    looksBlank.push_back(blank);
    // A line is tested for blankness first, so a blank line is never taken as a directive.
    if (!blank && isDirectiveLine(written)) {
        // Neither a voice nor music: what it says is read with the others at the end.
        if (!firstDirectiveLine) firstDirectiveLine = index;
        // An empty entry for each directive line keeps writtenSinceFirstDirective one entry per
        // line from the first directive on.
        if (keyboard) writtenSinceFirstDirective.emplace_back();
        return;
    }
    if (index == 0 && !blank) {
        firstLineHoldsMusic = true;
        // The line is not blank, so this finds a character and is never npos.
        musicColumn = written.find_first_not_of(" \t\r\v\f");
        // If a carriage return comes before the music, restOfTempoLine stays empty, and
        // checkTempoLine then says nothing.
        if (written.substr(0, musicColumn).find('\r') == std::string_view::npos) {
            restOfTempoLine = written.substr(musicColumn, 32);
        }
        // The offset becomes a file column: offset 2 after a tempo ending at restColumn 4 gives 6.
        musicColumn += restColumn;
    }
    anyMusic = anyMusic || !blank;
    // Once a directive has been seen, voices are no longer checked one by one; finish deals with
    // them.
    if (firstDirectiveLine) {
        // A directive before it may change how it sounds (a key, drums).
        if (keyboard) writtenSinceFirstDirective.emplace_back(written);
        return;
    }
    checkVoice(index, written, stored);
}

void ProblemFinder::checkVoice(std::size_t index, std::string_view written, std::string_view stored) {
    if (stored.empty()) return;
    // Only the problems matter here: full velocity and the standard keys suffice, and messages are
    // counted rather than kept.
    VoiceInterpreter voice(stored, 127, kStandardKeys, StepMessages::counted);
    // Draining every step makes the interpreter find every problem in the line.
    for (Step step; voice.next(step);) {
    }
    tellVoice(index, written, stored, voice);
}

void ProblemFinder::tellVoice(std::size_t index, std::string_view written, std::string_view stored,
                              const VoiceInterpreter& voice) {
    const std::size_t chord = voice.openChordColumn();
    // A chord column of 0 means no chord was left open.
    if (voice.problemCount() == 0 && chord == 0) return;

    const std::size_t fileLine = tempoFound.line + index;
    KeyboardPositions keys(written);
    CharacterColumns columns(written);
    // A column of the interpreter's text, as a byte and a column of the line as written.
    struct Place {
        std::size_t byte;
        std::size_t column;
    };
    // Interpreter columns are 1-based. In keyboard notation they are first mapped back to a byte
    // of the written line, then to its character's start and file column.
    auto place = [&](std::size_t interpreterColumn) {
        const std::size_t byte = keyboard ? keys.writtenIndex(interpreterColumn - 1) : interpreterColumn - 1;
        return Place{columns.characterStart(byte), fileColumn(index, columns.columnOf(byte))};
    };

    std::size_t lastColumn = 0;
    std::string_view lastCondition;
    for (const Problem& problem : voice.problems()) {
        const Place at = place(problem.column);
        // Another byte of the same character.
        if (at.column == lastColumn && problem.condition == lastCondition) continue;
        lastColumn = at.column;
        lastCondition = problem.condition;
        const std::string_view character =
            at.byte < written.size() ? written.substr(at.byte, characterLength(written, at.byte)) : std::string_view();
        ProblemWords words = describeVoiceProblem(problem, stored, character, keyboard);
        add(words.severity, fileLine, at.column, std::move(words.message), std::move(words.hint));
    }
    // The interpreter keeps fewer problems than it counts; the rest are told as one, at the first
    // column not kept.
    if (voice.problemCount() > voice.problems().size()) {
        ProblemWords words = describeMoreVoiceProblems(voice.problemCount() - voice.problems().size());
        add(words.severity, fileLine, place(voice.firstUnkeptColumn()).column, std::move(words.message),
            std::move(words.hint));
    }
    if (chord != 0) {
        ProblemWords words = describeOpenChord();
        add(words.severity, fileLine, place(chord).column, std::move(words.message), std::move(words.hint));
    }
    // Only lines with interpreter problems are recorded; an open chord alone does not add one.
    if (voice.problemCount() > 0) withProblems.add(index + 1, stored);
}

void ProblemFinder::checkTempo() {
    if (tempoFound.kind != TempoFound::Kind::number) return;
    const std::int32_t value = tempoFound.value;
    // A negative tempo marks keyboard notation, so the beat is its magnitude. The int32 minimum
    // has no positive counterpart and is taken as the maximum instead.
    const std::int32_t beat = value == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max()
                                                                                : std::abs(value);
    const std::string& text = tempoFound.text;
    // A lone degree or rest as the tempo, with music after it on the line, means the score most
    // likely has no tempo line. The else-if chain then skips the range warnings.
    const bool noteInItsPlace = text.size() == 1 &&
                                (notation::isDegree(text[0]) || text[0] == notation::kRestDigit) && firstLineHoldsMusic;
    const std::size_t line = tempoFound.line;
    const std::size_t column = tempoFound.column;
    if (noteInItsPlace) {
        add(Severity::warning, line, column,
            "no tempo line: the score begins with music, so its first note, " + text +
                ", is taken as the milliseconds a beat (" + text + " ms) and the rest of the line plays as a voice",
            "put the milliseconds a beat alone on the first line, as in 500 (120 beats a minute)");
    } else if (beat == 0) {
        add(Severity::warning, line, column,
            "a tempo of 0 ms a beat: every step ends at once, so all the notes sound in one burst and the music "
            "does not loop",
            "write the milliseconds a beat, as in 500 (120 beats a minute)");
    } else if (beat < kShortestSensibleBeat) {
        // A beat of 20 gives 60000 / 20 = 3000 beats a minute.
        add(Severity::warning, line, column,
            "a beat of " + std::to_string(beat) + " ms is far too fast: " + std::to_string(60000 / beat) +
                " beats a minute",
            std::string(kTempoHint));
    } else if (beat > kLongestSensibleBeat) {
        // Integer division truncates: 10500 ms is said as one beat every 10 seconds.
        add(Severity::warning, line, column,
            "a beat of " + std::to_string(beat) + " ms is far too slow: one beat every " +
                std::to_string(beat / 1000) + " seconds",
            std::string(kTempoHint));
    }
    // Music on the tempo line counts, so this warns only when no line at all holds music.
    if (!anyMusic) {
        add(Severity::warning, line, column, "no voice follows the tempo, so nothing plays",
            "write the voices on the lines after the tempo, one a line");
    }
}

void ProblemFinder::checkParagraphs(const std::vector<std::string>& stored) {
    // Compares the pairing that playback makes, where only empty lines separate paragraphs, with
    // the one the lines that look blank suggest.
    const std::size_t count = std::min(looksBlank.size(), stored.size());
    std::optional<Paragraph> paragraph = nextParagraph(stored, 0);
    // The voice that plays beside line `x`, by the rule playback follows.
    auto partnerOf = [&](std::size_t x) -> std::optional<std::size_t> {
        // The paragraph only moves forward, so partnerOf must be asked for rising lines, as the
        // loop below does.
        while (paragraph && std::max(paragraph->first, paragraph->second.value_or(paragraph->first)) < x) {
            paragraph = nextParagraph(stored, paragraph->next);
        }
        if (!paragraph) return std::nullopt;
        if (paragraph->first == x) return paragraph->second;
        if (paragraph->second == x) return paragraph->first;
        return std::nullopt;
    };
    struct Mismatch {
        std::size_t line;
        std::optional<std::size_t> meant;
        std::optional<std::size_t> actual;
    };
    std::optional<Mismatch> first;
    std::size_t brokenParagraphs = 0;  // paragraphs, as the blank lines set them, that do not play so
    for (std::size_t i = 0; i < count;) {
        if (looksBlank[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < count && !looksBlank[end]) ++end;
        const std::size_t run = end - i;
        // A run of three or more cannot be one paragraph of two voices. Its third line is where
        // the next paragraph begins, and each such run is told on its own.
        if (run >= 3) {
            tellCrowdedParagraph({i, i + 1, i + 2}, run, end - 1, false);
        } else {
            bool broken = false;
            for (std::size_t x = i; x < end; ++x) {
                const std::optional<std::size_t> meant =
                    run == 2 ? std::optional<std::size_t>(x == i ? i + 1 : i) : std::nullopt;
                const std::optional<std::size_t> actual = partnerOf(x);
                // A partner that only looks blank is a silent voice, so a lone line beside one
                // still sounds as meant. In a run of two it is a mismatch.
                const std::optional<std::size_t> heard = actual && looksBlank[*actual] ? std::nullopt : actual;
                if (heard == meant) continue;
                if (!first) first = Mismatch{x, meant, actual};
                broken = true;
            }
            // Each run counts once, however many of its lines mismatch.
            brokenParagraphs += broken;
        }
        i = end;
    }
    if (!first) return;
    auto asSet = [](std::optional<std::size_t> line) { return line ? LineSet{*line} : LineSet{}; };
    // Only the first mismatch is told in full; the count of broken paragraphs covers the rest.
    tellPairing(first->line, asSet(first->actual), asSet(first->meant), brokenParagraphs);
}

void ProblemFinder::tellCrowdedParagraph(const LineSet& head, std::size_t count, std::size_t last, bool directed) {
    static constexpr std::string_view kNumbers[] = {"no",    "one",    "two",     "three",    "four",
                                                    "five",  "six",    "seven",   "eight",    "nine",
                                                    "ten",   "eleven", "twelve",  "thirteen", "fourteen",
                                                    "fifteen", "sixteen"};
    // `head` is one paragraph's lines followed by the first line that does not sound with them:
    // {i, i+1, i+2} means two voices.
    const std::size_t voices = head.size() - 1;
    const std::size_t after = head.back();  // the first line that does not sound with the paragraph
    LineSet together = head;
    if (count > head.size()) together.push_back(last);
    const std::string all =
        count <= 3 ? named(together) : std::to_string(count) + " lines from " + where(head[0]) + " to " + where(last);
    const std::string voicesWords = voices == 2 ? "two voices"
                                                : std::string(kNumbers[std::min<std::size_t>(voices, 16)]) +
                                                      (voices == 1 ? " voice" : " voices") + ", as #voices sets";
    std::string hint = "put a blank line before " + where(after) +
                       " to begin a paragraph there; for more notes at once write a chord, as in [1 3 5]";
    // The #voices remedy is offered only for a directed score and runs of at most 16 lines.
    if (directed && count <= 16) hint += ", or more voices with #voices " + std::to_string(count) + " before them";
    add(Severity::warning, tempoFound.line + after, 1,
        all + " stand together without a blank line, but a paragraph has " + voicesWords + ": " + where(after) +
            " does not sound with " + named(LineSet(head.begin(), head.end() - 1)) + " but after " +
            (voices == 1 ? "it" : "them"),
        std::move(hint));
}

// `actual`: the other voices that line `x` plays with; `meant`: those the blank lines suggest.
void ProblemFinder::tellPairing(std::size_t x, const LineSet& actual, const LineSet& meant,
                                std::size_t brokenParagraphs) {
    std::string partner = "no other voice";
    // A single partner that looks blank is named as a silent voice; index 0 is the rest of the
    // tempo line.
    if (actual.size() == 1 && looksBlank[actual[0]]) {
        if (actual[0] == 0) {
            partner = keyboard ? "the rest of the tempo line, a silent voice in keyboard notation"
                               : "the spaces after the tempo, a silent voice";
        } else {
            partner = keyboard ? "the blank " + where(actual[0]) + ", a silent voice in keyboard notation"
                               : where(actual[0]) + ", which looks blank but holds white space, so is a silent voice";
        }
    } else if (!actual.empty()) {
        partner = named(actual);
    }
    std::string message = where(x) + " plays with " + partner +
                          (!meant.empty() ? ", not with " + named(meant) + " as the blank lines suggest"
                                          : ", though blank lines set it apart");
    // Among several voices, the one that looks blank.
    const auto silent = std::find_if(actual.begin(), actual.end(), [&](std::size_t line) { return looksBlank[line]; });
    if (actual.size() > 1 && silent != actual.end()) {
        message += *silent == 0 ? "; the rest of the tempo line is a silent voice"
                   : keyboard   ? "; the blank " + where(*silent) + " is a silent voice in keyboard notation"
                                : "; " + where(*silent) + " looks blank but holds white space, so is a silent voice";
    }
    // The count includes the paragraph told here, hence the minus one.
    if (brokenParagraphs > 1) {
        message += "; " + std::to_string(brokenParagraphs - 1) + " more paragraph" + (brokenParagraphs > 2 ? "s" : "") +
                   " after it pair otherwise too";
    }
    // The voice it should not play with.
    std::optional<std::size_t> stray;
    // The stray is the first actual partner that the blank lines did not mean, and the keyboard
    // hint depends on where it lies.
    for (const std::size_t line : actual) {
        if (std::find(meant.begin(), meant.end(), line) == meant.end()) {
            stray = line;
            break;
        }
    }
    std::string hint;
    if (keyboard) {
        hint = "in keyboard notation every line is a voice, blank ones too, and lines pair two by two from the tempo "
               "line on: ";
        if (stray && *stray == 0) {
            hint += "add a blank line after the tempo line, or begin the first voice on it";
        } else if (stray && *stray < x) {
            hint += "remove the blank " + where(*stray) + ", or add another";
        } else {
            hint += "add a blank line before " + where(x);
        }
    } else if (stray && *stray == 0) {
        hint = "remove the spaces after the tempo";
    } else {
        hint = "make the lines between paragraphs empty: a line of spaces or tabs is a voice";
    }
    // Line index 0 starts after the tempo, so its column is restColumn.
    add(Severity::warning, tempoFound.line + x, x == 0 ? restColumn : 1, std::move(message), std::move(hint));
}

// The rest of the tempo line plays as a voice: scores rely on it, so it
// stays, and is told, since it is seldom meant.
void ProblemFinder::checkTempoLine() {
    const std::string& text = tempoFound.text;
    const bool noteInItsPlace = text.size() == 1 && (notation::isDegree(text[0]) || text[0] == notation::kRestDigit);
    // After a carriage return the music is on a line of its own in the editor (told as such).
    const bool oldMacLines = restOfTempoLine.empty();
    // A lone note as the tempo was already told by checkTempo.
    if (tempoFound.kind != TempoFound::Kind::number || !firstLineHoldsMusic || noteInItsPlace || oldMacLines) return;
    const std::string_view rest = restOfTempoLine;
    // Music right at restColumn that begins with a point and a digit means a fraction, as in
    // "166.5", which reads as 166 followed by the voice ".5".
    if (musicColumn == restColumn && rest.size() >= 2 && rest[0] == '.' && rest[1] >= '0' && rest[1] <= '9') {
        // 166.5: the number ends at the point.
        const std::int64_t whole = tempoFound.value;
        // The second suggestion is one further from zero: 166 gives 167, and -166 gives -167.
        const std::int64_t next = text[0] == '-' ? whole - 1 : whole + 1;
        // The fraction ends at the first space or tab, or at the end of the kept text when there
        // is none.
        const std::string fraction(rest.substr(0, std::min(rest.find_first_of(" \t"), rest.size())));
        add(Severity::warning, tempoFound.line, restColumn,
            "the tempo " + text + printableText(fraction, 12) + " is read as " + std::to_string(std::abs(whole)) +
                " ms a beat, and " + printableText(fraction, 12) + " after it plays as a voice",
            "the milliseconds a beat are a whole number: write " + std::to_string(whole) + " or " +
                std::to_string(next));
        return;
    }
    // In keyboard notation every line is a voice, so the first voice often
    // begins on the tempo line by intent: the pairing's words advise it.
    if (keyboard) return;
    add(Severity::warning, tempoFound.line, musicColumn,
        "music on the tempo line: \"" + printableText(rest.substr(0, rest.find_last_not_of(" \t\r\v\f") + 1), 24) +
            "\" after the milliseconds a beat plays as a voice",
        "put the voices on the lines after the tempo");
}

void ProblemFinder::finish(const std::vector<std::string>& stored) {
    // The tempo checks come first. A score with a directive skips the blank-line pairing check,
    // and its paragraphs are checked by checkDirectedScore instead.
    checkTempo();
    checkTempoLine();
    if (firstDirectiveLine) {
        checkDirectedScore(stored);
    } else {
        checkParagraphs(stored);
    }
}

ScoreCheck ProblemFinder::result() {
    // A stable sort keeps problems at the same line and column in the order they were added.
    std::stable_sort(check.problems.begin(), check.problems.end(), [](const ScoreProblem& a, const ScoreProblem& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    // The problems are moved out, so result is meant to be called once, as is voicesWithProblems.
    return std::move(check);
}

ReportedVoices ProblemFinder::voicesWithProblems() { return std::move(withProblems); }

}  // namespace musiclib
