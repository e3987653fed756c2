// The demonstration: music in the background while the console does sums.
#include <cstdio>
#include <iostream>
#include <string>

#include "music.h"
#include "music/console_key.h"

int main() {
    std::printf("Please Input FILE NAME (without .txt)\n");
    std::fflush(stdout);
    std::string name;
    std::cin >> name;
    name += ".txt";

    BGM music(name, 79);
    music.play();

    std::printf("Please Input A & B\n");
    std::fflush(stdout);
    int a = 0;
    int b = 0;
    if (std::scanf("%d %d", &a, &b) == 2) {
        std::printf("A + B = %d\n", static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)));
    } else {
        std::printf("A and B must be two integers\n");
    }
    // The rest of the numbers' line goes with them, as at a terminal, where
    // Enter handed it over with them; the key is what comes after it.
    if (!music::inputIsTerminal()) {
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        }
    }

    std::printf("Press Any Key to EXIT\n");
    std::fflush(stdout);
    music::readKey();

    music.stop();
    return 0;
}
