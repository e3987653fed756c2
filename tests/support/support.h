#pragma once
// Small helpers shared by the tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "music/messages.h"

namespace test {

// A timing tolerance for real-time tests. Sanitizer builds run the same
// tests many times slower, and scale every tolerance by MUSIC_TIMING_SCALE.
inline double slack(double tolerance) {
    const char* scale = std::getenv("MUSIC_TIMING_SCALE");
    return tolerance * (scale != nullptr && std::atof(scale) > 0 ? std::atof(scale) : 1.0);
}

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        // create_directory makes the folder or finds it there, at once, so
        // that two tests never share one.
        std::random_device random;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = temporary / ("music-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(path_)) return;
        }
        throw std::runtime_error("no free folder name in " + temporary.string());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& contents) const {
        std::ofstream(file(name), std::ios::binary) << contents;
        return file(name);
    }

private:
    std::filesystem::path path_;
};

// Collects the library's messages for the life of the object.
class CapturedMessages {
public:
    CapturedMessages() {
        previous = musiclib::setMessageHandler([this](const std::string& message) {
            std::lock_guard<std::mutex> guard(lock);
            captured.push_back(message);
        });
    }
    ~CapturedMessages() { musiclib::setMessageHandler(std::move(previous)); }
    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> guard(lock);
        return captured;
    }

private:
    musiclib::MessageHandler previous;
    std::mutex lock;
    std::vector<std::string> captured;
};

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test
