// Modal messages to the user: an OK box for failures, a Yes/No question.
//
// Windows shows a real message box without owner window. Linux writes one line "title: text" to
// standard error; a question there answers No, because nobody can be asked.
// Tests install a hook that sees every message and gives the answer instead.
#pragma once

namespace os {

enum class MessageKind { ok, yesNo };

/// Sees a message instead of the user; returns the answer (true = Yes) for a question.
using MessageHook = bool (*)(MessageKind kind, const char* text, const char* title, void* context);

/// Installs (or, with nullptr, removes) the hook for the whole process.
void setMessageHook(MessageHook hook, void* context);

/// Shows text under title with one OK button and waits for it.
void showMessage(const char* text, const char* title);

/// Asks a Yes/No question; true when the answer is Yes.
bool askYesNo(const char* text, const char* title);

}  // namespace os
