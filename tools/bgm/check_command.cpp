// bgm check: a score's problems, found by the reading that playback uses, in
// the form editors' quickfix lists and problem matchers read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_options.h"
#include "commands.h"
#include "music/messages.h"
#include "music/score_check.h"
#include "terminal.h"

namespace bgm {
namespace {

struct CheckOptions {
    std::vector<std::string> files;
    std::string color = "auto";
    std::string format = "text";
    bool strict = false;
};

// How text is drawn: for a person at a terminal, or plain for tools.
struct Drawing {
    bool color = false;
    bool source = false;  // the score's line and a caret under each problem
};

namespace ansi {
constexpr const char* kBold = "\033[1m";
constexpr const char* kError = "\033[1;31m";
constexpr const char* kWarning = "\033[1;35m";
constexpr const char* kCaret = "\033[1;32m";
constexpr const char* kReset = "\033[0m";
}  // namespace ansi

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the UTF-8 character that starts at byte `i`, or 0 for a byte
// that starts none (which the library counts as a column of its own).
std::size_t characterLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                    : c >= 0xF0 && c <= 0xF4   ? 4
                                                               : 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size() || !isContinuationByte(text[i + k])) return 0;
    }
    return length;
}

// The lines of a file as written, line feeds and a carriage return before
// one taken off, and a byte order mark, which no editor shows.
std::vector<std::string> linesOf(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    if (!lines.empty() && lines[0].starts_with("\xEF\xBB\xBF")) lines[0].erase(0, 3);
    return lines;
}

// The line with a caret under `column`: a window of it around the column
// when it is long, and what would not print (tabs too, so the caret stays
// under its character) as one space each.
void drawSource(const std::string& line, std::size_t column, const Drawing& drawing) {
    constexpr std::size_t kAround = 60;
    const std::size_t first = column > kAround ? column - kAround : 1;
    const std::size_t last = column + kAround;
    std::string shown = first > 1 ? "..." : "";
    const std::size_t caret = shown.size() + (column - first);
    std::size_t i = 0;
    for (std::size_t at = 1; i < line.size() && at <= last; ++at) {
        const std::size_t length = characterLength(line, i);
        const auto byte = static_cast<unsigned char>(line[i]);
        if (at >= first) {
            const bool control = length == 0 || byte < 0x20 || byte == 0x7F ||
                                 (byte == 0xC2 && static_cast<unsigned char>(line[i + 1]) < 0xA0);  // C1
            if (control) {
                shown += ' ';
            } else {
                shown.append(line, i, length);
            }
        }
        i += length == 0 ? 1 : length;
    }
    if (i < line.size()) shown += "...";
    std::printf("    %s\n    %s%s^%s\n", shown.c_str(), std::string(caret, ' ').c_str(),
                drawing.color ? ansi::kCaret : "", drawing.color ? ansi::kReset : "");
}

void printText(const std::string& fileName, const musiclib::ScoreProblem& problem, const Drawing& drawing,
               const std::vector<std::string>& lines) {
    const std::string whole = musiclib::formatScoreProblem(fileName, problem);
    if (!drawing.color) {
        std::printf("%s\n", whole.c_str());
    } else {
        // The same text, its place in bold and its severity in colour.
        const std::string severity = std::string(musiclib::severityName(problem.severity)) + ":";
        const std::size_t at = whole.find(": " + severity);
        std::printf("%s%s%s: %s%s%s%s\n", ansi::kBold, whole.substr(0, at).c_str(), ansi::kReset,
                    problem.severity == musiclib::Severity::error ? ansi::kError : ansi::kWarning, severity.c_str(),
                    ansi::kReset, whole.substr(at + 2 + severity.size()).c_str());
    }
    if (drawing.source && problem.line > 0 && problem.line <= lines.size()) {
        drawSource(lines[problem.line - 1], problem.column, drawing);
    }
}

// A JSON string: quoted, escaped, and valid UTF-8 whatever the bytes were.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = characterLength(text, i);
        if (length == 0) {
            out += "\\ufffd";  // a byte of no UTF-8 character
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out + "\"";
}

std::string jsonObject(const std::string& fileName, const musiclib::ScoreProblem& problem) {
    return "{\"file\": " + jsonString(fileName) + ", \"line\": " + std::to_string(problem.line) +
           ", \"column\": " + std::to_string(problem.column) + ", \"severity\": " +
           jsonString(musiclib::severityName(problem.severity)) + ", \"message\": " + jsonString(problem.message) +
           ", \"hint\": " + jsonString(problem.hint) + "}";
}

