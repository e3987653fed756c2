#include <fstream>
#include <istream>
#include <limits>

#include "music.h"

MusicList::MusicList(std::int32_t initialSpeed) : speed(initialSpeed) {}

void MusicList::add(std::string line) { lines.push_back(std::move(line)); }

void MusicList::addk(std::string line) { lines.push_back(key2num(std::move(line))); }

void MusicList::clear() { lines.clear(); }

void MusicList::readFile(std::string fileName, bool keyboard) {
    clear();
    std::ifstream file(fileName, std::ios::in | std::ios::binary);
    if (!file) {
        music::reportMessage("cannot open score file \"" + fileName + "\"");
        return;
    }
    read(file, keyboard);
}

void MusicList::read(std::istream& file, bool keyboard) {
    clear();
    // Formatted extraction: white space skipped, then an optional sign and
    // digits. Nothing but white space leaves speed as it was; text that is no
    // number sets it to 0; a number out of range saturates. A failed read
    // leaves the stream failed, so no lines follow.
    file >> speed;
    if (speed < 0) {
        keyboard = true;
        // The most negative value has no positive counterpart: take the largest.
        speed = speed == std::numeric_limits<std::int32_t>::min()
                    ? std::numeric_limits<std::int32_t>::max()
                    : -speed;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A copy holds exactly its text, so a large score costs no slack.
        if (keyboard) {
            addk(line);
        } else {
            add(line);
        }
    }
}
