// Modal messages to the user: an OK box for failures, a Yes/No question.
//
// Windows shows a real message box without owner window. Linux writes one line "title: text" to
// standard error; a question there answers No, because nobody can be asked.
// Tests install a hook that sees every message and gives the answer instead. An open editor window
// adds a presenter for its user-interface thread: messages shown on that thread appear in the
// window (the latest presenter of the thread first); messages of other threads keep the form above.
#pragma once

namespace os {

enum class MessageKind { ok, yesNo };

/// Sees a message instead of the user; returns the answer (true = Yes) for a question.
using MessageHook = bool (*)(MessageKind kind, const char* text, const char* title, void* context);

/// Installs (or, with nullptr, removes) the hook for the whole process.
void setMessageHook(MessageHook hook, void* context);

/// Shows a message in a window; true when it did (answer then holds the reply, true = Yes or OK),
/// false to leave the message to the usual form.
using WindowPresenter = bool (*)(MessageKind kind, const char* text, const char* title, void* context, bool& answer);

/// Adds presenter for messages shown on the calling thread, until removed; false when no room is left.
bool addWindowPresenter(WindowPresenter presenter, void* context);
/// Removes the presenters added with context.
void removeWindowPresenter(void* context);

/// Shows text under title with one OK button and waits for it.
void showMessage(const char* text, const char* title);

/// Asks a Yes/No question; true when the answer is Yes.
bool askYesNo(const char* text, const char* title);

}  // namespace os
