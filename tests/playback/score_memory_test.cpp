// Reading a score holds no second copy of it, even for a moment: the most the
// reader ever has allocated is what the list keeps plus a small buffer.
// Its own program, since it counts every allocation through operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "music.h"
#include "support.h"

namespace {

std::atomic<std::size_t> allocatedBytes{0};
std::atomic<std::size_t> peakBytes{0};

// Each block carries its size in front, so that deleting it can count it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = allocatedBytes += size;
    for (std::size_t peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
    }
    return block + kHeader;
}

void release(void* pointer) {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    allocatedBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* pointer = allocate(size)) return pointer;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

namespace {

// Beyond what the list keeps: the file's buffer, the reader's piece of 64 KiB
// and the lengths of its long lines.
constexpr std::size_t kReaderOverhead = 256 * 1024;

struct MemoryCase {
    std::string name;
    std::string score;
};

TEST(ScoreMemory, ReadingTakesNoMoreThanTheListKeeps) {
    const MemoryCase cases[] = {
        {"oneLongLine", "500\n" + std::string(16 << 20, '1') + "\n"},
        {"manyLines", [] {
             std::string score = "500\n";
             for (int i = 0; i < 200000; ++i) score += "1 2 3 4 5 6 7 1^ | 5- 3 [1 3 5]\n";
             return score;
         }()},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.write("score.txt", c.score);
        MusicList list(500);
        const std::size_t before = allocatedBytes;
        peakBytes = before;
        list.readFile(path, false);
        const std::size_t kept = allocatedBytes - before;
        const std::size_t peak = peakBytes - before;
        EXPECT_LE(peak, kept + kReaderOverhead) << "kept " << kept << " bytes";
        EXPECT_LE(kept, c.score.size() + list.lines.size() * (sizeof(std::string) + 1));
    }
}

}  // namespace
