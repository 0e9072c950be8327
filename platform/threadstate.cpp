/*
 * Reads a thread's scheduler state from Linux's /proc; a thread that has ended has no stat file
 * there and counts as not runnable.
 */
#include "threadstate.h"

#include <cstdio>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

int64_t CurrentThreadId() { return int64_t(syscall(SYS_gettid)); }

bool ThreadIsRunnable(int64_t threadId)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%lld/stat", static_cast<long long>(threadId));
    std::FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    char line[512] = {};
    size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = '\0';
    // "pid (name) S ...": the state follows the last closing parenthesis.
    const char* end = std::strrchr(line, ')');
    // A thread's name may itself hold parentheses: in "12 (a) b) R 1" only the last one leads to
    // the R.
    return end && end[1] == ' ' && end[2] == 'R';
}

}  // namespace platform
