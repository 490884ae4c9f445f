#include "platform/os/ThreadName.h"

#if !defined(_WIN32)
#include <pthread.h>

#include <cstring>
#endif

namespace os {

void nameThisThread(const char* name) noexcept
{
#if !defined(_WIN32)
    char shortened[16] = {};
    std::strncpy(shortened, name, sizeof shortened - 1);
    pthread_setname_np(pthread_self(), shortened);
#else
    static_cast<void>(name);
#endif
}

}  // namespace os
