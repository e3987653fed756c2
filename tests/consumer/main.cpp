/*
 * Builds a program on music.h alone, using BGM and key2num.
 */
#include "music.h"

int main() {
    BGM music("no-such-score.txt", 79);
    music.play();
    music.stop();
    return key2num("t") == " 1 " ? 0 : 1;
}
