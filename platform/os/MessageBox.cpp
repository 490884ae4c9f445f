#include "platform/os/MessageBox.h"

#include <utility>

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

// The innermost scope of the calling thread's running stack.
thread_local MessageScope* innermost = nullptr;

MessageSink* currentSink()
{
    for (MessageScope* scope = innermost; scope; scope = scope->outer())
        if (scope->sink())
            return scope->sink();
    return nullptr;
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

MessageScope::MessageScope(MessageSink* sink) : sink_(sink), outer_(innermost) { innermost = this; }

MessageScope::~MessageScope() { innermost = outer_; }

MessageScope* exchangeMessageScopes(MessageScope* chain) { return std::exchange(innermost, chain); }

void MessageQueue::post(const char* text, const char* title)
{
    try {
        std::lock_guard<std::mutex> guard(lock_);
        for (const Message& m : waiting_)
            if (m.text == text && m.title == title)
                return;
        if (waiting_.size() < kMaxKept)
            waiting_.push_back({text, title});
    } catch (...) {
        // No memory for it: the line on standard error (Linux) is all that is left of it.
    }
}

bool MessageQueue::take(std::string& text, std::string& title)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (waiting_.empty())
        return false;
    text = std::move(waiting_.front().text);
    title = std::move(waiting_.front().title);
    waiting_.pop_front();
    return true;
}

void showMessage(const char* text, const char* title)
{
    text = text ? text : "";
    title = title ? title : "";
    bool ignored;
    if (hooked(MessageKind::ok, text, title, ignored))
        return;
    MessageSink* sink = currentSink();
#if defined(_WIN32)
    if (sink)
        sink->post(text, title);
    else
        MessageBoxA(nullptr, text, title, MB_OK);
#else
    writeLine(text, title);
    if (sink)
        sink->post(text, title);
#endif
}

bool askYesNo(const char* text, const char* title)
{
    text = text ? text : "";
    title = title ? title : "";
    bool answer = false;
    if (hooked(MessageKind::yesNo, text, title, answer))
        return answer;
    // The innermost sink that can ask does; one that keeps messages only passes the question on.
    for (MessageScope* scope = innermost; scope; scope = scope->outer())
        if (scope->sink() && scope->sink()->ask(text, title, answer))
            return answer;
#if defined(_WIN32)
    return MessageBoxA(nullptr, text, title, MB_YESNO) == IDYES;
#else
    writeLine(text, title);
    return false;  // nobody to ask
#endif
}

}  // namespace os
