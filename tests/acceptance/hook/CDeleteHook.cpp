// A hook that the delete-record acceptance cases preload into skerro (LD_PRELOAD), to stop it at
// an exact point of its deleting. It watches the calls every removal makes: the intent is brought
// to disk (fdatasync of an "intent_*" or "*.intent" journal), a write lease is taken on the file
// (fcntl F_SETLEASE), its name is moved aside (renameat2 to ".skerro-removing.*"), then the file
// is removed (unlinkat relative to its opened folder). The variable SKERRO_DELETE_HOOK says what
// to do:
//   kill-after-intent:<n>   SIGKILL once the n-th intent is on disk (its file not yet removed)
//   kill-after-rename:<n>   SIGKILL once the n-th file was moved aside (not yet unlinked)
//   kill-after-unlink:<n>   SIGKILL once the n-th removal of a file took place
//   rewrite-at-intent:<path> when the intent just brought to disk names <path>, the file gets
//                            new data of the same size and its times put back (only its change
//                            time tells), between the check of the scan and the removal
//   writer-at-intent:<path>  when the intent just brought to disk names <path>, a writer process
//                            of the test opens the file: the hook writes a byte to the FIFO
//                            "<SKERRO_DELETE_HOOK_FIFOS>/go" and waits for the writer's byte on
//                            ".../ready" (the writer has the file open then)
//   writer-at-lease:<path>   once the removal's lease on <path> is granted (the first lease on it
//                            after its intent is on disk), the hook sends the writer the
//                            same byte and waits until the writer's open is waiting for the
//                            lease (F_GETLEASE shows the break); the writer answers on "ready"
//                            only once its open went through
//   save-at-act:<path>       just before the removal (or a recall, skerro-hsm) first acts on the
//                            name of <path> (a renameat2, renameat or unlinkat of that name in
//                            its opened folder), after its last check, an editor saves over it: a
//                            new file with the text kSavedText is written beside it and renamed
//                            over the name
//   save-twice-at-act:<path> as save-at-act, and the editor saves once more (kSavedAgainText)
//                            just before the removal gives a name back from an aside name
//   save-at-act-then-kill:<path> as save-at-act, and SIGKILL once the file the move took is
//                            at its aside name
//   user-onto-aside:<path>   just before the first unlink of a name a removal moved a file to
//                            (".skerro-removing.*") or of a recall's temporary name
//                            (".skerro-recall-*", skerro-hsm), the owner of <path> (a child process with
//                            that account's ids alone) renames <path> onto that aside name in the
//                            folder of <path>, and failing that into the folder the unlink acts in
//   rename-after-unlink:<path> once the first file moved aside (".skerro-removing.*", or into a
//                            recall's private folder, ".skerro-recall-*") is unlinked
//                            (a removal's or a recall's stub is gone), <path> is renamed to
//                            "<path>.renamed": a user renames the recalled file before the
//                            recall's last look at its name
// Without the variable every call just goes through. Apart from it, SKERRO_NO_RENAME_EXCHANGE=1
// makes every renameat2 with RENAME_EXCHANGE fail with EINVAL, as on a file system that cannot
// exchange two names (the other flags go through).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <map>
#include <mutex>
#include <cstring>
#include <string>

namespace
{
enum EAction
{
    eNone,
    eKillAfterIntent,
    eKillAfterRename,
    eKillAfterUnlink,
    eRewriteAtIntent,
    eWriterAtIntent,
    eWriterAtLease,
    eSaveAtAct,
    eSaveTwiceAtAct,
    eSaveAtActThenKill,
    eUserOntoAside,
    eRenameAfterUnlink
};

// What the editor of save-at-act writes (the tests read it back).
const char* const kSavedText = "saved by the editor over the old file\n";
const char* const kSavedAgainText = "saved by the editor once more\n";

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
        else if (name == "kill-after-rename")
            parsed.action = eKillAfterRename;
        else if (name == "kill-after-unlink")
            parsed.action = eKillAfterUnlink;
        else if (name == "rewrite-at-intent")
            parsed.action = eRewriteAtIntent;
        else if (name == "writer-at-intent")
            parsed.action = eWriterAtIntent;
        else if (name == "writer-at-lease")
            parsed.action = eWriterAtLease;
        else if (name == "save-at-act")
            parsed.action = eSaveAtAct;
        else if (name == "save-twice-at-act")
            parsed.action = eSaveTwiceAtAct;
        else if (name == "save-at-act-then-kill")
            parsed.action = eSaveAtActThenKill;
        else if (name == "user-onto-aside")
            parsed.action = eUserOntoAside;
        else if (name == "rename-after-unlink")
            parsed.action = eRenameAfterUnlink;
        parsed.count = atol(argument.c_str());
        parsed.path = argument;
        return parsed;
    }();
    return hook;
}

