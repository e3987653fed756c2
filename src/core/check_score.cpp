/*
 * Checks a score by running the full reader with a cap of kMostCheckedProblems problems and
 * keeping only its check, and formats one problem as a single line of text.
 */
#include "music/score_check.h"

#include "common/printable_text.h"
#include "core/score_reader.h"
#include "music/messages.h"

namespace musiclib {

ScoreCheck checkScoreFile(const std::string& fileName, bool keyboard) {
    return readScoreFile(fileName, keyboard, kMostCheckedProblems).check;
}

ScoreCheck checkScore(std::istream& score, bool keyboard, const std::string& name, const ScoreLimits& limits) {
    return readScore(score, keyboard, name, limits, kMostCheckedProblems).check;
}

std::string formatScoreProblem(std::string_view fileName, const ScoreProblem& problem, std::string_view voice) {
    std::string where;
    if (!fileName.empty()) {
        where = printable(fileName);
        if (problem.line > 0) where += ':' + std::to_string(problem.line) + ':' + std::to_string(problem.column);
    } else if (problem.line > 0) {
        where = "line " + std::to_string(problem.line) + ", column " + std::to_string(problem.column);
    } else {
        where = problem.column > 0 ? "column " + std::to_string(problem.column) : "score";
    }
    std::string text = where + ": " + std::string(severityName(problem.severity)) + ": " + problem.message;
    if (!problem.hint.empty()) text += "; " + problem.hint;
    if (!voice.empty()) text += " (in voice \"" + printableText(voice, 60) + "\")";
    return text;
}

}  // namespace musiclib
