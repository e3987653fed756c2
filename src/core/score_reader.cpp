// Reading a score's text: its first number, then its lines, each given to the
// problem finder as written and as the list keeps it.
#include "core/score_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <system_error>

#include "core/keyboard_translation.h"
#include "core/problem_finder.h"
#include "core/score_directives.h"

namespace musiclib {
namespace {

using Traits = std::char_traits<char>;

// Lines are read this much at a time; a line within one piece is copied once,
// straight into the list, at its exact size.
constexpr std::size_t kPieceBytes = 64 * 1024;

// Older Windows editors begin a UTF-8 file with these bytes.
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

std::string sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMebibyte = 1 << 20;
    return bytes % kMebibyte == 0 && bytes > 0 ? std::to_string(bytes / kMebibyte) + " MiB"
                                               : std::to_string(bytes) + " bytes";
}

// White space as formatted extraction skips it in the classic locale.
bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The score's first number, read as formatted extraction into a 32-bit integer
// reads it, keeping what was found, and where, for messages.
struct FirstNumber : TempoFound {
    std::uint64_t bytes = 0;  // consumed from the stream
};

class FirstNumberReader {
public:
    explicit FirstNumberReader(std::streambuf& in) : in(in) {}

    FirstNumber read() {
        // A byte order mark is skipped only whole; a part of one is no number.
        if (in.sgetc() == kByteOrderMark[0]) {
            std::size_t matched = 0;
            while (matched < sizeof kByteOrderMark && in.sgetc() == kByteOrderMark[matched]) {
                take();
                ++matched;
            }
            if (matched < sizeof kByteOrderMark) return notANumber();
            // No editor shows a byte order mark: what follows is in column 1.
            found.text.clear();
        }
        while (isSpace(in.sgetc())) skip();
        tokenStart = found.bytes;
        if (in.sgetc() == Traits::eof()) return found;
        const bool negative = in.sgetc() == '-';
        if (negative || in.sgetc() == '+') take();
        if (!isDigit(in.sgetc())) return notANumber();
        // Past 2^31 only the fact of overflow matters.
        constexpr std::uint64_t kBeyond = std::uint64_t{1} << 32;
        std::uint64_t magnitude = 0;
        while (isDigit(in.sgetc())) {
            magnitude = std::min(magnitude * 10 + static_cast<std::uint64_t>(take() - '0'), kBeyond);
        }
        const std::uint64_t largest = (std::uint64_t{1} << 31) - (negative ? 0 : 1);
        if (magnitude > largest) {
            found.kind = FirstNumber::Kind::outOfRange;
        } else {
            found.kind = FirstNumber::Kind::number;
            const auto signedMagnitude = static_cast<std::int64_t>(magnitude);
            found.value = static_cast<std::int32_t>(negative ? -signedMagnitude : signedMagnitude);
        }
        found.length = static_cast<std::size_t>(found.bytes - tokenStart);
        return found;
    }

private:
    static constexpr std::size_t kKeptText = 32;

    void skip() {
        if (in.sbumpc() == '\n') {
            ++found.line;
            found.column = 1;
        } else {
            ++found.column;
        }
        ++found.bytes;
    }
    int take() {
        const int c = in.sbumpc();
        ++found.bytes;
        if (found.text.size() < kKeptText) found.text += Traits::to_char_type(c);
        return c;
    }
    // Takes the rest of the word, to show what stands where the number should.
    FirstNumber notANumber() {
        found.kind = FirstNumber::Kind::notANumber;
        while (found.text.size() < kKeptText && in.sgetc() != Traits::eof() && !isSpace(in.sgetc())) take();
        found.length = static_cast<std::size_t>(found.bytes - tokenStart);
        return found;
    }

