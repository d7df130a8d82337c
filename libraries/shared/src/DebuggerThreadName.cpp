// Thread names as debuggers, top and /proc show them.

#include "ThreadHelpers.h"

#include <cstring>
#include <string>

#include <pthread.h>

namespace debuggerThreadName {
// The kernel keeps 16 bytes of a thread's name, the terminating zero included.
constexpr std::size_t MAX_THREAD_NAME_BYTES = 15;
} // namespace debuggerThreadName

void setThreadNameForDebugger(const char* name) {
    if (!name) {
        return;
    }
    std::size_t length = std::strlen(name);
    if (length > debuggerThreadName::MAX_THREAD_NAME_BYTES) {
        length = debuggerThreadName::MAX_THREAD_NAME_BYTES;
        // Never cut a multi-byte character in two: back up over its continuation bytes.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    const std::string shortened(name, length);
    pthread_setname_np(pthread_self(), shortened.c_str());
}
