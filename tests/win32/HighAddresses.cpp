/*
 * Pushes a 64-bit process's later allocations above 4 GB and then runs a given function there. The
 * order matters: address ranges are reserved first, so that the heap cannot grow into low
 * addresses while its remaining low blocks are being used up. The function then runs on a thread
 * created afterwards, while the calling thread waits for its result.
 */
#include "HighAddresses.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/os/WindowsApi.h"

namespace win32checks {

namespace {

constexpr std::uint64_t kFourGigabytes = std::uint64_t{1} << 32;
// Reservations go in steps of the allocation granularity.
constexpr std::uintptr_t kGranularity = 0x10000;
// Heap blocks taken below 4 GB at most (a few MB of heap; a bound, not an expectation).
constexpr int kMostLowBlocks = 1 << 22;

std::string hex(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

#if defined(_WIN64)
// Every free range below 4 GB reserved, so that new mappings (heap growth, stacks) come from above.
void reserveLowAddresses()
{
    std::uintptr_t at = kGranularity;
    MEMORY_BASIC_INFORMATION info{};
    while (at < kFourGigabytes && VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == sizeof info) {
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
        const std::uintptr_t end = base + info.RegionSize;
        if (info.State == MEM_FREE) {
            // The start is rounded up and the end down to whole 64 KB steps. A free range
            // 0x7ffe1000 to 0x7fff5000 gives 0x7fff0000 for both, so nothing is reserved.
            const std::uintptr_t from = (base + kGranularity - 1) & ~(kGranularity - 1);
            const std::uintptr_t to = (end < kFourGigabytes ? end : kFourGigabytes) & ~(kGranularity - 1);
            if (to > from)
                VirtualAlloc(reinterpret_cast<void*>(from), to - from, MEM_RESERVE, PAGE_NOACCESS);
        }
        // Without progress the loop would query the same address forever.
        if (end <= at)
            break;
        at = end;
    }
}

// The C heap's free blocks below 4 GB taken, smallest blocks last, so that every later block
// comes from above.
void useUpLowHeap()
{
    for (std::size_t size : {std::size_t{1} << 16, std::size_t{1} << 10, std::size_t{16}}) {
        for (int i = 0; i < kMostLowBlocks; ++i) {
            void* block = std::malloc(size);
            if (!block)
                break;
            // The first high block ends this size's round and is freed; the low ones stay
            // allocated, since freeing them would offer their addresses again.
            if (aboveFourGigabytes(block)) {
                std::free(block);
                break;
            }
        }
    }
}

// Carries the arguments and the result through the single pointer a thread function receives.
struct Call {
    int (*body)(int, char**);
    int argc;
    char** argv;
    int result;
};

DWORD WINAPI runCall(void* parameter)
{
    auto* call = static_cast<Call*>(parameter);
    call->result = call->body(call->argc, call->argv);
    return 0;
}
#endif

}  // namespace

bool aboveFourGigabytes(const void* address)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address)) >= kFourGigabytes;
}

int runAboveFourGigabytes(int (*body)(int, char**), int argc, char** argv)
{
#if defined(_WIN64)
    reserveLowAddresses();
    useUpLowHeap();
    // This lives on the caller's stack, which is valid because the wait below has no time limit.
    Call call{body, argc, argv, 1};
    constexpr SIZE_T kStackBytes = SIZE_T{8} << 20;
    HANDLE thread = CreateThread(nullptr, kStackBytes, &runCall, &call, 0, nullptr);
    if (!thread) {
        std::fprintf(stderr, "cannot start the checks' thread (error %lu)\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return call.result;
#else
    return body(argc, argv);
#endif
}

std::string describeAddresses(bool& ok)
{
    ok = true;
    if (sizeof(void*) < 8)
        return {};
    int local = 0;
    void* block = std::malloc(64);
    // A failed malloc gives a null block, which counts as below 4 GB and so makes ok false.
    ok = aboveFourGigabytes(block) && aboveFourGigabytes(&local);
    const std::string text = "this 64-bit process keeps new heap blocks and its stack above 4 GB (heap " + hex(block) +
                             ", stack " + hex(&local) + ")";
    std::free(block);
    return text;
}

}  // namespace win32checks
