// A stack of its own for the window's event handling, on the calling thread.
//
// A menu or a message box waits for the user in a nested loop deep inside the handling of the
// click that opened it. Run on a fiber, that loop hands the thread back to whoever resumed it
// between its turns (suspend), so the host's call returns at once; the next call resumes the loop
// where it stood, and the choice is delivered by the same code, in the same order, as if it had
// waited. Switching saves and restores only registers: no thread, no lock, no allocation after
// the stack is made.
//
// The body must not throw out of the fiber. A fiber is destroyed only when not suspended (its
// owner makes the body return first), and only from outside it. One thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace gui::x11 {

class Fiber {
public:
    /// A fiber with stackBytes of stack (reserved; the memory is used as the stack grows).
    explicit Fiber(std::size_t stackBytes = std::size_t{1} << 20);
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    /// False when the stack could not be made: run then calls the body on the caller's stack.
    bool valid() const;
    /// Runs body on the fiber until it returns or suspends. Refused (false, nothing runs) while a
    /// body is suspended or running.
    bool run(std::function<void()> body);
    /// Goes on with a suspended body until it returns or suspends again; false when none waits.
    bool resume();
    /// From the body: back to the caller of run or resume, until the next resume.
    void suspend();
    /// A body has suspended and waits to be resumed.
    bool suspended() const;
    /// The calling code runs on this fiber's stack.
    bool running() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace gui::x11