    std::streambuf& in;
    FirstNumber found;
    std::uint64_t tokenStart = 0;  // where the number, or what stands in its place, begins
};

enum class Refusal { none, tooManyBytes, tooManyLines };

// What a first look at a seekable stream finds: the number of lines, and the
// length of each line that runs past the end of a piece, so the second look
// can make those strings their exact size at once.
struct Survey {
    std::size_t lines = 0;
    std::vector<std::size_t> longLineLengths;
};

// The bytes so far and the lines found, against the limits.
class Tally {
public:
    Tally(std::uint64_t bytes, const ScoreLimits& limits) : bytes(bytes), limits(limits) {}
    bool addBytes(std::size_t count) { return (bytes += count) <= limits.bytes; }
    bool addLine() { return ++lines <= limits.lines; }
    std::size_t lineCount() const { return lines; }

private:
    std::uint64_t bytes;
    std::size_t lines = 0;
    const ScoreLimits& limits;
};

// Walks the lines of the stream as a line read would (each line feed ends a
// line; a last line without one counts unless it is empty), piece by piece.
// `onPiece(begin, end)` is called with each part of a line, `onLineEnd()`
// after its last part, `onLongLine()` before a line's part that reaches a
// piece's end.
template <typename OnPiece, typename OnLineEnd, typename OnLongLine>
Refusal walkLines(std::streambuf& in, Tally& tally, OnPiece onPiece, OnLineEnd onLineEnd,
                  OnLongLine onLongLine) {
    std::vector<char> piece(kPieceBytes);
    bool lineOpen = false;  // a line runs on from the previous piece
    for (;;) {
        const auto got = static_cast<std::size_t>(in.sgetn(piece.data(), kPieceBytes));
        if (got == 0) break;
        if (!tally.addBytes(got)) return Refusal::tooManyBytes;
        const char* begin = piece.data();
        const char* const end = begin + got;
        while (const auto* lineFeed = static_cast<const char*>(std::memchr(begin, '\n', end - begin))) {
            if (!tally.addLine()) return Refusal::tooManyLines;
            onPiece(begin, lineFeed);
            onLineEnd();
            lineOpen = false;
            begin = lineFeed + 1;
        }
        if (begin != end) {
            if (!lineOpen) onLongLine();
            onPiece(begin, end);
            lineOpen = true;
        }
    }
    if (lineOpen) {
        if (!tally.addLine()) return Refusal::tooManyLines;
        onLineEnd();
    }
    return Refusal::none;
}

// The first look: counts, stores nothing.
Refusal survey(std::streambuf& in, Tally tally, Survey& found) {
    std::size_t length = 0;
    bool longLine = false;
    const Refusal refusal = walkLines(
        in, tally, [&](const char* begin, const char* end) { length += static_cast<std::size_t>(end - begin); },
        [&] {
            if (longLine) found.longLineLengths.push_back(length);
            length = 0;
            longLine = false;
        },
        [&] { longLine = true; });
    found.lines = tally.lineCount();
    return refusal;
}

// Where the stream ends, counted from where it is now; nullopt when it cannot
// seek (a pipe, a terminal). The stream is left where it was.
std::optional<std::uint64_t> bytesLeft(std::streambuf& in) {
    const auto here = in.pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1)) return std::nullopt;
    const auto end = in.pubseekoff(0, std::ios::end, std::ios::in);
    if (in.pubseekpos(here, std::ios::in) != here || end == std::streampos(-1)) return std::nullopt;
    return static_cast<std::uint64_t>(end - here);
}

