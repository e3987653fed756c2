/*
 * Reads a score's directive lines into held directives and their problems, and turns held
 * directives into settings, MIDI channels, drum keys and GM programs. `readDirectives` walks the
 * lines once: each directive line goes to `DirectiveReader::line`, and every other non-empty line
 * is marked as a voice line. `finish` must then run, because it checks whether a repeat is still
 * open and whether a voice follows `#loop`, which needs all lines seen. The reader fills the
 * caller's `ScoreDirectives` in line order, linking each repeat, its endings and its `#end`
 * through `partner` indexes. GM names are matched in a normalized form, and near misses get
 * suggestions by edit distance.
 */
#include "core/score_directives.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace musiclib {
namespace {

// Indexed by GM program from 0. `programNames` derives every alias from these strings, and
// `gmProgramName` returns them as they stand.
constexpr std::array<std::string_view, 128> kGmPrograms = {
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavinet",
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
    "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
    "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
    "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar Harmonics",
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
    "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    "Violin", "Viola", "Cello", "Contrabass",
    "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    "String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2",
    "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit",
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
    "French Horn", "Brass Section", "Synth Brass 1", "Synth Brass 2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax",
    "Oboe", "English Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute",
    "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)",
    "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)",
    "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
    "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    "Sitar", "Banjo", "Shamisen", "Koto",
    "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
    "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
    "Telephone Ring", "Helicopter", "Applause", "Gunshot",
};

// Short names people use for a family's usual member.
struct Shorthand {
    std::string_view name;
    // From 0, like an index into `kGmPrograms`.
    int program;
};
// Appended after every GM-derived name in `programNames`. Because lookups take the first match, a
// shorthand that normalizes like an earlier entry is never the one returned.
constexpr Shorthand kShorthands[] = {
    {"piano", 0},   {"electric piano", 4}, {"organ", 16},   {"guitar", 24},  {"electric guitar", 27},
    {"bass", 33},   {"synth bass", 38},    {"strings", 48}, {"choir", 52},   {"brass", 61},
    {"sax", 65},    {"saxophone", 65},     {"harp", 46},    {"bells", 14},   {"square", 80},
    {"saw", 81},    {"sawtooth", 81},
};

// Lower case, letters and digits only: "Lead 1 (square)" is "lead1square".
std::string normalized(std::string_view name) {
    std::string out;
    for (const char c : name) {
        // The casts to unsigned char keep negative `char` values out of `isalnum` and `tolower`,
        // which need values representable as unsigned char.
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Every name a program answers to, normalized, with its program.
const std::vector<std::pair<std::string, int>>& programNames() {
    // Built once, on the first call; C++ makes this static initialization run a single time even
    // with concurrent callers. Entries keep GM order, then the shorthands, and callers rely on the
    // first match winning.
    static const std::vector<std::pair<std::string, int>> names = [] {
        std::vector<std::pair<std::string, int>> all;
        for (int program = 0; program < 128; ++program) {
            const std::string_view name = kGmPrograms[static_cast<std::size_t>(program)];
            all.emplace_back(normalized(name), program);
            const std::size_t open = name.find(" (");
            if (open == std::string_view::npos) continue;
            // "Lead 1 (square)": also "square lead", "lead square" and "lead 1".
            const std::string_view family = name.substr(0, name.find(' '));
            // This takes the text between " (" and the final character, assumed to be ')'. For
            // "Lead 1 (square)", of size 15 with `open` 6, it is `substr(8, 6)`, which is
            // "square".
            const std::string_view kind = name.substr(open + 2, name.size() - open - 3);
            all.emplace_back(normalized(std::string(kind) + std::string(family)), program);
            all.emplace_back(normalized(std::string(family) + std::string(kind)), program);
            // Several programs can yield the same entry. "acousticguitar" comes from both 24 and
            // 25, so a lookup finds 24.
            all.emplace_back(normalized(name.substr(0, open)), program);
        }
        for (const Shorthand& shorthand : kShorthands) all.emplace_back(normalized(shorthand.name), shorthand.program);
        return all;
    }();
    return names;
}

// Levenshtein distance kept in one row. Before the update, `row[j]` holds the distance from
// `a[0..i-1)` to `b[0..j)`, and `diagonal` keeps the previous row's `row[j-1]`. The cost is
// O(|a|·|b|) time and O(|b|) space; "tmpo" against "tempo" gives 1.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The nearest of `candidates` to `word`, when it is near enough to be what
// was meant.
template <typename Names>
std::optional<std::string> nearest(std::string_view word, const Names& candidates) {
    std::optional<std::string> best;
    // A match needs a distance of at most max(2, size/3): 2 for "tmpo", 4 for a 12-character word.
    // Because the test is strict, a tie keeps the earlier candidate.
    std::size_t bestDistance = std::max<std::size_t>(2, word.size() / 3) + 1;
    for (const auto& candidate : candidates) {
        const std::size_t distance = editDistance(word, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = std::string(candidate);
        }
    }
    return best;
}

// The names `line` dispatches on. They also serve for suggestions and for the comment-line
// warning, so a new directive needs adding here as well.
constexpr std::string_view kDirectiveNames[] = {"loop", "tempo", "key", "voices", "voice", "repeat", "ending", "end"};
constexpr std::string_view kVoiceSettings[] = {"program", "drums", "hold", "ring", "volume"};

const std::string_view kDirectivesHint =
    "the directives are #loop, #tempo MS, #key 1=D, #voices N, #voice N program P, #voice N drums, "
    "#voice N hold, #voice N ring, #voice N volume P%, #repeat N, #ending N and #end; "
    "'# ' with a space begins a comment";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The words of a directive line, each with its column from 1.
struct Word {
    std::string_view text;
    std::size_t column = 0;
};

// Starts at index `from`, which `line` sets just past the '#'. "#tempo 400" from 1 gives "tempo"
// at column 2 and "400" at column 8.
std::vector<Word> wordsOf(std::string_view line, std::size_t from) {
    std::vector<Word> words;
    std::size_t i = from;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        words.push_back({line.substr(start, i - start), start + 1});
    }
    return words;
}

// `from_chars` takes a leading '-' but no '+' or blank. The whole text must be consumed, so empty
// text, "60%" and out-of-range values all yield nullopt.
std::optional<long long> wholeNumber(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Semitones from C, nearest up or down: 1=G sounds a fourth below, not a fifth above.
std::optional<int> keyOffset(std::string_view key) {
    if (key.empty() || key.size() > 2) return std::nullopt;
    // Indexed by `letter - 'A'`, so the order runs A to G.
    static constexpr int kFromC[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    // The letter may be lower case, but the accidental is case-sensitive. "bb" is B flat, with an
    // offset of 10 reduced to -2.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    if (letter < 'A' || letter > 'G') return std::nullopt;
    int offset = kFromC[letter - 'A'];
    if (key.size() == 2) {
        if (key[1] == '#') {
            ++offset;
        } else if (key[1] == 'b') {
            --offset;
        } else {
            return std::nullopt;
        }
    }
    // Maps the offset into -5..6. G has 7: (12 % 12 + 12) % 12 - 5 gives -5. F# has 6: 11 - 5
    // gives 6. B# has 12, which wraps to 0.
    return ((offset + 5) % 12 + 12) % 12 - 5;
}

// Ending numbers: "1", "2", "1,2", "1-3".
std::optional<std::uint64_t> endingTimes(std::string_view text, int repeatTimes) {
    std::uint64_t times = 0;
    std::size_t i = 0;
    // Because the loop runs while `i <= size`, empty text and a trailing comma each parse an empty
    // part, which fails `wholeNumber`, so nullopt is returned. After the last part, `i` becomes
    // `size + 1`, which ends the loop.
    while (i <= text.size()) {
        const std::size_t comma = std::min(text.find(',', i), text.size());
        const std::string_view part = text.substr(i, comma - i);
        const std::size_t dash = part.find('-');
        const auto first = wholeNumber(part.substr(0, dash));
        // Without a dash, `substr(0, npos)` is the whole part, and first and last are the same
        // number.
        const auto last = dash == std::string_view::npos ? first : wholeNumber(part.substr(dash + 1));
        if (!first || !last || *first < 1 || *last < *first || *last > repeatTimes) return std::nullopt;
        for (long long t = *first; t <= *last; ++t) times |= std::uint64_t{1} << (t - 1);
        i = comma + 1;
    }
    return times;
}

// Holds the state that spans lines. It keeps the open repeat, its latest ending, the ending times
// already taken, and the columns of `#repeat` and `#loop`, which `finish` needs for its messages.
class DirectiveReader {
public:
    explicit DirectiveReader(ScoreDirectives& found) : found(found) {}

    void line(std::size_t index, std::string_view text) {
        std::size_t hash = 0;
        while (isBlank(text[hash])) ++hash;
        const std::size_t nameStart = hash + 1;
        // '#' at the end of the line or before a blank begins a comment. Otherwise the character
        // after '#' is not blank, so `words` has at least one entry.
        if (nameStart >= text.size() || isBlank(text[nameStart])) {
            commentLine(index, text, nameStart);
            return;
        }
        const std::vector<Word> words = wordsOf(text, nameStart);
        // Set before dispatch: `add` and `problem` stamp this line on what they record.
        lineIndex = index;
        const std::string_view name = words[0].text;
        if (name == "loop") return loop(words);
        if (name == "tempo") return tempo(words);
        if (name == "key") return key(words);
        if (name == "voices") return voices(words);
        if (name == "voice") return voice(words, text);
        if (name == "repeat") return repeat(words);
        if (name == "ending") return ending(words);
        if (name == "end") return end(words);
        std::string message = "#" + std::string(name) + " is no directive";
        if (const auto meant = nearest(name, kDirectiveNames)) message += ": did you mean #" + *meant + "?";
        // `nameStart + 1` is the name's column counted from 1. "#tmpo" gets the message "did you
        // mean #tempo?".
        problem(nameStart + 1, message, std::string(kDirectivesHint));
    }

    // Only after all lines. An unclosed repeat drops itself and every directive recorded after it.
    // A `#loop` whose later lines hold no voice line is then erased as well.
    void finish() {
        if (openRepeat) {
            const Directive& repeat = found.directives[*openRepeat];
            problemAt(repeat.line, repeatColumn, "#repeat " + std::to_string(repeat.value) + " has no #end",
                      "write #end after the paragraphs to repeat; the repeat is left out");
            dropFrom(*openRepeat);
        }
        if (found.loop) {
            bool voiceFollows = false;
            for (std::size_t i = found.directives[*found.loop].line + 1; i < lines && !voiceFollows; ++i) {
                voiceFollows = voiceLines[i];
            }
            if (!voiceFollows) {
                problemAt(found.directives[*found.loop].line, loopColumn, "no voice follows #loop, so nothing would loop",
                          "put #loop before the paragraph that every later pass begins with");
                found.directives.erase(found.directives.begin() + static_cast<std::ptrdiff_t>(*found.loop));
                found.loop.reset();
            }
        }
        // Only directives that held count, because `anyVoiceDirective` is set in `add`.
        found.channelPerVoice = anyVoiceDirective;
    }

    // Filled by `readDirectives`, and read by `finish` to find a voice after `#loop`.
    std::vector<bool> voiceLines;  // a line that is neither empty nor a directive line
    std::size_t lines = 0;

private:
    void problem(std::size_t column, std::string message, std::string hint, Severity severity = Severity::error) {
        problemAt(lineIndex, column, std::move(message), std::move(hint), severity);
    }
    void problemAt(std::size_t line, std::size_t column, std::string message, std::string hint,
                   Severity severity = Severity::error) {
        found.problems.push_back({severity, line, column, std::move(message), std::move(hint)});
    }
    void add(Directive directive) {
        directive.line = lineIndex;
        // This range test depends on `voiceProgram` to `voiceVolume` being contiguous in
        // `DirectiveKind`. Reordering the enum would change which kinds count.
        anyVoiceDirective = anyVoiceDirective || (directive.kind >= DirectiveKind::voiceProgram &&
                                                  directive.kind <= DirectiveKind::voiceVolume);
        found.directives.push_back(directive);
    }
    // Drops the directives from `index` on: a repeat that never closes.
    void dropFrom(std::size_t index) {
        // Truncates `found.directives` at `index`. The loop index is cleared too when it pointed
        // into the removed part.
        found.directives.resize(index);
        openRepeat.reset();
        if (found.loop && *found.loop >= index) found.loop.reset();
    }
    // `count` is the number of words the form takes, its name included. The first word past them
    // is reported, and the directive is then left out by its caller.
    bool noMore(const std::vector<Word>& words, std::size_t count, std::string_view form) {
        if (words.size() <= count) return true;
        problem(words[count].column, "#" + std::string(words[0].text) + " takes no more than this: " + std::string(form),
                "remove \"" + std::string(words[count].text) + "\"; one directive a line");
        return false;
    }
    std::optional<long long> numberAt(const std::vector<Word>& words, std::size_t at, std::string_view form,
                                      long long least, long long most, std::string_view what) {
        if (words.size() <= at) {
            // The column is just past the last word, where the number was expected. For "#tempo"
            // that is 2 + 5 = 7.
            problem(words.back().column + words.back().text.size(), "#" + std::string(words[0].text) + " needs " +
                    std::string(what), "write " + std::string(form));
            return std::nullopt;
        }
        const auto value = wholeNumber(words[at].text);
        if (!value || *value < least || *value > most) {
            problem(words[at].column, "\"" + std::string(words[at].text) + "\" is not " + std::string(what) + ", " +
                    std::to_string(least) + " to " + std::to_string(most), "write " + std::string(form));
            return std::nullopt;
        }
        return value;
    }

    // Only a first word equal to a directive name draws the warning: "# loop" does, while "#
    // looping" and a bare '#' do not.
    void commentLine(std::size_t index, std::string_view text, std::size_t from) {
        // "# loop": a directive's name, but a comment; perhaps the space is a slip.
        const std::vector<Word> words = wordsOf(text, from);
        if (words.empty()) return;
        for (const std::string_view name : kDirectiveNames) {
            if (words[0].text == name) {
                problemAt(index, words[0].column,
                          "a comment that begins with the directive name " + std::string(name) +
                              ": it is a comment, and does nothing",
                          "for the directive write #" + std::string(name) + " without the space", Severity::warning);
                return;
            }
        }
    }

    void loop(const std::vector<Word>& words) {
        if (!noMore(words, 1, "#loop")) return;
        if (found.loop) {
            problem(words[0].column, "a second #loop: a score loops from one place",
                    "keep the #loop where every later pass should begin");
            return;
        }
        if (openRepeat) {
            problem(words[0].column, "#loop inside a #repeat", "put #loop before the #repeat or after its #end");
            return;
        }
        loopColumn = words[0].column;
        // Taken before `add`, so this is the loop's own index.
        found.loop = found.directives.size();
        add({0, DirectiveKind::loop});
    }

    void tempo(const std::vector<Word>& words) {
        const auto ms = numberAt(words, 1, "#tempo MS, the milliseconds a beat, as in #tempo 400", 1,
                                 kSlowestDirectiveTempo, "the milliseconds a beat");
        if (!ms || !noMore(words, 2, "#tempo MS")) return;
        add({0, DirectiveKind::tempo, 0, static_cast<int>(*ms)});
    }

    void key(const std::vector<Word>& words) {
        constexpr std::string_view form = "#key 1=D: the key degree 1 sounds, C D E F G A B with # or b";
        // When the second word is missing, the column points just past "#key". Otherwise it points
        // at the word that lacks "1=".
        if (words.size() < 2 || words[1].text.substr(0, 2) != "1=") {
            problem(words.size() < 2 ? words[0].column + words[0].text.size() : words[1].column,
                    "#key needs the key degree 1 sounds, as 1=D", std::string(form));
            return;
        }
        const auto offset = keyOffset(words[1].text.substr(2));
        if (!offset) {
            // Adding 2 points past "1=" at the key itself.
            problem(words[1].column + 2, "\"" + std::string(words[1].text.substr(2)) + "\" is no key",
                    std::string(form));
            return;
        }
        if (!noMore(words, 2, "#key 1=D")) return;
        add({0, DirectiveKind::key, 0, *offset});
    }

    void voices(const std::vector<Word>& words) {
        const auto count = numberAt(words, 1, "#voices N: how many voices a paragraph holds, 1 to 16", 1, kMostVoices,
                                    "a number of voices");
        if (!count || !noMore(words, 2, "#voices N")) return;
        add({0, DirectiveKind::voices, 0, static_cast<int>(*count)});
    }

    void voice(const std::vector<Word>& words, std::string_view text) {
        const auto number = numberAt(words, 1, "#voice N SETTING, N the voice's place in its paragraph, 1 to 16", 1,
                                     kMostVoices, "a voice's number");
        if (!number) return;
        // The directive stores the voice from 0, while the text counts from 1.
        const int v = static_cast<int>(*number) - 1;
        if (words.size() < 3) {
            problem(words[1].column + words[1].text.size(), "#voice " + std::to_string(*number) + " needs a setting",
                    "write program P, drums, hold, ring or volume P% after it");
            return;
        }
        const std::string_view setting = words[2].text;
        if (setting == "drums" || setting == "hold" || setting == "ring") {
            if (!noMore(words, 3, "#voice N " + std::string(setting))) return;
            const DirectiveKind kind = setting == "drums"  ? DirectiveKind::voiceDrums
                                       : setting == "hold" ? DirectiveKind::voiceHold
                                                           : DirectiveKind::voiceRing;
            add({0, kind, v});
            return;
        }
        if (setting == "volume") {
            std::string_view share = words.size() > 3 ? words[3].text : std::string_view();
            // The '%' is optional, so "60%" and "60" both give 60. A missing fourth word leaves
            // `share` empty, which fails `wholeNumber`.
            if (!share.empty() && share.back() == '%') share.remove_suffix(1);
            const auto percent = wholeNumber(share);
            if (words.size() < 4 || !percent || *percent < 0 || *percent > kMostVolumePercent) {
                problem(words.size() > 3 ? words[3].column : words[2].column + setting.size(),
                        "#voice N volume needs a share of the player's volume, 0% to " +
                            std::to_string(kMostVolumePercent) + "%",
                        "write as in #voice " + std::to_string(*number) + " volume 60%");
                return;
            }
            if (!noMore(words, 4, "#voice N volume P%")) return;
            add({0, DirectiveKind::voiceVolume, v, static_cast<int>(*percent)});
            return;
        }
        if (setting == "program") {
            if (words.size() < 4) {
                problem(words[2].column + setting.size(), "#voice N program needs a GM program",
                        "write its number, 1 to 128, or its name, as in program violin or program square lead");
                return;
            }
            // The rest of the line is the name: "square lead".
            const std::string_view name = text.substr(words[3].column - 1);
            if (const auto number = wholeNumber(words[3].text)) {
                // A number must stand alone. "program 41 strings" is reported rather than read as
                // a name.
                if (*number < 1 || *number > 128 || words.size() > 4) {
                    problem(words[3].column, "\"" + std::string(name) + "\" is no GM program: they are 1 to 128",
                            "write its number, 1 to 128, as GM counts, or its name");
                    return;
                }
                // The text counts programs from 1 as GM does, and the directive stores them from
                // 0.
                add({0, DirectiveKind::voiceProgram, v, static_cast<int>(*number) - 1});
                return;
            }
            const auto program = gmProgramByName(name);
            if (!program) {
                std::string message = "\"" + std::string(name) + "\" is no GM program";
                std::vector<std::string> known;
                for (const auto& entry : programNames()) known.push_back(entry.first);
                if (const auto meant = nearest(normalized(name), known)) {
                    // The suggestion came from this same list, so `find_if` always finds it. The
                    // message shows GM's own spelling: "violn" suggests "Violin".
                    const auto it = std::find_if(programNames().begin(), programNames().end(),
                                                 [&](const auto& entry) { return entry.first == *meant; });
                    message += ": did you mean " + std::string(gmProgramName(it->second)) + "?";
                }
                problem(words[3].column, message,
                        "write a GM name, as in violin, square lead or acoustic bass, or its number, 1 to 128");
                return;
            }
            add({0, DirectiveKind::voiceProgram, v, *program});
            return;
        }
        std::string message = "\"" + std::string(setting) + "\" is no setting of a voice";
        if (const auto meant = nearest(setting, kVoiceSettings)) message += ": did you mean " + *meant + "?";
        problem(words[2].column, message, "a voice takes program P, drums, hold, ring or volume P%");
    }

    void repeat(const std::vector<Word>& words) {
        const auto times = numberAt(words, 1, "#repeat N: the paragraphs up to #end play N times", 1, kMostRepeats,
                                    "how many times");
        if (!times || !noMore(words, 2, "#repeat N")) return;
        if (openRepeat) {
            problem(words[0].column, "a #repeat inside a #repeat", "close the first with #end before the second");
            return;
        }
        repeatColumn = words[0].column;
        // The repeat's index before `add`. It is the start of the chain that its endings and
        // `#end` link through `partner`.
        openRepeat = found.directives.size();
        lastOfRepeat = *openRepeat;
        // Cleared so the endings of an earlier, closed repeat do not block this one.
        endingTimesSeen = 0;
        add({0, DirectiveKind::repeat, 0, static_cast<int>(*times)});
    }

    void ending(const std::vector<Word>& words) {
        if (!openRepeat) {
            problem(words[0].column, "#ending outside a #repeat", "put the endings between #repeat N and its #end");
            return;
        }
        const int times = found.directives[*openRepeat].value;
        const std::string form = "#ending T: the times of the repeat, 1 to " + std::to_string(times) +
                                 ", that play the paragraphs after it, as in #ending 1 or #ending 1-2,4";
        if (words.size() < 2) {
            problem(words[0].column + words[0].text.size(), "#ending needs the times it plays on", form);
            return;
        }
        const auto playsOn = endingTimes(words[1].text, times);
        if (!playsOn) {
            problem(words[1].column, "\"" + std::string(words[1].text) + "\" is not times of this #repeat " +
                    std::to_string(times), form);
            return;
        }
        // The times must be disjoint. With `#repeat 3` and `#ending 1-2`, a later `#ending 2` is
        // refused, while `#ending 3` holds.
        if ((*playsOn & endingTimesSeen) != 0) {
            problem(words[1].column, "an earlier #ending of this repeat already plays on one of these times", form);
            return;
        }
        if (!noMore(words, 2, "#ending T")) return;
        endingTimesSeen |= *playsOn;
        // Links the previous member of the chain, the repeat or its latest ending, to this ending.
        // This happens before `add`, so `size()` is this ending's index.
        found.directives[lastOfRepeat].partner = found.directives.size();
        lastOfRepeat = found.directives.size();
        Directive directive{0, DirectiveKind::ending};
        directive.times = *playsOn;
        add(directive);
    }

    void end(const std::vector<Word>& words) {
        if (!openRepeat) {
            problem(words[0].column, "#end without a #repeat", "remove it, or put #repeat N where the repeat begins");
            return;
        }
        if (!noMore(words, 1, "#end")) return;
        const std::size_t index = found.directives.size();
        // The last ending, or the repeat itself when it has no ending, points at this `#end`. The
        // repeat always points at it directly as well.
        found.directives[lastOfRepeat].partner = index;
        found.directives[*openRepeat].partner = index;
        Directive directive{0, DirectiveKind::end};
        directive.partner = *openRepeat;
        add(directive);
        openRepeat.reset();
    }

    ScoreDirectives& found;
    std::size_t lineIndex = 0;
    std::optional<std::size_t> openRepeat;
    std::size_t lastOfRepeat = 0;  // the repeat's latest ending, or the repeat itself
    std::uint64_t endingTimesSeen = 0;
    std::size_t repeatColumn = 0;
    std::size_t loopColumn = 0;
    bool anyVoiceDirective = false;
};

}  // namespace

// Only the first character that is not a blank decides. An empty line, or one of blanks alone, is
// no directive line.
bool isDirectiveLine(std::string_view line) {
    for (const char c : line) {
        if (!isBlank(c)) return c == '#';
    }
    return false;
}

bool anyDirectiveLine(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return isDirectiveLine(line); });
}

ScoreDirectives readDirectives(const std::vector<std::string>& lines) {
    ScoreDirectives found;
    DirectiveReader reader(found);
    reader.lines = lines.size();
    reader.voiceLines.assign(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isDirectiveLine(lines[i])) {
            reader.line(i, lines[i]);
        } else {
            // Only emptiness is tested, so a line of blanks counts as a voice line for the `#loop`
            // check.
            reader.voiceLines[i] = !lines[i].empty();
        }
    }
    reader.finish();
    return found;
}

