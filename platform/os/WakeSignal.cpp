#include "platform/os/WakeSignal.h"

#if defined(_WIN32)
#include "platform/os/WindowsApi.h"
#else
#include <semaphore.h>

#include <cerrno>
#endif

#include <new>

namespace os {

#if defined(_WIN32)

struct WakeSignal::Semaphore {
    HANDLE handle = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    ~Semaphore()
    {
        if (handle)
            CloseHandle(handle);
    }
    void post() noexcept { ReleaseSemaphore(handle, 1, nullptr); }
    void wait() noexcept { WaitForSingleObject(handle, INFINITE); }
};

#else

struct WakeSignal::Semaphore {
    sem_t semaphore;
    Semaphore()
    {
        if (sem_init(&semaphore, 0, 0) != 0)
            throw std::bad_alloc();
    }
    ~Semaphore() { sem_destroy(&semaphore); }
    void post() noexcept { sem_post(&semaphore); }
    void wait() noexcept
    {
        while (sem_wait(&semaphore) != 0 && errno == EINTR) {
        }
    }
};

#endif

WakeSignal::WakeSignal() : semaphore_(std::make_unique<Semaphore>()) {}

WakeSignal::~WakeSignal() = default;

void WakeSignal::notify() noexcept
{
    // The flag keeps the count at one: a burst of requests costs one system call at most.
    if (!pending_.exchange(true, std::memory_order_seq_cst))
        semaphore_->post();
}

void WakeSignal::wait() noexcept
{
    semaphore_->wait();
    // Cleared before the waiter looks for work: a notify() from here on posts again, and one that
    // found the flag still set wrote its request before this, where the waiter's reads will see it.
    pending_.store(false, std::memory_order_seq_cst);
}

}  // namespace os