std::atomic<long> g_intents{0};
std::atomic<long> g_renames{0};
std::atomic<long> g_removals{0};
// The intent of the hook's path is on disk and its removal's lease not yet taken.
std::atomic<bool> g_leaseAwaited{false};
// The editor of save-at-act saved once.
std::atomic<bool> g_saved{false};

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

// Whether the file grew since this function last looked at it through the descriptor.
bool GrewSinceLastSync(int fd)
{
    static std::mutex lock;
    static std::map<std::pair<dev_t, ino_t>, off_t> sizes;
    struct stat status;
    if (fstat(fd, &status) != 0)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    off_t& size = sizes[std::make_pair(status.st_dev, status.st_ino)];
    const bool bGrew = status.st_size > size;
    size = status.st_size;
    return bGrew;
}

std::string Fifo(const char* name)
{
    const char* folder = getenv("SKERRO_DELETE_HOOK_FIFOS");
    return std::string(folder ? folder : ".") + "/" + name;
}

// Tells the test's writer to open the file.
void StartWriter()
{
    const int go = open(Fifo("go").c_str(), O_WRONLY | O_CLOEXEC);
    if (go < 0)
        return;
    const char byte = 'o';
    (void)!write(go, &byte, 1);
    close(go);
}

// Waits for the writer's byte: it has the file open (at most two minutes: a writer that died
// leaves the case failing, not hanging).
void WaitForWriter()
{
    const int ready = open(Fifo("ready").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (ready < 0)
        return;
    struct pollfd wait = {ready, POLLIN, 0};
    char byte = 0;
    if (poll(&wait, 1, 120000) == 1 && (wait.revents & POLLIN))
        (void)!read(ready, &byte, 1);
    close(ready);
}

// Whether the intent just brought to disk (the journal's last line) names the path.
bool IntentNames(int fd, const std::string& path)
{
    return LastLine(fd).compare(0, path.size() + 1, path + "|") == 0;
}

bool IsJournal(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const std::string suffix = ".intent";
    return name.compare(0, 7, "intent_") == 0 ||
           (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// Whether the call acts on the name of the hook's path in its opened folder, the first time.
bool ActsOnTheName(int dirfd, const char* name)
{
    const SHook& hook = Hook();
    if ((hook.action != eSaveAtAct && hook.action != eSaveTwiceAtAct && hook.action != eSaveAtActThenKill) || dirfd < 0 ||
        g_saved.load())
        return false;
    const size_t slash = hook.path.rfind('/');
    if (hook.path.compare(slash + 1, std::string::npos, name) != 0)
        return false;
    char folder[4096];
    if (!realpath(hook.path.substr(0, slash).c_str(), folder) || PathOf(dirfd) != folder)
        return false;
    return !g_saved.exchange(true);
}

// An editor's save: the new text written beside the file, then renamed over its name.
void SaveOver(const std::string& path, const char* text = kSavedText)
{
    const std::string temporary = path + ".saving";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const size_t length = strlen(text);
    const bool bWritten = write(fd, text, length) == ssize_t(length);
    close(fd);
    if (bWritten)
        rename(temporary.c_str(), path.c_str());
}

// The owner of the hook's path renames it onto the aside name: in the folder of the path, and
// failing that in the folder the unlink acts in.
void UserOntoAside(int dirfd, const char* name)
{
    static std::atomic<bool> bDone{false};
    const SHook& hook = Hook();
    if (hook.action != eUserOntoAside ||
        (strncmp(name, ".skerro-removing.", 17) != 0 && strncmp(name, ".skerro-recall-", 15) != 0) || bDone.exchange(true))
        return;
    struct stat owner;
    if (lstat(hook.path.c_str(), &owner) != 0)
        return;
    const std::string onto = hook.path.substr(0, hook.path.rfind('/') + 1) + name;
    const std::string into = PathOf(dirfd) + "/" + name;
    const pid_t child = fork();
    if (child == 0)
    {
        // Raw calls: the child of a threaded process changes only its own ids.
        if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, owner.st_gid, owner.st_gid, owner.st_gid) != 0 ||
            syscall(SYS_setresuid, owner.st_uid, owner.st_uid, owner.st_uid) != 0)
            _exit(1);
        if (rename(hook.path.c_str(), onto.c_str()) != 0)
            rename(hook.path.c_str(), into.c_str());
        _exit(0);
    }
    if (child > 0)
        waitpid(child, nullptr, 0);
}

int RealFcntl(int fd, int command, long argument)
{
    typedef int (*Real)(int, int, ...);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fcntl64"));
    static Real fallback = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fcntl"));
    return (real ? real : fallback)(fd, command, argument);
}

int HookedFcntl(int fd, int command, long argument)
{
    const int result = RealFcntl(fd, command, argument);
    const SHook& hook = Hook();
    // The removal's lease: the first on the path once its intent is on disk (the removal takes it
    // right after the intent), not an open-state probe's.
    if (result == 0 && hook.action == eWriterAtLease && command == F_SETLEASE && argument == F_WRLCK &&
        PathOf(fd) == hook.path && g_leaseAwaited.exchange(false))
    {
        StartWriter();
        // The writer's open waits for the lease now; its pending break shows.
        while (RealFcntl(fd, F_GETLEASE, 0) == F_WRLCK)
            sched_yield();
    }
    return result;
}
}  // namespace

