#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class KJHSMLowLevelCtx;

// The HSM library's object for one mounted file system (KJHSMLowLevelCtx::getByFileName hands it
// out; the context owns it). Stand-in:
//   - watching: the watched volumes are the records of the state file <home>/HSM/watched_volumes
//     (CHsmStateFile), so watching outlives the process and every process sees it;
//   - stubs: a file is a stub when its attribute "user.PSTUB" holds a stub blob (KJHSMStubData)
//     that the file still matches (KJHSMStubIdentity: not written to, copied or moved since it
//     became a stub); the file's data is never read to find out, so access times stay as they are;
//   - open state: CHsmOpenFiles, unless the context forces an answer for the path; where the
//     processes that might hold the file cannot all be looked into (an agent without
//     privileges), the open state cannot be told and says so (kOpenStateUnknown).
// Results are those of the library: see each operation. After a failed operation
// getLastErrno/getLastError describe it, for the thread that called it (scan threads call one
// object at the same time).
class KJHSMLowLevel
{
public:
    KJHSMLowLevel(const std::string& mountPoint, const KJHSMLowLevelCtx& ctx);
    ~KJHSMLowLevel();
    KJHSMLowLevel(const KJHSMLowLevel&) = delete;
    KJHSMLowLevel& operator=(const KJHSMLowLevel&) = delete;

    // 0 when the volume (an existing folder, absolute path) is watched afterwards, also when it
    // was before; negative on failure.
    int startWatching(const std::string& volume);
    // 0 when the volume was watched and no longer is; negative otherwise (ENOENT: not watched).
    int stopWatching(const std::string& volume);
    // 1 when watched, 0 when not, negative when the state cannot be read.
    int isWatched(const std::string& volume);
    // 0 when the volume's file system cannot carry user extended attributes, 1 when it can,
    // negative when the volume cannot be examined.
    int supportsXattr(const std::string& volume);
    // The stub's raw bytes (its blob, NUL included): the number of bytes, or negative when the
    // file is no stub (ENODATA; ESTALE when it no longer matches its stub data) or cannot be
    // examined.
    int backupStub(const std::string& path, std::vector<uint8_t>& bytes);
    // Open states of getStubInfo. Callers preset kOpenStateNotAsked.
    static constexpr int kOpenStateClosed = 0;
    static constexpr int kOpenStateOpen = 1;      // open or memory-mapped
    static constexpr int kOpenStateNotAsked = 2;
    static constexpr int kOpenStateUnknown = 3;   // cannot be told; getLastError says why

    // 0 on success with isStub and openState (a file that is not regular is neither a stub nor
    // open); negative when the file cannot be examined, the outputs then as they were.
    int getStubInfo(const std::string& path, bool& isStub, int& openState);

    // What the calling thread's last failed operation (or open state that cannot be told) met.
    int getLastErrno() const;
    std::string getLastError() const;

    const std::string& GetMountPoint() const { return m_mountPoint; }

private:
    // Keeps errnum and text for the calling thread; Fail then answers -1.
    void Remember(int errnum, const std::string& text);
    int Fail(int errnum, const std::string& text);
    // The volume as the state file holds it: absolute, no trailing "/" (but "/"); empty when the
    // path is not absolute.
    static std::string NormaliseVolume(const std::string& volume);

    std::string m_mountPoint;
    const KJHSMLowLevelCtx& m_ctx;
    mutable std::mutex m_errorLock;
    std::map<std::thread::id, std::pair<int, std::string>> m_lastErrors;
};
