#include "platform/os/MessageBox.h"

#include <array>
#include <mutex>
#include <thread>

#if defined(_WIN32)
#include "platform/os/WindowsApi.h"
#else
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace os {
namespace {

// The hook is held under this lock while it runs, so that once setMessageHook returns the old
// hook is neither running nor about to run, and messages from several threads reach it one at a
// time. Recursive, so that a hook may itself show a message or replace the hook.
std::recursive_mutex& hookLock()
{
    static std::recursive_mutex lock;
    return lock;
}
MessageHook currentHook = nullptr;
void* currentContext = nullptr;

// Hands the message to the hook when there is one; false when there is none.
bool hooked(MessageKind kind, const char* text, const char* title, bool& answer)
{
    try {
        std::lock_guard<std::recursive_mutex> guard(hookLock());
        if (!currentHook)
            return false;
        answer = currentHook(kind, text, title, currentContext);
        return true;
    } catch (...) {
        answer = false;  // a hook that throws (or a lock that fails) answers No
        return true;
    }
}

// The presenters of open windows, each for the thread that added it.
struct Presenter {
    WindowPresenter presenter = nullptr;
    void* context = nullptr;
    std::thread::id thread;
};
constexpr std::size_t kMaxPresenters = 32;
std::mutex& presenterLock()
{
    static std::mutex lock;
    return lock;
}
std::array<Presenter, kMaxPresenters> presenters;

// Hands the message to the calling thread's latest presenter; false when none showed it. The
// presenter runs outside the lock: it waits for the user, and only its own thread removes it.
bool presented(MessageKind kind, const char* text, const char* title, bool& answer)
{
    Presenter found;
    try {
        std::lock_guard<std::mutex> guard(presenterLock());
        const std::thread::id self = std::this_thread::get_id();
        for (std::size_t i = kMaxPresenters; i-- > 0;)
            if (presenters[i].presenter && presenters[i].thread == self) {
                found = presenters[i];
                break;
            }
    } catch (...) {
        return false;
    }
    return found.presenter && found.presenter(kind, text, title, found.context, answer);
}

#if !defined(_WIN32)
// One line "title: text" in a single write, so that it does not interleave with other output.
void writeLine(const char* text, const char* title)
{
    static const char separator[] = ": ";
    static const char newline[] = "\n";
    iovec parts[] = {
        {const_cast<char*>(title), std::strlen(title)},
        {const_cast<char*>(separator), sizeof separator - 1},
        {const_cast<char*>(text), std::strlen(text)},
        {const_cast<char*>(newline), sizeof newline - 1},
    };
    iovec* part = parts;
    int count = 4;
    while (count > 0) {
        ssize_t put = ::writev(STDERR_FILENO, part, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        // Only a short write (a full pipe, a signal) gets here a second time: go on after what went.
        auto done = static_cast<std::size_t>(put);
        while (count > 0 && done >= part->iov_len) {
            done -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + done;
            part->iov_len -= done;
        }
    }
}
#endif

}  // namespace

void setMessageHook(MessageHook hook, void* context)
{
    try {
        std::lock_guard<std::recursive_mutex> guard(hookLock());
        currentHook = hook;
        currentContext = context;
    } catch (...) {
    }
}

bool addWindowPresenter(WindowPresenter presenter, void* context)
{
    try {
        std::lock_guard<std::mutex> guard(presenterLock());
        // Appended after the last one in use, so that the latest of a thread is found first.
        std::size_t free = kMaxPresenters;
        while (free > 0 && !presenters[free - 1].presenter)
            --free;
        if (free == kMaxPresenters) {
            // Full at the end: close the gaps first.
            std::size_t to = 0;
            for (std::size_t from = 0; from < kMaxPresenters; ++from)
                if (presenters[from].presenter)
                    presenters[to++] = presenters[from];
            for (std::size_t i = to; i < kMaxPresenters; ++i)
                presenters[i] = {};
            free = to;
            if (free == kMaxPresenters)
                return false;
        }
        presenters[free] = {presenter, context, std::this_thread::get_id()};
        return true;
    } catch (...) {
        return false;
    }
}

void removeWindowPresenter(void* context)
{
    try {
        std::lock_guard<std::mutex> guard(presenterLock());
        for (Presenter& p : presenters)
            if (p.context == context)
                p = {};
    } catch (...) {
    }
}

void showMessage(const char* text, const char* title)
{
    text = text ? text : "";
    title = title ? title : "";
    bool ignored;
    if (hooked(MessageKind::ok, text, title, ignored) || presented(MessageKind::ok, text, title, ignored))
        return;
#if defined(_WIN32)
    MessageBoxA(nullptr, text, title, MB_OK);
#else
    writeLine(text, title);
#endif
}

bool askYesNo(const char* text, const char* title)
{
    text = text ? text : "";
    title = title ? title : "";
    bool answer = false;
    if (hooked(MessageKind::yesNo, text, title, answer) || presented(MessageKind::yesNo, text, title, answer))
        return answer;
#if defined(_WIN32)
    return MessageBoxA(nullptr, text, title, MB_YESNO) == IDYES;
#else
    writeLine(text, title);
    return false;  // nobody to ask
#endif
}

}  // namespace os