extern "C" int fcntl(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    const long argument = va_arg(arguments, long);
    va_end(arguments);
    return HookedFcntl(fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    const long argument = va_arg(arguments, long);
    va_end(arguments);
    return HookedFcntl(fd, command, argument);
}

extern "C" int renameat2(int olddirfd, const char* oldname, int newdirfd, const char* newname, unsigned int flags)
{
    typedef int (*Real)(int, const char*, int, const char*, unsigned int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "renameat2"));
    static const bool bNoExchange = getenv("SKERRO_NO_RENAME_EXCHANGE") != nullptr;
    if (bNoExchange && (flags & RENAME_EXCHANGE) != 0)
    {
        errno = EINVAL;
        return -1;
    }
    const SHook& hook = Hook();
    if (ActsOnTheName(olddirfd, oldname) || ActsOnTheName(newdirfd, newname))
        SaveOver(hook.path);
    // A name given back from an aside name, once the editor saved: it saves once more.
    static std::atomic<bool> bSavedAgain{false};
    if (hook.action == eSaveTwiceAtAct && g_saved.load() && strncmp(oldname, ".skerro-removing.", 17) == 0 &&
        strncmp(newname, ".skerro-removing.", 17) != 0 && !bSavedAgain.exchange(true))
        SaveOver(hook.path, kSavedAgainText);
    const int result = real(olddirfd, oldname, newdirfd, newname, flags);
    if (result == 0 && hook.action == eKillAfterRename && strncmp(newname, ".skerro-removing.", 17) == 0 &&
        ++g_renames == hook.count)
        Killed();
    if (result == 0 && hook.action == eSaveAtActThenKill && g_saved.load() && strncmp(newname, ".skerro-removing.", 17) == 0)
        Killed();
    return result;
}

extern "C" int renameat(int olddirfd, const char* oldname, int newdirfd, const char* newname)
{
    typedef int (*Real)(int, const char*, int, const char*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "renameat"));
    if (ActsOnTheName(newdirfd, newname))
        SaveOver(Hook().path);
    return real(olddirfd, oldname, newdirfd, newname);
}

extern "C" int fdatasync(int fd)
{
    typedef int (*Real)(int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fdatasync"));
    const int result = real(fd);
    const SHook& hook = Hook();
    if (result != 0 || hook.action == eNone)
        return result;
    // Only an intent counts (not a journal's first line, nor a kept line): it has at least four
    // fields, and the journal grew since its last sync (a closing sync adds nothing).
    if (!IsJournal(PathOf(fd)) || !GrewSinceLastSync(fd))
        return result;
    const std::string last = LastLine(fd);
    if (last.empty() || last[0] == '#' || last.find("|kept|") != std::string::npos ||
        std::count(last.begin(), last.end(), '|') < 3)
        return result;
    const long intent = ++g_intents;
    if (hook.action == eKillAfterIntent && intent == hook.count)
        Killed();
    if (hook.action == eRewriteAtIntent && IntentNames(fd, hook.path))
        Rewrite(hook.path);
    if (hook.action == eWriterAtLease && IntentNames(fd, hook.path))
        g_leaseAwaited = true;
    if (hook.action == eWriterAtIntent && IntentNames(fd, hook.path))
    {
        StartWriter();
        WaitForWriter();
    }
    return result;
}

extern "C" int unlinkat(int dirfd, const char* name, int flags)
{
    typedef int (*Real)(int, const char*, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "unlinkat"));
    if (ActsOnTheName(dirfd, name))
        SaveOver(Hook().path);
    if (flags == 0)
        UserOntoAside(dirfd, name);
    const int result = real(dirfd, name, flags);
    const SHook& hook = Hook();
    if (result == 0 && hook.action == eKillAfterUnlink && dirfd >= 0 && flags == 0 && ++g_removals == hook.count)
        Killed();
    static std::atomic<bool> bRenamed{false};
    if (result == 0 && hook.action == eRenameAfterUnlink && flags == 0 &&
        (strncmp(name, ".skerro-removing.", 17) == 0 || strncmp(name, ".skerro-recall-", 15) == 0) &&
        !bRenamed.exchange(true))
        rename(hook.path.c_str(), (hook.path + ".renamed").c_str());
    return result;
}
