#include <istream>
#include <sstream>

#include "core/reported_voices.h"
#include "core/score_directives.h"
#include "core/score_reader.h"
#include "music.h"
#include "music/score_check.h"

namespace {

// A read reports the first problems and counts the rest: a wrong file could
// have millions, and `bgm check` lists them.
constexpr std::size_t kMostReportedProblems = 20;

// Each problem once, in the words of `bgm check`, and how many were left out.
void report(const std::string& name, const musiclib::ScoreCheck& check) {
    for (const musiclib::ScoreProblem& problem : check.problems) {
        musiclib::reportMessage(problem.severity, musiclib::Topic::score, musiclib::formatScoreProblem(name, problem));
    }
    if (const std::size_t more = check.errorsNotShown + check.warningsNotShown; more > 0) {
        const std::string shown = musiclib::printable(name);
        musiclib::reportMessage(check.errorsNotShown > 0 ? musiclib::Severity::error : musiclib::Severity::warning, musiclib::Topic::score, (name.empty() ? std::string("score") : shown) + ": " + std::to_string(more) +
                             " more problems are not shown; bgm check" + (name.empty() ? "" : " " + shown) +
                             " lists them");
    }
}

}  // namespace

MusicList::MusicList(std::int32_t initialSpeed) : speed(initialSpeed) {}

MusicList::MusicList(const MusicList& other) {
    std::lock_guard<std::mutex> guard(other.editLock);
    speed = other.speed;
    lines = other.lines;
    reportedWhenRead = other.reportedWhenRead;
}

MusicList& MusicList::operator=(const MusicList& other) {
    if (this == &other) return *this;
    MusicList copy(other);
    std::lock_guard<std::mutex> guard(editLock);
    speed = copy.speed;
    lines.swap(copy.lines);
    reportedWhenRead.swap(copy.reportedWhenRead);
    return *this;
}

void MusicList::add(std::string line) {
    std::lock_guard<std::mutex> guard(editLock);
    lines.push_back(std::move(line));
}

void MusicList::addk(std::string line) {
    // A directive line is the same in both notations, as when a file is read.
    std::string translated = musiclib::isDirectiveLine(line) ? std::move(line) : key2num(std::move(line));
    std::lock_guard<std::mutex> guard(editLock);
    lines.push_back(std::move(translated));
}

void MusicList::clear() {
    std::lock_guard<std::mutex> guard(editLock);
    lines.clear();
}

void MusicList::take(musiclib::ScoreReading reading, const std::string& name) {
    // Most scores have no problem: then nothing is kept.
    auto told = reading.voicesWithProblems.empty()
                    ? nullptr
                    : std::make_shared<const musiclib::ReportedVoices>(std::move(reading.voicesWithProblems));
    {
        std::lock_guard<std::mutex> guard(editLock);
        lines.swap(reading.lines);
        if (reading.speed) speed = *reading.speed;
        reportedWhenRead = std::move(told);
    }
    report(name, reading.check);
}

std::shared_ptr<const musiclib::ReportedVoices> MusicList::voicesReportedWhenRead() const {
    std::lock_guard<std::mutex> guard(editLock);
    return reportedWhenRead;
}

bool MusicList::copyIfChanged(std::int32_t& speedNow, std::vector<std::string>& linesNow) const {
    std::lock_guard<std::mutex> guard(editLock);
    speedNow = speed;
    if (linesNow == lines) return false;
    linesNow = lines;
    return true;
}

// A score is read beside the list and then taken in at once, so a player
// never sees half of it and never waits for the reading. Its problems are
// told once, now, and not again when it plays.
void MusicList::readFile(std::string fileName, bool keyboard) {
    take(musiclib::readScoreFile(fileName, keyboard, kMostReportedProblems), fileName);
}

void MusicList::read(std::istream& score, bool keyboard, std::string name, musiclib::ScoreLimits limits) {
    take(musiclib::readScore(score, keyboard, name, limits, kMostReportedProblems), name);
}

void MusicList::read(std::istream& score, bool keyboard) { read(score, keyboard, std::string()); }

void MusicList::readText(std::string text, bool keyboard) {
    std::istringstream score(std::move(text));  // takes the text over, with no copy
    read(score, keyboard);
}
