// Messages to the user: an OK box for failures, a Yes/No question.
//
// A message belongs to whoever raised it. Code that acts for one instance (or one window) opens a
// MessageScope on its thread with that instance's sink; every message shown on that thread while
// the scope lives goes there: an instance keeps its messages in a MessageQueue until its window
// shows them, a window shows them itself and asks its questions in itself. Posting never waits
// for the user, so no thread of an instance (the audio thread, a loading thread) is held by a
// message. Scopes nest (the innermost decides) and belong to one stack: code that switches stacks
// on a thread (a fiber) swaps the chain with exchangeMessageScopes.
//
// Where no scope is open, the usual form serves: Windows shows a real message box without owner
// window; Linux writes one line "title: text" to standard error, and a question there answers No,
// because nobody can be asked. Linux writes that line for messages a sink takes too, as a record.
// Tests install a hook that sees every message, before any sink, and gives the answer instead.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace os {

enum class MessageKind { ok, yesNo };

/// Sees a message instead of the user; returns the answer (true = Yes) for a question.
using MessageHook = bool (*)(MessageKind kind, const char* text, const char* title, void* context);

/// Installs (or, with nullptr, removes) the hook for the whole process.
void setMessageHook(MessageHook hook, void* context);

/// Where the messages raised for one instance or window go.
class MessageSink {
public:
    /// A message the user must see: kept or shown, returning at once.
    virtual void post(const char* text, const char* title) = 0;
    /// A question: true when it was asked (answer then holds the reply, true = Yes), false when
    /// nobody can be asked here.
    virtual bool ask(const char* text, const char* title, bool& answer) = 0;

protected:
    ~MessageSink() = default;
};

/// Sends the messages shown on the calling thread to sink while it lives.
class MessageScope {
public:
    explicit MessageScope(MessageSink* sink);
    ~MessageScope();
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;

    MessageSink* sink() const { return sink_; }
    MessageScope* outer() const { return outer_; }

private:
    MessageSink* sink_;
    MessageScope* outer_;
};

/// Makes chain the innermost scope of the calling thread and returns the one that was; a fiber
/// calls it on each switch, so that each stack's scopes nest among themselves.
MessageScope* exchangeMessageScopes(MessageScope* chain);

/// The messages of one instance, kept until its window takes them: any thread posts, without
/// waiting for anything but a short lock; nobody can be asked a question here. At most
/// kMaxKept wait; a message that already waits is not kept twice.
class MessageQueue final : public MessageSink {
public:
    static constexpr std::size_t kMaxKept = 16;
    void post(const char* text, const char* title) override;
    bool ask(const char*, const char*, bool&) override { return false; }
    /// The oldest message waiting, taken out; false when none waits.
    bool take(std::string& text, std::string& title);

private:
    struct Message {
        std::string text, title;
    };
    std::mutex lock_;
    std::deque<Message> waiting_;
};

/// Shows text under title with one OK button; waits for it only where no scope is open.
void showMessage(const char* text, const char* title);

/// Asks a Yes/No question; true when the answer is Yes.
bool askYesNo(const char* text, const char* title);

}  // namespace os
