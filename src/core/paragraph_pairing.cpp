// Which lines of a list play together: the paragraphs a pass walks.
#include "music/pass_schedule.h"

namespace musiclib {

std::optional<Paragraph> nextParagraph(const std::vector<std::string>& lines, std::size_t from) {
    std::size_t i = from;
    while (i < lines.size() && lines[i].empty()) ++i;
    if (i >= lines.size()) return std::nullopt;
    Paragraph paragraph;
    paragraph.first = i;
    if (i + 1 < lines.size() && !lines[i + 1].empty()) {
        ++i;
        paragraph.second = i;
    }
    paragraph.next = i + 1;
    return paragraph;
}

}  // namespace musiclib
