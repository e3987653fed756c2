// A full-screen curses game loop with background music: what a game does
// with the library each frame, and nothing else.
//
//     game_loop [--frames N] THEME.txt [OTHER.txt ...]
//
// Keys: p pauses and resumes (a short fade each way), l goes up a level (the
// music plays faster), n crossfades to the next score on the next bar line,
// o changes to the game-over tune on the bar and plays it once, space plays
// a line-clear effect over the music, [ and ] move the volume slider, q (or
// Ctrl-C) quits. --frames N quits by itself after N frames (about N / 30
// seconds), for a run without keys. The screen marks each beat as the
// music's own timeline reaches it.
//
// The library's messages (a score's problems, an output that cannot open,
// the sound server going away) come at any moment. Held, they are never
// printed over the screen: the loop takes them each frame and shows the
// latest in the status line, and what still waits at the end is printed
// once the screen is gone.
#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "music.h"

namespace {

constexpr std::chrono::milliseconds kFrame{33};
constexpr int kCtrlC = 3;

// Tunes made in the program rather than read from a file.
constexpr const char* kGameOverTune = "180\n5 4 3 2 1--\n3, 2, 1, 7,, 1,--\n";
// A line-clear effect: a rising glockenspiel run, each note ending with its step.
constexpr const char* kLineClear = "60\n#voice 1 program glockenspiel\n#voice 1 hold\n1^ 3^ 5^ 1^^\n";

// The score's tempo at level 1, a tenth faster each level after.
double tempoForLevel(int level) { return 1.0 + 0.1 * (level - 1); }

// The terminal in curses' full-screen mode for as long as this lives; the
// destructor gives it back as it was, however the loop ends.
struct Screen {
    Screen() {
        initscr();
        raw();  // Ctrl-C is a key, so that quitting always passes through endwin
        noecho();
        nodelay(stdscr, TRUE);
        keypad(stdscr, TRUE);
        curs_set(0);
    }
    ~Screen() { endwin(); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
};

struct Game {
    std::vector<std::string> scores;
    std::size_t scorePlaying = 0;
    bool gameOver = false;
    bool paused = false;
    int level = 1;
    int volume = 80;  // the slider, in percent: 50 sounds half as loud as 100
    std::string status;  // the latest message, shown in the status line
    attr_t statusLook = A_NORMAL;
};

// Beats as the music's timeline reaches them, counted on its thread.
std::atomic<int> beatsHeard{0};

void draw(const Game& game, const BGM& music) {
    erase();
    mvprintw(1, 2, "game_loop: background music in a full-screen program");
    const std::string playing = game.gameOver ? "the game-over tune" : game.scores[game.scorePlaying];
    mvprintw(3, 2, "score   %s", playing.c_str());
    mvprintw(4, 2, "level   %d (tempo x%.1f)", game.level, tempoForLevel(game.level));
    mvprintw(5, 2, "volume  %d%%", game.volume);
    const BGM::Position at = music.position();
    const char* state = game.paused ? "paused" : music.isPlaying() ? "playing" : "ended";
    mvprintw(6, 2, "music   %s, pass %d, paragraph %d, bar %d, beat %d, %.1f s", state, at.pass, at.paragraph, at.bar,
             at.beat, at.milliseconds / 1000);
    mvprintw(7, 2, "beat    %s", beatsHeard.load() % 2 == 0 ? "*" : " ");
    mvprintw(9, 2, "p pause   l level up   n next score   o game over   space effect   [ ] volume   q quit");
    // The status line: the latest message, cut to the screen's width.
    attron(game.statusLook);
    mvaddnstr(LINES - 1, 0, game.status.c_str(), COLS);
    attroff(game.statusLook);
    refresh();
}

// Takes the messages that came since the last frame; the latest is shown.
void takeMessages(Game& game) {
    for (const music::Message& message : music::takeMessages()) {
        game.status = message.text;
        game.statusLook = message.severity == music::Severity::error     ? A_BOLD | A_REVERSE
                          : message.severity == music::Severity::warning ? A_BOLD
                                                                         : A_NORMAL;
    }
}

// Handles the keys typed since the last frame; false once the game quits.
bool handleKeys(Game& game, BGM& music) {
    for (int key = getch(); key != ERR; key = getch()) {
        switch (key) {
            case 'q':
            case kCtrlC:
                return false;
            case 'p':
                // Falls to silence and holds where it is; the fade in goes on from that step.
                game.paused ? music.fadeIn(150) : music.fadeOut(150, BGM::AfterFade::Pause);
                game.paused = !game.paused;
                break;
            case 'l':
                // From the next step on, and in every score played after.
                music.setTempo(tempoForLevel(++game.level));
                break;
            case 'n':
                // On the playing tune's next bar line the new one begins, the
                // two crossing over half a second; a level's theme loops.
                game.scorePlaying = (game.scorePlaying + 1) % game.scores.size();
                game.gameOver = false;
                game.paused = false;  // a paused tune goes on to its bar line
                music.crossfadeTo(game.scores[game.scorePlaying], music::Boundary::Bar, 500);
                break;
            case 'o':
                // A cut on the bar line, in time with the music; the tune plays
                // once, then isPlaying() is false.
                game.gameOver = true;
                game.paused = false;
                music.crossfadeTo(music::ScoreText{kGameOverTune}, music::Boundary::Bar, 0, 1);
                break;
            case ' ':
                // Over the music at once, on a channel of its own: as often as lines clear.
                music.playEffect(music::ScoreText{kLineClear}, 100);
                break;
            case '[':
            case ']':
                // The slider's share of full loudness, at once: 50% sounds half as loud.
                game.volume = std::max(0, std::min(100, game.volume + (key == ']' ? 10 : -10)));
                music.setLevel(game.volume / 100.0);
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    long frames = -1;  // until q
    Game game;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--frames" && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
        } else {
            game.scores.push_back(argument);
        }
    }
    if (game.scores.empty()) {
        std::fprintf(stderr, "usage: game_loop [--frames N] THEME.txt [OTHER.txt ...]\n");
        return 2;
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "game_loop: a full-screen program needs a terminal\n");
        return 2;
    }
    std::setlocale(LC_ALL, "");  // curses draws the messages' UTF-8

    // Before the first player: from here on nothing is printed over the
    // screen, and every message waits for takeMessages.
    music::holdMessages(true);
    {
        const Screen screen;
        // Made after the screen, so destroyed before it: the music has ended
        // when endwin gives the terminal back.
        BGM music(game.scores[0], 79);
        music.setLevel(game.volume / 100.0);
        music.onBeat([](const music::Beat&) { ++beatsHeard; });  // on the music's thread: keep it short
        music.play();
        for (long frame = 0; frame != frames; ++frame) {
            if (!handleKeys(game, music)) break;
            takeMessages(game);
            draw(game, music);
            std::this_thread::sleep_for(kFrame);
        }
        music.stopNow();  // a 30 ms fade rather than the rest of the step
    }
    // The screen is gone: what came too late for the status line is printed.
    for (const music::Message& message : music::takeMessages()) {
        std::fprintf(stderr, "music: %s\n", message.text.c_str());
    }
    music::holdMessages(false);  // and so is anything later, as it comes
    return 0;
}
