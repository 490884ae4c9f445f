// The fiber on ucontext, with a guarded stack of its own and the switches told to the sanitizers.
#include "platform/gui/x11/Fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRV_FIBER_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define QRV_FIBER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QRV_FIBER_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define QRV_FIBER_TSAN 1
#endif

#if defined(QRV_FIBER_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(QRV_FIBER_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace gui::x11 {

struct Fiber::State {
    ucontext_t context{};  // the fiber's, while the caller runs
    ucontext_t caller{};   // the caller's, while the fiber runs
    void* mapping = nullptr;
    std::size_t mappingBytes = 0;
    void* stack = nullptr;  // above the guard page
    std::size_t stackBytes = 0;
    std::function<void()> body;
    bool started = false;  // the body has begun and not returned
    bool inside = false;   // the body runs now
#if defined(QRV_FIBER_ASAN)
    void* callerFakeStack = nullptr;
    void* fiberFakeStack = nullptr;
    const void* callerBottom = nullptr;
    std::size_t callerSize = 0;
#endif
#if defined(QRV_FIBER_TSAN)
    void* tsanFiber = nullptr;
    void* tsanCaller = nullptr;
#endif

    // Caller to fiber, returning when the fiber suspends or ends.
    void enter()
    {
        inside = true;
#if defined(QRV_FIBER_TSAN)
        tsanCaller = __tsan_get_current_fiber();
        __tsan_switch_to_fiber(tsanFiber, 0);
#endif
#if defined(QRV_FIBER_ASAN)
        __sanitizer_start_switch_fiber(&callerFakeStack, stack, stackBytes);
#endif
        swapcontext(&caller, &context);
#if defined(QRV_FIBER_ASAN)
        __sanitizer_finish_switch_fiber(callerFakeStack, nullptr, nullptr);
#endif
        inside = false;
    }

    // Fiber to caller; returns when resumed.
    void leave()
    {
#if defined(QRV_FIBER_TSAN)
        __tsan_switch_to_fiber(tsanCaller, 0);
#endif
#if defined(QRV_FIBER_ASAN)
        __sanitizer_start_switch_fiber(&fiberFakeStack, callerBottom, callerSize);
#endif
        swapcontext(&context, &caller);
#if defined(QRV_FIBER_ASAN)
        __sanitizer_finish_switch_fiber(fiberFakeStack, &callerBottom, &callerSize);
#endif
    }

    static void entry();
};

namespace {

thread_local Fiber::State* gStarting = nullptr;  // the fiber whose entry runs next

}  // namespace

void Fiber::State::entry()
{
    State& self = *gStarting;
#if defined(QRV_FIBER_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &self.callerBottom, &self.callerSize);
#endif
    for (;;) {
        self.body();
        self.body = nullptr;
        self.started = false;
        // Back for good until the next run, which starts the loop's next turn here.
#if defined(QRV_FIBER_TSAN)
        __tsan_switch_to_fiber(self.tsanCaller, 0);
#endif
#if defined(QRV_FIBER_ASAN)
        __sanitizer_start_switch_fiber(&self.fiberFakeStack, self.callerBottom, self.callerSize);
#endif
        swapcontext(&self.context, &self.caller);
#if defined(QRV_FIBER_ASAN)
        __sanitizer_finish_switch_fiber(self.fiberFakeStack, &self.callerBottom, &self.callerSize);
#endif
    }
}

Fiber::Fiber(std::size_t stackBytes) : state_(std::make_unique<State>())
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    stackBytes = (stackBytes + page - 1) / page * page;
    void* mapping = mmap(nullptr, stackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
    if (mapping == MAP_FAILED)
        return;
    // The lowest page stays unusable: a stack that overflows faults there instead of writing on.
    mprotect(mapping, page, PROT_NONE);
    State& s = *state_;
    s.mapping = mapping;
    s.mappingBytes = stackBytes + page;
    s.stack = static_cast<char*>(mapping) + page;
    s.stackBytes = stackBytes;
    if (getcontext(&s.context) != 0) {
        munmap(s.mapping, s.mappingBytes);
        s.mapping = nullptr;
        return;
    }
    s.context.uc_stack.ss_sp = s.stack;
    s.context.uc_stack.ss_size = s.stackBytes;
    s.context.uc_link = nullptr;  // the entry never returns
    makecontext(&s.context, &State::entry, 0);
#if defined(QRV_FIBER_TSAN)
    s.tsanFiber = __tsan_create_fiber(0);
#endif
}

Fiber::~Fiber()
{
    State& s = *state_;
    if (s.started)
        std::abort();  // a suspended body would lose its stack with everything on it
#if defined(QRV_FIBER_TSAN)
    if (s.tsanFiber)
        __tsan_destroy_fiber(s.tsanFiber);
#endif
    if (s.mapping)
        munmap(s.mapping, s.mappingBytes);
}

bool Fiber::valid() const { return state_->mapping != nullptr; }

bool Fiber::run(std::function<void()> body)
{
    State& s = *state_;
    if (s.started || s.inside)
        return false;
    if (!valid()) {
        body();
        return true;
    }
    s.body = std::move(body);
    s.started = true;
    gStarting = &s;
    s.enter();
    return true;
}

bool Fiber::resume()
{
    State& s = *state_;
    if (!s.started || s.inside)
        return false;
    s.enter();
    return true;
}

void Fiber::suspend()
{
    if (state_->inside)
        state_->leave();
}

bool Fiber::suspended() const { return state_->started && !state_->inside; }

bool Fiber::running() const { return state_->inside; }

}  // namespace gui::x11
