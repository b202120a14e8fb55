// Nothing is allocated on the heap while the sequencer renders a playing
// song: the audio thread must never wait for the allocator. The global
// allocation functions of this test program count what happens while a
// window is open.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "sequencer/OfflinePlayer.h"
#include "song/piece/PieceImage.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return allocate(size); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace orvel {
namespace {

TEST(RenderAllocation, PlayingTheSongAllocatesNothing) {
    auto offline = std::make_unique<OfflinePlayer>();
    ASSERT_TRUE(offline->open(kPieceImage, 1));
    std::vector<float> out(2 * 4096);
    // The sample counts the audio output asks for vary with the play cursor.
    allocations = 0;
    counting = true;
    for (uint32_t done = 0, n = 1; done < 44100 * 40; done += n, n = n * 7 % 4093 + 1)
        offline->render(out.data(), n);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    // The counter works: an allocation in the window is seen.
    counting = true;
    auto probe = std::make_unique<int>(1);
    counting = false;
    EXPECT_EQ(allocations.load(), 1);
}

}  // namespace
}  // namespace orvel
