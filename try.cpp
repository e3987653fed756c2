// The demonstration: music in the background while the console does sums.
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>

#include "music.h"
#include "music/console_key.h"

namespace {

enum class Number { Read, OutOfRange, Missing };

// Reads a decimal integer from standard input as "%d" does (white space
// skipped, a sign, digits up to the first other character), but tells a
// number beyond int from no number instead of wrapping it.
Number readInt(long long& value) {
    int c = std::getchar();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') c = std::getchar();
    const bool negative = c == '-';
    if (c == '-' || c == '+') c = std::getchar();
    if (c < '0' || c > '9') {
        if (c != EOF) std::ungetc(c, stdin);
        return Number::Missing;
    }
    // Past this magnitude the digits only matter as more of the same number.
    constexpr long long kBeyond = -static_cast<long long>(std::numeric_limits<int>::min()) + 1;
    long long magnitude = 0;
    for (; c >= '0' && c <= '9'; c = std::getchar()) {
        if (magnitude < kBeyond) magnitude = magnitude * 10 + (c - '0');
    }
    if (c != EOF) std::ungetc(c, stdin);
    value = negative ? -magnitude : magnitude;
    return value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max() ? Number::OutOfRange
                                                                                             : Number::Read;
}

}  // namespace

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
    long long a = 0;
    long long b = 0;
    const Number first = readInt(a);
    const Number second = first == Number::Missing ? Number::Missing : readInt(b);
    if (first == Number::Missing || second == Number::Missing) {
        std::printf("A and B must be two integers\n");
    } else if (first == Number::OutOfRange || second == Number::OutOfRange) {
        std::printf("A and B are out of range: each must be from %d to %d\n", std::numeric_limits<int>::min(),
                    std::numeric_limits<int>::max());
    } else {
        // Both fit in int, so their sum fits in long long: it is printed exactly.
        std::printf("A + B = %lld\n", a + b);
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