// Reads into `reading`, telling `finder` what it finds.
void readInto(ScoreReading& reading, std::istream& score, bool keyboard, const std::string& name,
              const ScoreLimits& limits, ProblemFinder& finder) {
    const std::istream::sentry ready(score, true);
    if (!ready || score.rdbuf() == nullptr) {
        if (!name.empty()) finder.fileProblem("the score cannot be read; nothing plays", "check the file", true);
        return;
    }
    std::streambuf& in = *score.rdbuf();
    const std::optional<std::uint64_t> size = bytesLeft(in);

    const FirstNumber number = FirstNumberReader(in).read();
    switch (number.kind) {
        case FirstNumber::Kind::none:
            // Nothing but white space: the speed stays as it was.
            if (!name.empty()) {
                finder.fileProblem("the score is empty: a score starts with a number, the milliseconds a beat; "
                                   "nothing plays",
                                   "write the milliseconds a beat on the first line, as in 500, and the voices on "
                                   "the lines after it");
            }
            score.setstate(std::ios::eofbit);
            return;
        case FirstNumber::Kind::notANumber:
            reading.speed = 0;
            finder.tempo(number, keyboard);
            return;
        case FirstNumber::Kind::outOfRange:
            reading.speed = std::numeric_limits<std::int32_t>::max();
            finder.tempo(number, keyboard);
            return;
        case FirstNumber::Kind::number:
            break;
    }
    std::int32_t speed = number.value;
    if (speed < 0) {
        keyboard = true;
        // The most negative value has no positive counterpart: take the largest.
        speed = speed == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -speed;
    }
    reading.speed = speed;
    finder.tempo(number, keyboard);

    auto refuse = [&](Refusal refusal) {
        // Taken whole or not at all: a part of a score is not what was written.
        std::vector<std::string>().swap(reading.lines);
        finder.fileProblem(refusal == Refusal::tooManyBytes
                               ? "the score is larger than " + sizeText(limits.bytes) +
                                     ", the most a score may be; nothing plays"
                               : "the score has more than " + std::to_string(limits.lines) +
                                     " lines, the most a score may have; nothing plays",
                           "a score is a few kilobytes of text: is this the right file?");
    };

    // A stream that can seek is looked at twice: first to count, so that the
    // list and its long lines are allocated once at their exact size.
    Survey found;
    if (size) {
        if (*size > limits.bytes) return refuse(Refusal::tooManyBytes);
        const auto linesStart = in.pubseekoff(0, std::ios::cur, std::ios::in);
        if (const Refusal refusal = survey(in, Tally(number.bytes, limits), found); refusal != Refusal::none) {
            return refuse(refusal);
        }
        if (in.pubseekpos(linesStart, std::ios::in) != linesStart) {
            finder.fileProblem("the score cannot be read a second time; nothing plays", "check the file", true);
            return;
        }
        reading.lines.reserve(found.lines);
    }

    std::string line;
    std::size_t longLines = 0;
    Tally tally(number.bytes, limits);
    const Refusal refusal = walkLines(
        in, tally,
        [&](const char* begin, const char* end) {
            const auto length = static_cast<std::size_t>(end - begin);
            // Built whole, a string takes its exact size; appended, it may take twice.
            if (line.empty() && line.capacity() < length) {
                line = std::string(begin, end);
            } else {
                line.append(begin, end);
            }
        },
        [&] {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // A line grown piece by piece may hold much more room than text.
            if (line.capacity() > line.size() + line.size() / 8 + 16) line.shrink_to_fit();
            // A directive line is the same in both notations: kept as written.
            if (keyboard && !isDirectiveLine(line)) {
                std::string translated = translateKeys(line);
                finder.line(line, translated);
                reading.lines.push_back(std::move(translated));
            } else {
                finder.line(line, line);
                reading.lines.push_back(std::move(line));
            }
            line = std::string();
        },
        [&] {
            if (longLines < found.longLineLengths.size()) line.reserve(found.longLineLengths[longLines++]);
        });
    if (refusal != Refusal::none) return refuse(refusal);
    finder.finish(reading.lines);
    score.setstate(std::ios::eofbit);
}

ScoreReading finished(ScoreReading reading, ProblemFinder& finder) {
    reading.check = finder.result();
    reading.voicesWithProblems = finder.voicesWithProblems();
    return reading;
}

}  // namespace

ScoreReading readScoreFile(const std::string& fileName, bool keyboard, std::size_t mostProblems) {
    ProblemFinder finder(mostProblems);
    // A directory opens as a file here and then reads as nothing.
    std::error_code ignored;
    if (std::filesystem::is_directory(fileName, ignored)) {
        finder.fileProblem("this is a directory, not a score file", "name the score file itself", true);
        return finished({}, finder);
    }
    errno = 0;
    std::ifstream file(fileName, std::ios::in | std::ios::binary);
    if (!file) {
        const int reason = errno;
        finder.fileProblem("cannot open the score file" +
                               (reason != 0 ? " (" + std::string(std::strerror(reason)) + ")" : std::string()),
                           "check the file's name and folder, and that it may be read", true);
        return finished({}, finder);
    }
    return readScore(file, keyboard, fileName, {}, mostProblems);
}

ScoreReading readScore(std::istream& score, bool keyboard, const std::string& name, const ScoreLimits& limits,
                       std::size_t mostProblems) {
    ProblemFinder finder(mostProblems);
    ScoreReading reading;
    readInto(reading, score, keyboard, name, limits, finder);
    return finished(std::move(reading), finder);
}

}  // namespace musiclib
