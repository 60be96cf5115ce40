/*
 * Keeps the list of watched volumes in a state file and tells whether a file is a stub and whether
 * it is open. The volume calls bring the path to one form before they touch the list, and the stub
 * calls leave the judgement to KJHSMStubIdentity::OfPath. Failures go through Fail, which returns
 * -1 and stores an errno with a text for the calling thread; getLastErrno and getLastError must
 * therefore be called on the same thread. Success does not clear what is stored, so the return
 * value has to be looked at first.
 */
#include "Platform/HSM/KJHSMLowLevel.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Platform/HSM/CHsmOpenFiles.h"
#include "Platform/HSM/CHsmStateFile.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"

namespace
{
const char* const kWatchedVolumes = "watched_volumes";
// The attribute whose absence tells that a file system carries user attributes.
const char* const kProbeAttribute = "user.kjhsm.probe";

// Whole texts are compared, so "/data" does not match "/data/sub"; a record needs at least one
// field, since record[0] is read unchecked.
bool IsListed(const std::vector<CHsmStateFile::Record>& records, const std::string& volume)
{
    return std::any_of(records.begin(), records.end(),
                       [&volume](const CHsmStateFile::Record& record) { return record[0] == volume; });
}
}  // namespace

KJHSMLowLevel::KJHSMLowLevel(const std::string& mountPoint, const KJHSMLowLevelCtx& ctx)
    : m_mountPoint(mountPoint), m_ctx(ctx)
{
}

KJHSMLowLevel::~KJHSMLowLevel() {}

// An empty result means the path was empty or relative, which the callers turn into EINVAL.
// Storing and looking up both go through here, so that one volume does not get two records by its
// spelling.
std::string KJHSMLowLevel::NormaliseVolume(const std::string& volume)
{
    if (volume.empty() || volume[0] != '/')
        return std::string();
    std::string normalised = volume;
    FXPath::RemoveTrailingDelimiter(normalised);
    return normalised;
}

// Replaces the thread's earlier entry; the lock is needed because threads share the one map.
void KJHSMLowLevel::Remember(int errnum, const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_errorLock);
    m_lastErrors[std::this_thread::get_id()] = std::make_pair(errnum, text);
}

int KJHSMLowLevel::Fail(int errnum, const std::string& text)
{
    Remember(errnum, text);
    return -1;
}

// 0 when this thread has stored no error yet.
int KJHSMLowLevel::getLastErrno() const
{
    std::lock_guard<std::mutex> guard(m_errorLock);
    auto it = m_lastErrors.find(std::this_thread::get_id());
    return it == m_lastErrors.end() ? 0 : it->second.first;
}

std::string KJHSMLowLevel::getLastError() const
{
    std::lock_guard<std::mutex> guard(m_errorLock);
    auto it = m_lastErrors.find(std::this_thread::get_id());
    return it == m_lastErrors.end() ? std::string() : it->second.second;
}

int KJHSMLowLevel::startWatching(const std::string& volume)
{
    const std::string normalised = NormaliseVolume(volume);
    if (normalised.empty())
        return Fail(EINVAL, "Volume [" + volume + "] is not an absolute path");
    struct stat st;
    // lstat does not follow a link, so a link to a folder is refused with ENOTDIR.
    if (lstat(normalised.c_str(), &st) != 0)
        return Fail(errno, "Cannot watch volume [" + normalised + "]: " + strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return Fail(ENOTDIR, "Cannot watch volume [" + normalised + "]: not a folder");
    CHsmStateFile state(kWatchedVolumes);
    // The look-up runs inside the update, on the very records that would be written. A volume
    // already listed leaves bChanged alone, and the call still returns 0.
    CZuError error = state.Update([&normalised](std::vector<CHsmStateFile::Record>& records, bool& bChanged) {
        if (!IsListed(records, normalised))
        {
            records.push_back(CHsmStateFile::Record{normalised});
            bChanged = true;
        }
        return CZuError::Success();
    });
    if (error.IsError())
        return Fail(EIO, "Cannot watch volume [" + normalised + "]: " + error.AsString(eErrorOutputText));
    return 0;
}

// The folder itself is not examined, so a volume that is no longer there can still be taken off
// the list.
int KJHSMLowLevel::stopWatching(const std::string& volume)
{
    const std::string normalised = NormaliseVolume(volume);
    if (normalised.empty())
        return Fail(EINVAL, "Volume [" + volume + "] is not an absolute path");
    bool bWasWatched = false;
    CHsmStateFile state(kWatchedVolumes);
    CZuError error = state.Update([&](std::vector<CHsmStateFile::Record>& records, bool& bChanged) {
        const size_t before = records.size();
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&normalised](const CHsmStateFile::Record& record) { return record[0] == normalised; }),
                      records.end());
        // A shorter list means the volume was on it, which both marks the records as changed and
        // tells the code below whether to answer ENOENT.
        bWasWatched = bChanged = records.size() != before;
        return CZuError::Success();
    });
    // Tested before bWasWatched, which may already be true when the update fails afterwards.
    if (error.IsError())
        return Fail(EIO, "Cannot stop watching volume [" + normalised + "]: " + error.AsString(eErrorOutputText));
    if (!bWasWatched)
        return Fail(ENOENT, "Volume [" + normalised + "] is not watched");
    return 0;
}

