// Which lines of a list play together: the paragraphs a pass walks.
#include "core/score_directives.h"
#include "music/pass_schedule.h"

namespace musiclib {

// Skips empty and directive lines from `from`, returning nullopt if nothing else remains. It then
// takes the following non-empty lines up to the clamped limit; directive lines among them are
// passed over without ending the run. A line of spaces is not empty, so it counts as a voice.
std::optional<Paragraph> nextParagraph(const std::vector<std::string>& lines, std::size_t from, int mostVoices) {
    std::size_t i = from;
    while (i < lines.size() && (lines[i].empty() || isDirectiveLine(lines[i]))) ++i;
    if (i >= lines.size()) return std::nullopt;
    Paragraph paragraph;
    const int most = mostVoices < 1 ? 1 : mostVoices > kMostVoices ? kMostVoices : mostVoices;
    paragraph.voiceLines[0] = i;
    paragraph.voiceCount = 1;
    std::size_t last = i;
    for (std::size_t j = i + 1; j < lines.size() && paragraph.voiceCount < most && !lines[j].empty(); ++j) {
        if (isDirectiveLine(lines[j])) continue;
        paragraph.voiceLines[static_cast<std::size_t>(paragraph.voiceCount++)] = j;
        last = j;
    }
    paragraph.first = i;
    if (paragraph.voiceCount > 1) paragraph.second = paragraph.voiceLines[1];
    paragraph.next = last + 1;
    return paragraph;
}

}  // namespace musiclib
