#include "app/support/allocation_log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zantaro::test {
namespace {

// Fixed storage: the log must not allocate while it hears allocations. A
// block's address with its lowest bit set for a free (heap blocks are
// aligned, so the bit is free).
constexpr std::size_t kCapacity = std::size_t{1} << 18;
std::array<std::atomic<std::uintptr_t>, kCapacity> entries;
std::atomic<std::size_t> used{0};
std::atomic<bool> recording{false};

void note(const volatile void* block, bool freed) {
    if (!block || !recording.load(std::memory_order_acquire)) return;
    const std::size_t at = used.fetch_add(1, std::memory_order_relaxed);
    if (at >= kCapacity) return;
    entries[at].store(reinterpret_cast<std::uintptr_t>(block) | (freed ? 1u : 0u), std::memory_order_relaxed);
}

}  // namespace
}  // namespace zantaro::test

#if defined(__SANITIZE_ADDRESS__)

// The sanitizer's allocator interface (GCC ships the runtime, not the header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                        void (*onFree)(const volatile void*));

namespace zantaro::test {
namespace {

void installHooks() {
    static const bool installed = [] {
        __sanitizer_install_malloc_and_free_hooks([](const volatile void* block, std::size_t) { note(block, false); },
                                                  [](const volatile void* block) { note(block, true); });
        return true;
    }();
    (void)installed;
}

}  // namespace
}  // namespace zantaro::test

#else

// The C library's allocator under its own names; this binary's malloc and
// free (which every library's calls reach) log and hand on to it, so calloc,
// realloc and the aligned allocations the library keeps work on the same
// heap. A free is logged before the block goes back, an allocation after it
// came: another thread that gets the same block logs after both.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) noexcept {
    void* block = __libc_malloc(size);
    zantaro::test::note(block, false);
    return block;
}

void free(void* block) noexcept {
    zantaro::test::note(block, true);
    __libc_free(block);
}
}

namespace zantaro::test {
namespace {

void installHooks() {}

}  // namespace
}  // namespace zantaro::test

#endif

namespace zantaro::test {

AllocationLog::AllocationLog() {
    installHooks();
    used.store(0, std::memory_order_relaxed);
    recording.store(true, std::memory_order_release);
}

AllocationLog::~AllocationLog() {
    stop();
}

void AllocationLog::stop() {
    recording.store(false, std::memory_order_release);
}

std::vector<AllocationLog::Event> AllocationLog::historyOf(const void* block) const {
    std::vector<Event> events;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::size_t count = std::min(used.load(std::memory_order_relaxed), kCapacity);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uintptr_t entry = entries[i].load(std::memory_order_relaxed);
        if ((entry & ~std::uintptr_t{1}) == address) events.push_back(entry & 1 ? Event::freed : Event::allocated);
    }
    return events;
}

bool AllocationLog::allocatedThenFreed(const void* block) const {
    const auto events = historyOf(block);
    if (events.empty() || events.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i] != (i % 2 == 0 ? Event::allocated : Event::freed)) return false;
    }
    return true;
}

bool AllocationLog::overflowed() const {
    return used.load(std::memory_order_relaxed) > kCapacity;
}

}  // namespace zantaro::test