// Three answers: 1 watched, 0 not watched, -1 failed; used as a plain condition, a failure would
// read as watched.
int KJHSMLowLevel::isWatched(const std::string& volume)
{
    const std::string normalised = NormaliseVolume(volume);
    if (normalised.empty())
        return Fail(EINVAL, "Volume [" + volume + "] is not an absolute path");
    std::vector<CHsmStateFile::Record> records;
    CZuError error = CHsmStateFile(kWatchedVolumes).Read(records);
    if (error.IsError())
        return Fail(EIO, "Cannot read the watched volumes: " + error.AsString(eErrorOutputText));
    return IsListed(records, normalised) ? 1 : 0;
}

int KJHSMLowLevel::supportsXattr(const std::string& volume)
{
    // Asking for an attribute that is not there changes nothing: a file system without user
    // attributes answers ENOTSUP, one with them ENODATA.
    char value[1];
    // ERANGE says that the attribute exists with a value longer than the one-byte buffer, so user
    // attributes work there too.
    if (lgetxattr(volume.c_str(), kProbeAttribute, value, sizeof(value)) >= 0 || errno == ENODATA || errno == ERANGE)
        return 1;
    if (errno == ENOTSUP)
        return 0;
    return Fail(errno, "Cannot examine volume [" + volume + "]: " + strerror(errno));
}

// Returns the size of the stub data, so 300 bytes give 300. The caller's vector is written only
// once the file is known to match its stub data; ENODATA tells a file without a mark from one that
// has changed since (ESTALE).
int KJHSMLowLevel::backupStub(const std::string& path, std::vector<uint8_t>& bytes)
{
    struct stat st;
    KJHSMStubIdentity::EState state = KJHSMStubIdentity::eNoMark;
    std::string blob, why;
    ReparseData data;
    CZuError error = KJHSMStubIdentity::OfPath(path, st, state, blob, data, why);
    if (error.IsError())
        return Fail(FXErrorUtil::GetErrNo(error), error.AsString(eErrorOutputText));
    if (state == KJHSMStubIdentity::eNoMark)
        return Fail(ENODATA, "[" + path + "] is not a stub");
    if (state == KJHSMStubIdentity::eDiffers)
        return Fail(ESTALE, "[" + path + "] is no stub any more: " + why);
    bytes.assign(blob.begin(), blob.end());
    return int(bytes.size());
}

// On -1 both output values are left as they were. A link, folder or device is answered as no stub
// and not open, without looking for stub data.
int KJHSMLowLevel::getStubInfo(const std::string& path, bool& isStub, int& openState)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return Fail(errno, "Cannot examine [" + path + "]: " + strerror(errno));
    if (!S_ISREG(st.st_mode))
    {
        isStub = false;
        openState = 0;
        return 0;
    }
    // A file that no longer matches its stub data holds data of its own: no stub.
    struct stat marked;
    KJHSMStubIdentity::EState state = KJHSMStubIdentity::eNoMark;
    std::string blob, why;
    ReparseData data;
    CZuError error = KJHSMStubIdentity::OfPath(path, marked, state, blob, data, why);
    if (error.IsError())
        return Fail(FXErrorUtil::GetErrNo(error), error.AsString(eErrorOutputText));
    // Unlike in backupStub, a mismatch is no failure here: it is logged and the call goes on with
    // isStub false.
    if (state == KJHSMStubIdentity::eDiffers)
        LOG(3, "[%s] is no stub any more: %s", path.c_str(), why.c_str());
    const bool bStub = state == KJHSMStubIdentity::eMatches;
    int errnum = 0;

    // A state of 0 or more set in the context replaces the probe; a negative one means that the
    // open files are really looked at.
    int nOpen = m_ctx.ForcedOpenState(path);
    if (nOpen < 0)
    {
        nOpen = CHsmOpenFiles::Probe(path, st, errnum);
        // Has to come before the general test for negative results, which would turn this case
        // into -1. The call succeeds with kOpenStateUnknown, and the reason can still be read
        // through getLastError.
        if (nOpen == CHsmOpenFiles::kCannotTell)
        {
            // The stub state stands; only whether another process uses the file is unknown.
            Remember(errnum, "Cannot tell whether [" + path + "] is open: not every process can be looked into (" +
                                 strerror(errnum) + ")");
            nOpen = kOpenStateUnknown;
        }
        else if (nOpen < 0)
            return Fail(errnum, "Cannot tell whether [" + path + "] is open: " + strerror(errnum));
    }
    isStub = bStub;
    openState = nOpen;
    return 0;
}
