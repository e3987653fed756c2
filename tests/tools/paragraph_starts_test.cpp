// bgm play's status line: where each paragraph of a pass starts, with the
// score's directives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paragraph_starts.h"

namespace {

std::vector<std::string> linesOf(const std::string& score) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = score.find('\n', from)) != std::string::npos; from = end + 1) {
        lines.push_back(score.substr(from, end - from));
    }
    lines.push_back(score.substr(from));
    return lines;
}

TEST(ParagraphStarts, FollowTheTempoTheVoicesAndTheLoop) {
    struct Case {
        const char* name;
        const char* score;
        musiclib::PassStart start;
        std::vector<double> starts;  // at 500 ms a beat
    };
    const Case cases[] = {
        {"two voices", "1 2\n3\n\n4 5 6\n7", musiclib::PassStart::top, {0, 1000}},
        // Three lines together are one paragraph, not a paragraph and the start of the next.
        {"three voices", "#voices 3\n1\n2\n3 3\n\n4\n5\n6", musiclib::PassStart::top, {0, 1000}},
        {"a comment between voices", "1 2\n# the bass\n5,\n\n3", musiclib::PassStart::top, {0, 1000}},
        // Two beats at 500 ms, two at 250 ms, then the score's own speed again.
        {"tempo", "1 2\n\n#tempo 250\n3 4\n\n#tempo 500\n5 6\n\n7", musiclib::PassStart::top, {0, 1000, 1500, 2500}},
        {"loop, first pass", "1 2\n\n#loop\n#tempo 250\n3 4\n\n5", musiclib::PassStart::top, {0, 1000, 1500}},
        {"loop, later pass", "1 2\n\n#loop\n#tempo 250\n3 4\n\n5", musiclib::PassStart::loop, {0, 500}},
        {"a repeat", "#repeat 2\n1 2\n\n#end\n3", musiclib::PassStart::top, {0, 1000, 2000}},
        {"rests", "0 0\n\n1", musiclib::PassStart::top, {0, 1000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bgm::paragraphStartsOf(linesOf(c.score), 500, c.start), c.starts) << c.name;
    }
}

}  // namespace
