#pragma once
// The process's standard error, file descriptor 2, diverted into a file for
// the life of the object: shows what other libraries print by themselves,
// not only what reaches the library's message handler.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace test {

class StandardErrorCapture {
public:
    StandardErrorCapture() {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int file = open(folder.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~StandardErrorCapture() { restore(); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Everything written so far.
    std::string text() {
        std::fflush(stderr);
        return readAll(folder.file("stderr.txt"));
    }
    std::vector<std::string> lines() {
        std::vector<std::string> all;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    }
    // Standard error goes back where it was; the text stays readable.
    void restore() {
        if (saved < 0) return;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        saved = -1;
    }

private:
    TempDir folder;
    int saved = -1;
};

}  // namespace test