void applyDirective(ScoreSettings& settings, const Directive& directive) {
    // The clamp keeps the reference valid for every kind, including those whose `voice` stays 0.
    VoiceSetting& voice = settings.voice[static_cast<std::size_t>(std::clamp(directive.voice, 0, kMostVoices - 1))];
    switch (directive.kind) {
        case DirectiveKind::tempo: settings.speed = directive.value; break;
        case DirectiveKind::key: settings.transpose = directive.value; break;
        case DirectiveKind::voices: settings.voices = directive.value; break;
        case DirectiveKind::voiceProgram:
            // Choosing a program turns drums off, and a later `drums` turns them on again. The
            // directive applied last wins.
            voice.program = directive.value;
            voice.drums = false;
            break;
        case DirectiveKind::voiceDrums: voice.drums = true; break;
        case DirectiveKind::voiceHold: voice.hold = true; break;
        // `ring` only clears `hold`.
        case DirectiveKind::voiceRing: voice.hold = false; break;
        case DirectiveKind::voiceVolume: voice.volumePercent = directive.value; break;
        case DirectiveKind::loop:
        case DirectiveKind::repeat:
        case DirectiveKind::ending:
        case DirectiveKind::end: break;
    }
}

// `voice` must be a valid index into `settings.voice`. With `kDrumChannel` 9, voice 8 plays on
// channel 8, voice 9 on channel 10, and voice 14 on channel 15.
int channelOf(const ScoreSettings& settings, bool channelPerVoice, int voice) {
    if (settings.voice[static_cast<std::size_t>(voice)].drums) return kDrumChannel;
    if (!channelPerVoice) return 0;
    // The percussion channel is skipped; a sixteenth voice that is no drum
    // shares the last channel.
    return std::min(voice < kDrumChannel ? voice : voice + 1, 15);
}

