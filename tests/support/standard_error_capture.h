#pragma once
// The process's standard error, file descriptor 2, diverted into a file for
// the life of the object: shows what other libraries print by themselves,
// not only what reaches the library's message handler.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "test_platform.h"

namespace test {

class StandardErrorCapture {
public:
    StandardErrorCapture() { saved = divertStandardError(folder.file("stderr.txt")); }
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
        restoreStandardError(saved);
        saved = -1;
    }

private:
    TempDir folder;
    int saved = -1;
};

}  // namespace test
