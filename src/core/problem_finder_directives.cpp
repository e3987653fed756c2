// The checks of a score with a directive line: the directives' own problems,
// each voice as the directives make it sound, and the paragraphs as they
// form them, all taken from the pass that playback walks.
#include <algorithm>

#include "common/printable_text.h"
#include "core/problem_finder.h"
#include "core/score_directives.h"
#include "core/utf8_text.h"
#include "music/pass_schedule.h"

namespace musiclib {
namespace {

// The directives that move the pass or shape its paragraphs; standing inside
// a paragraph, they do not take effect where they stand.
bool shapesParagraphs(DirectiveKind kind) {
    return kind == DirectiveKind::loop || kind == DirectiveKind::repeat || kind == DirectiveKind::ending ||
           kind == DirectiveKind::end || kind == DirectiveKind::voices;
}

std::size_t firstNonBlank(std::string_view text) {
    const std::size_t at = text.find_first_not_of(" \t");
    return at == std::string_view::npos ? 0 : at;
}

// What a directive standing inside a paragraph does, as the pass plays it.
std::string insideEffect(const Directive& directive, bool firstEnding, const std::string& after) {
    switch (directive.kind) {
        case DirectiveKind::loop:
            return "the first pass loops from the next paragraph, and every later pass begins with " + after +
                   " alone";
        case DirectiveKind::repeat:
            return "the repeat begins with the next paragraph the first time, and with " + after +
                   " alone every later time";
        case DirectiveKind::ending:
            return "the paragraph plays whole on every time of the repeat, and the ending takes effect from the next "
                   "paragraph" +
                   (firstEnding ? std::string() : "; a time that skips to it begins with " + after + " alone");
        case DirectiveKind::end:
            return "it takes effect from the next paragraph: the repeat goes back once the whole paragraph has played";
        default: return "it takes effect from the next paragraph";
    }
}

}  // namespace

void ProblemFinder::checkDirectedScore(const std::vector<std::string>& stored) {
    const std::size_t count = std::min(lines, stored.size());
    const std::size_t deferredFrom = *firstDirectiveLine;
    std::vector<bool> directiveLine(count);
    for (std::size_t i = deferredFrom; i < count; ++i) directiveLine[i] = isDirectiveLine(stored[i]);
    auto writtenLine = [&](std::size_t index) -> std::string_view {
        return keyboard && index >= deferredFrom ? std::string_view(writtenSinceFirstDirective[index - deferredFrom])
                                                 : std::string_view(stored[index]);
    };

    const ScoreDirectives score = readDirectives(stored);
    for (const DirectiveProblem& problem : score.problems) {
        CharacterColumns columns(stored[problem.line]);
        add(problem.severity, tempoFound.line + problem.line,
            fileColumn(problem.line, columns.columnOf(problem.column - 1)), problem.message, problem.hint);
    }

    // The pass from the top, as it plays: each voice with the key and drums
    // it sounds with, in the paragraph it plays in. A line that plays again
    // (a repeat) sounds the same each time, since each time of a repeat
    // begins with the settings as they were at its #repeat; the first time
    // sets its paragraph.
    std::vector<std::size_t> paragraphOf(count, 0);  // from 1; 0: it never plays
    std::vector<LineSet> paragraphs;
    PassSchedule schedule(stored, PassStart::top);
    schedule.onVoiceEnd([&](std::size_t line, const VoiceInterpreter& voice) {
        const std::size_t number = schedule.paragraphsBegun();
        if (paragraphs.size() < number) paragraphs.resize(number);
        paragraphs[number - 1].push_back(line);
        if (paragraphOf[line] != 0) return;
        paragraphOf[line] = number;
        // Those before the first directive line sound as written, and were told as read.
        if (line >= deferredFrom) tellVoice(line, writtenLine(line), stored[line], voice);
    });
    TimedStep step;
    while (schedule.next(step, 127)) {
    }
    for (std::size_t i = deferredFrom; i < count; ++i) {
        if (paragraphOf[i] == 0 && !directiveLine[i]) checkVoice(i, writtenLine(i), stored[i]);
    }
    for (LineSet& paragraph : paragraphs) std::sort(paragraph.begin(), paragraph.end());

    // The paragraphs as the blank lines set them, directive lines passed
    // over, against those that play.
    struct Mismatch {
        std::size_t line;
        LineSet actual, meant;
    };
    std::optional<Mismatch> firstMismatch;
    std::size_t brokenParagraphs = 0;
    for (std::size_t i = 0; i < count;) {
        if (looksBlank[i]) {
            ++i;
            continue;
        }
        LineSet run;
        for (; i < count && !looksBlank[i]; ++i) {
            if (!directiveLine[i]) run.push_back(i);
        }
        if (run.empty() || paragraphOf[run[0]] == 0) continue;
        const LineSet& played = paragraphs[paragraphOf[run[0]] - 1];
        if (played == run) continue;
        if (played.size() < run.size() && std::equal(played.begin(), played.end(), run.begin())) {
            // More voices than a paragraph takes here.
            tellCrowdedParagraph(LineSet(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(played.size() + 1)),
                                 run.size(), run.back(), true);
            continue;
        }
        bool broken = false;
        for (const std::size_t x : run) {
            if (paragraphOf[x] == 0) continue;
            LineSet actual, heard, meant;
            for (const std::size_t other : paragraphs[paragraphOf[x] - 1]) {
                if (other == x) continue;
                actual.push_back(other);
                if (!looksBlank[other]) heard.push_back(other);
            }
            for (const std::size_t other : run) {
                if (other != x) meant.push_back(other);
            }
            if (heard == meant) continue;
            if (!firstMismatch) firstMismatch = Mismatch{x, std::move(actual), std::move(meant)};
            broken = true;
        }
        brokenParagraphs += broken;
    }
    if (firstMismatch) tellPairing(firstMismatch->line, firstMismatch->actual, firstMismatch->meant, brokenParagraphs);

    // A directive between two voices of one paragraph.
    for (std::size_t d = 0; d < score.directives.size(); ++d) {
        const Directive& directive = score.directives[d];
        if (!shapesParagraphs(directive.kind)) continue;
        std::size_t before = directive.line;
        while (before > 0 && directiveLine[before - 1]) --before;
        std::size_t after = directive.line + 1;
        while (after < count && directiveLine[after]) ++after;
        if (before == 0 || after >= count) continue;
        --before;
        if (stored[before].empty() || stored[after].empty() || paragraphOf[before] == 0 ||
            paragraphOf[before] != paragraphOf[after]) {
            continue;
        }
        bool firstEnding = false;
        if (directive.kind == DirectiveKind::ending) {
            std::size_t earlier = d;
            while (earlier > 0 && score.directives[earlier - 1].kind != DirectiveKind::repeat &&
                   score.directives[earlier - 1].kind != DirectiveKind::ending) {
                --earlier;
            }
            firstEnding = earlier > 0 && score.directives[earlier - 1].kind == DirectiveKind::repeat;
        }
        const std::string_view text = stored[directive.line];
        const std::size_t hash = firstNonBlank(text);
        std::string_view shown = text.substr(hash);
        shown = shown.substr(0, shown.find_last_not_of(" \t") + 1);
        add(Severity::warning, tempoFound.line + directive.line,
            fileColumn(directive.line, CharacterColumns(text).columnOf(hash)),
            printableText(shown, 24) + " stands inside a paragraph, between " +
                (before == 0 ? std::string("the tempo line") : where(before)) + " and " +
                where(after) + ": " + insideEffect(directive, firstEnding, where(after)),
            "put a blank line before it, so that the paragraph ends there and " + where(after) + " begins the next");
    }
}

}  // namespace musiclib
