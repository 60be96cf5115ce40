// A hook that the delete-record acceptance cases preload into skerro (LD_PRELOAD), to stop it at
// an exact point of its deleting. It watches the calls every removal makes: the intent is brought
// to disk (fdatasync of an "intent_*" journal), then the file is removed (unlinkat relative to its
// opened folder). The variable SKERRO_DELETE_HOOK says what to do:
//   kill-after-intent:<n>   SIGKILL once the n-th intent is on disk (its file not yet removed)
//   kill-after-unlink:<n>   SIGKILL once the n-th removal of a file took place
//   rewrite-at-intent:<path> when the intent just brought to disk names <path>, the file gets
//                            new data of the same size and its times put back (only its change
//                            time tells), between the check of the scan and the removal
// Without the variable every call just goes through.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
enum EAction
{
    eNone,
    eKillAfterIntent,
    eKillAfterUnlink,
    eRewriteAtIntent
};

struct SHook
{
    EAction action = eNone;
    long count = 0;
    std::string path;
};

const SHook& Hook()
{
    static const SHook hook = [] {
        SHook parsed;
        const char* text = getenv("SKERRO_DELETE_HOOK");
        if (!text)
            return parsed;
        const std::string value = text;
        const size_t colon = value.find(':');
        const std::string name = value.substr(0, colon);
        const std::string argument = colon == std::string::npos ? std::string() : value.substr(colon + 1);
        if (name == "kill-after-intent")
            parsed.action = eKillAfterIntent;
        else if (name == "kill-after-unlink")
            parsed.action = eKillAfterUnlink;
        else if (name == "rewrite-at-intent")
            parsed.action = eRewriteAtIntent;
        parsed.count = atol(argument.c_str());
        parsed.path = argument;
        return parsed;
    }();
    return hook;
}

std::atomic<long> g_intents{0};
std::atomic<long> g_removals{0};

std::string PathOf(int fd)
{
    char link[64];
    char target[4096];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof(target) - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// The last whole line of the file.
std::string LastLine(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_size == 0)
        return std::string();
    const off_t start = status.st_size > 8192 ? status.st_size - 8192 : 0;
    std::string tail(size_t(status.st_size - start), '\0');
    const int reader = open(PathOf(fd).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0)
        return std::string();
    const ssize_t n = pread(reader, &tail[0], tail.size(), start);
    close(reader);
    if (n <= 0)
        return std::string();
    tail.resize(size_t(n));
    if (!tail.empty() && tail.back() == '\n')
        tail.pop_back();
    const size_t lineStart = tail.rfind('\n');
    return lineStart == std::string::npos ? tail : tail.substr(lineStart + 1);
}

// New data of the same size; access and modification times as they were.
void Rewrite(const std::string& path)
{
    struct stat before;
    if (lstat(path.c_str(), &before) != 0)
        return;
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string data(size_t(before.st_size), 'R');
    if (pwrite(fd, data.data(), data.size(), 0) == ssize_t(data.size()))
    {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        futimens(fd, times);
    }
    close(fd);
}

void Killed()
{
    kill(getpid(), SIGKILL);
}
}  // namespace

extern "C" int fdatasync(int fd)
{
    typedef int (*Real)(int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fdatasync"));
    const int result = real(fd);
    const SHook& hook = Hook();
    if (result != 0 || hook.action == eNone)
        return result;
    const std::string path = PathOf(fd);
    const size_t slash = path.rfind('/');
    if (path.compare(slash + 1, 7, "intent_") != 0)
        return result;
    const long intent = ++g_intents;
    if (hook.action == eKillAfterIntent && intent == hook.count)
        Killed();
    if (hook.action == eRewriteAtIntent && LastLine(fd).compare(0, hook.path.size() + 1, hook.path + "|") == 0)
        Rewrite(hook.path);
    return result;
}

extern "C" int unlinkat(int dirfd, const char* name, int flags)
{
    typedef int (*Real)(int, const char*, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "unlinkat"));
    const int result = real(dirfd, name, flags);
    const SHook& hook = Hook();
    if (result == 0 && hook.action == eKillAfterUnlink && dirfd >= 0 && flags == 0 && ++g_removals == hook.count)
        Killed();
    return result;
}