// A linear search of the table. Degree 3 one row up and sharp gives 59, and a combination that is
// not listed gives nullopt.
std::optional<int> drumKey(int degree, int rows, bool sharp) {
    struct Drum {
        int degree, rows;
        bool sharp;
        int key;
    };
    static constexpr Drum kDrums[] = {
        {1, 0, false, 36}, {1, -1, false, 35}, {1, 0, true, 37},                       // kick, bass drum, side stick
        {2, 0, false, 38}, {2, 0, true, 39},   {2, -1, false, 40},                     // snare, clap, electric snare
        {3, 0, false, 42}, {3, 0, true, 44},   {3, 1, false, 51}, {3, 1, true, 59},    // hi-hat, pedal, rides
        {4, 0, false, 46}, {4, 1, false, 53},  {4, 0, true, 54},  {4, -1, false, 56},  // open hat, bell, tambourine, cowbell
        {5, 0, false, 45}, {5, -1, false, 43}, {5, -2, false, 41}, {5, 0, true, 47},   // low, floor and low-mid toms
        {6, 0, false, 50}, {6, -1, false, 48},                                         // high and high-mid toms
        {7, 0, false, 49}, {7, 1, false, 57},  {7, 0, true, 55},  {7, -1, false, 52},  // crashes, splash, china
    };
    for (const Drum& drum : kDrums) {
        if (drum.degree == degree && drum.rows == rows && drum.sharp == sharp) return drum.key;
    }
    return std::nullopt;
}

std::optional<int> gmProgramByName(std::string_view name) {
    const std::string wanted = normalized(name);
    // A name with no letters or digits, such as "()", normalizes to nothing and matches no entry.
    if (wanted.empty()) return std::nullopt;
    // The first match in table order wins, which is why "acoustic guitar" finds program 24.
    for (const auto& [known, program] : programNames()) {
        if (known == wanted) return program;
    }
    return std::nullopt;
}

std::string_view gmProgramName(int program) {
    // A program outside 0..127 gives an empty view rather than an index out of range.
    return program >= 0 && program < 128 ? kGmPrograms[static_cast<std::size_t>(program)] : std::string_view();
}

}  // namespace musiclib
