// The name a thread of ours shows in the system's tools (top -H, ps -L, perf, a debugger).
#pragma once

namespace os {

/// Names the calling thread: at most 15 characters are kept. Does nothing where the system has no
/// names for threads (Windows, here).
void nameThisThread(const char* name) noexcept;

}  // namespace os