std::string counted(std::size_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

Drawing drawingFor(const std::string& color) {
    const bool terminal = platform::isTerminal(stdout);
    const char* noColor = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    const bool plainTerminal = (noColor != nullptr && *noColor != '\0') || (term != nullptr && std::string(term) == "dumb");
    Drawing drawing;
    drawing.color = color == "always" || (color == "auto" && terminal && !plainTerminal);
    drawing.source = terminal || color == "always";
    return drawing;
}

int runCheck(const CheckOptions& options) {
    const bool json = options.format == "json";
    const Drawing drawing = json ? Drawing{} : drawingFor(options.color);
    bool unreadable = false;
    bool failed = false;
    bool firstObject = true;
    // The first reason the report could not be written, kept past later calls.
    int reportUnwritten = 0;
    auto flushReport = [&] {
        errno = 0;
        if (std::fflush(stdout) != 0 && reportUnwritten == 0) reportUnwritten = errno != 0 ? errno : EIO;
    };
    if (json) std::printf("[");
    for (const std::string& fileName : options.files) {
        const musiclib::ScoreCheck check = musiclib::checkScoreFile(fileName);
        std::size_t errors = check.errorsNotShown;
        std::size_t warnings = check.warningsNotShown;
        for (const musiclib::ScoreProblem& problem : check.problems) {
            (problem.severity == musiclib::Severity::error ? errors : warnings) += 1;
        }
        const std::vector<std::string> lines =
            drawing.source && !check.unreadable && !check.problems.empty() ? linesOf(fileName) : std::vector<std::string>();
        for (const musiclib::ScoreProblem& problem : check.problems) {
            if (json) {
                std::printf("%s\n  %s", firstObject ? "" : ",", jsonObject(fileName, problem).c_str());
                firstObject = false;
            } else {
                printText(fileName, problem, drawing, lines);
            }
        }
        // The count goes where a compiler's goes, beside the output that tools read.
        std::string summary = errors + warnings == 0 ? "no problems"
                                                     : counted(errors, "error") + ", " + counted(warnings, "warning");
        summary += " in " + musiclib::printable(fileName);
        if (const std::size_t notShown = check.errorsNotShown + check.warningsNotShown; notShown > 0) {
            summary += " (" + std::to_string(notShown) + " not shown: mend those shown and check again)";
        }
        flushReport();
        std::fprintf(stderr, "%s\n", summary.c_str());
        unreadable = unreadable || check.unreadable;
        failed = failed || errors > 0 || (options.strict && warnings > 0);
    }
    if (json) std::printf("%s]\n", firstObject ? "" : "\n");
    flushReport();
    if (reportUnwritten != 0 || std::ferror(stdout)) {
        return reportError(kTrouble, std::string("cannot write the report to standard output (") +
                                         std::strerror(reportUnwritten != 0 ? reportUnwritten : EIO) + ")");
    }
    return unreadable ? kTrouble : failed ? kScoreErrors : kSuccess;
}

}  // namespace

void addCheckCommand(CLI::App& app, int& status) {
    CLI::App* command = app.add_subcommand(
        "check", "Find a score's problems, as FILE:LINE:COLUMN: error|warning: what was found; what to do");
    auto options = std::make_shared<CheckOptions>();
    command->add_option("FILE", options->files, "Score files to check")->required();
    command->add_option("--color", options->color, "Colour the problems: auto (on a terminal), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();
    command->add_option("--format", options->format, "text (one line a problem) or json (an array for tools)")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    command->add_flag("--strict", options->strict, "Fail on warnings too");
    command->footer(
        "Exit status: 0 no errors (warnings allowed unless --strict), 1 errors, 2 a file could not be read or the\n"
        "report could not be written.\n"
        "A line that begins with '#' is a comment ('# ...') or a directive (#loop, #tempo MS, #key 1=D, #voices N,\n"
        "#voice N program P|drums|hold|ring|volume P%, #repeat N, #ending 1-2,4, #end), checked as the player\n"
        "follows it; docs/score-guide.md tells them.\n"
        "Examples:\n  bgm check song.txt\n  bgm check --strict --format=json scores/*.txt");
    command->callback([options, &status] { status = runCheck(*options); });
}

}  // namespace bgm
