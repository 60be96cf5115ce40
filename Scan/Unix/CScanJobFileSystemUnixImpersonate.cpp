// Impersonation of the Unix platform half: the decision, the password check, the identity
// switch and its revert.
#include <dirent.h>
#include <errno.h>
#include <grp.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CRootFileAccess.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDGlobalParam.h"
#include "Platform/Config/QDPassword.h"
#include "Platform/JobManager/EvTask.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Base/CProcessCapabilities.h"
#include "Platform/Services/QdPwEnt.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Scan/CBagJobType.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const uint32_t kNoAppType = FXWin32::kErrorsEncountered;
const uint32_t kImpersonation = FXWin32::kFunctionFailed;

const uint32_t kOptOnDemandImpersonate = 0x3DC4AF91;
const uint32_t kOptOnDemandUser = 0x4322B07D;
const uint32_t kOptOnDemandPassword = 0x646E91DE;
const uint32_t kOptUid = 120010;
const char* const kUserCentricInfoFile = "UserCentricInfo.qdf";

enum class EJobTypeRule
{
    eNoType,
    eEligible,
    eNotAllowed,
    eNotApplicable
};

EJobTypeRule RuleFor(uint32_t jobType)
{
    switch (jobType)
    {
    case 0:
        return EJobTypeRule::eNoType;
    case 3:
    case 5:
    case 8:
    case 32:
        return EJobTypeRule::eEligible;
    case 11:
    case 12:
    case 17:
    case 30:
    case 42:
    case 48:
        return EJobTypeRule::eNotAllowed;
    default:
        return EJobTypeRule::eNotApplicable;
    }
}

// A whole-string decimal user id other than 0 (no blanks, no sign).
bool ParseUserId(const std::string& text, uint32_t& uid)
{
    uint64_t value = 0;
    if (!FXString::ParseDigits(text, 0, text.size(), 10, 0xFFFFFFFEull, value) || value == 0)
        return false;
    uid = uint32_t(value);
    return true;
}

// A fixture value of a configuration entity in the (value&, 0) form: 0 and the value on success
// (an absent value reads as empty), the scripted status of the query otherwise.
int ReadText(const CConfigEntity& entity, const char* query, const char* key, std::string& value)
{
    if (int status = entity.FailStatus(query))
        return status;
    std::string text;
    if (entity.getProperty(key, text) == 0)
        value = text;
    else
        value.clear();
    return 0;
}

int ReadFlag(const CConfigEntity& entity, const char* query, const char* key, bool& value)
{
    std::string text;
    int status = ReadText(entity, query, key, text);
    if (status != 0)
        return status;
    bool parsed = false;
    if (!text.empty() && !CConfigEntity::ParseBoolText(text, parsed))
        return 13;
    value = parsed;
    return 0;
}

// A step that puts root's identity back after a failed switch: the job fails with the switch's
// own error, a failure here is logged.
void LogUndoFailure(int result, const char* what)
{
    if (result != 0)
        LOG(-1, "Cannot put back %s after a failed switch: errno %d", what, errno);
}

// One capability set of a "/proc/.../status" text ("CapPrm", "CapBnd"); false when absent.
bool ReadCapabilityLine(const std::string& status, const std::string& name, uint64_t& value)
{
    const size_t at = status.find("\n" + name + ":\t");
    if (at == std::string::npos)
        return false;
    const size_t from = at + name.size() + 3;
    const size_t end = status.find('\n', from);
    return FXString::ParseDigits(status, from, end == std::string::npos ? status.size() : end, 16, ~uint64_t(0), value);
}

// Narrows this thread's capabilities to the agent's set, which the threads started later inherit
// (capabilities are per thread). A thread that was running before keeps its own sets: each such
// thread is named in the log (a runtime's helper thread, none of the agent's own).
CZuError LimitCapabilities()
{
    CZuError error = CProcessCapabilities::KeepOnly(CProcessCapabilities::kAgentSet);
    if (error.IsError())
        return error.Push(FXLOC);
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
    {
        LOG(-1, "Cannot list the threads of the process: errno %d", errno);
        return CZuError::Success();
    }
    while (dirent* entry = readdir(tasks))
    {
        const std::string strThread = entry->d_name;
        if (strThread[0] == '.')
            continue;
        std::string status;
        uint64_t permitted = 0, bounding = 0;
        error = FXFile::ReadWholeFile("/proc/self/task/" + strThread + "/status", status, size_t(64) << 10);
        if (error.IsError())
            continue;  // the thread ended meanwhile
        if (!ReadCapabilityLine(status, "CapPrm", permitted) || !ReadCapabilityLine(status, "CapBnd", bounding) ||
            ((permitted | bounding) & ~CProcessCapabilities::kAgentSet) != 0)
            LOG(-1, "Thread %s of the process keeps capabilities beyond the agent's (permitted %llx, bounding %llx)",
                strThread.c_str(), (unsigned long long)permitted, (unsigned long long)bounding);
    }
    closedir(tasks);
    return CZuError::Success();
}

void Wipe(std::string& text)
{
    if (!text.empty())
        explicit_bzero(&text[0], text.size());
    text.clear();
}
}  // namespace

bool CScanJobFileSystemUnix::ImpersonationEnforced() const
{
    std::string value;
    QDGlobalParam::getProperty("EnforceImpersonationForBackup", value, nullptr);
    LOG(0, "EnforceImpersonationForBackup [%s]", value.c_str());
    return value == "1";
}

CZuError CScanJobFileSystemUnix::GetImpersonationOption()
{
    if (idUserCentricClientImpersonate.ReadOr(GetOptionsBag(), false))
        return CZuError::Success();

    std::shared_ptr<CScannerOptions> ptrOptions = m_pScanJobFileSystem->GetScannerOptions();
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    const uint32_t jobType = ptrBag ? CBagJobType::ReadNumber(*ptrBag) : 0;
    bool bAllowed = false;
    switch (RuleFor(jobType))
    {
    case EJobTypeRule::eNoType:
        return FXErrorUtil::ErrorWin32(FXLOC, kNoAppType, "could not get app type for the job");
    case EJobTypeRule::eNotApplicable:
        LOG(3, "User impersonation doesn't apply to jobtype [%d]", int(jobType));
        return CZuError::Success();
    case EJobTypeRule::eEligible:
        bAllowed = true;
        break;
    case EJobTypeRule::eNotAllowed:
        break;
    }

    if (geteuid() != 0)
    {
        LOG(5, "impersonation will not be performed for non root [%u]", unsigned(geteuid()));
        return CZuError::Success();
    }
    if (!ImpersonationEnforced())
        return CZuError::Success();

    ApplicationId appId(m_pScanJobFileSystem->GetApplicationId());
    BackupSet* pBackupSet = appId.getBackupSet(nullptr);
    Subclient* pSubclient = appId.getSubclient(nullptr);
    if (!pBackupSet || !pSubclient)
    {
        LOG(-1, "failed to get subclient or backupset");
        return FXErrorUtil::ErrorWin32(FXLOC, kNoAppType, "failed to get subclient or backupset");
    }

    bool bFlag = false;
    if (ReadFlag(*pBackupSet, "isDefaultBackupSet", "default", bFlag) == 0 && bFlag)
    {
        LOG(0, "impersonation is skipped for default backupset");
        FXErrorUtil::Ignore(SetWritePermissionForLogs(), FXLOC,
                            "no user is impersonated: the scan needs no access to the client's logs");
        return CZuError::Success();
    }

    bool bBaremend = false;
    ReadFlag(*pSubclient, "isBaremendEnabled", "options.baremend", bBaremend);
    if (idDataClassificationScanner.ReadOr(GetOptionsBag(), false) || idGpfsScan.ReadOr(GetOptionsBag(), false) || bBaremend)
    {
        bAllowed = false;
        LOG(0, "GPFS or Baremend or Scan Optimization is enabled for this job, so failing it for impersonated user");
    }
    if (!bAllowed)
        return FXErrorUtil::ErrorWin32(FXLOC, kNoAppType, "Job is not allowed for impersonated user");

    std::string strUser;
    std::string strStoredPassword;
    EvTask task(m_pScanJobFileSystem->GetJobId(), 0, 0, false);
    bool bOnDemand = false;
    if (ReadFlag(*pBackupSet, "isOnDemandBackupSet", "onDemand", bOnDemand) == 0 && bOnDemand)
    {
        int nImpersonate = 0;
        CZuError taskError = task.getOptionInt(kOptOnDemandImpersonate, nImpersonate, nullptr);
        if (taskError.IsError())
            return FXErrorUtil::ErrorWin32CausedBy(FXLOC, kNoAppType, taskError, "error getting OD impersonate user option");
        LOG(4, "impersonate user from OD [%d]", nImpersonate);
        if (nImpersonate != 0)
        {
            taskError = task.getOptionString(kOptOnDemandUser, strUser, nullptr);
            if (taskError.IsError())
                return FXErrorUtil::ErrorWin32CausedBy(FXLOC, kNoAppType, taskError, "error getting user name or is empty");
            if (strUser.empty())
                return FXErrorUtil::ErrorWin32(FXLOC, kNoAppType, "error getting user name or is empty");
            taskError = task.getOptionString(kOptOnDemandPassword, strStoredPassword, nullptr);
            if (taskError.IsError())
                return FXErrorUtil::ErrorWin32CausedBy(FXLOC, kNoAppType, taskError, "error getting password for impersonation");
        }
    }
    else
    {
        if (ReadText(*pSubclient, "getImpersonationUser", "options.impersonateUser", strUser) != 0)
            return FXErrorUtil::ErrorWin32(FXLOC, kNoAppType, "Failed to get user name for impersonation");
        if (ReadText(*pSubclient, "getImpersonationPassword", "options.impersonatePassword", strStoredPassword) != 0)
            return FXErrorUtil::ErrorWin32(FXLOC, kNoAppType, "Failed to get user password for impersonation");
    }

    if (strUser.empty())
    {
        Wipe(strStoredPassword);
        std::string strUid;
        CZuError taskError = task.getOptionString(kOptUid, strUid, nullptr);
        if (taskError.IsError())
            return FXErrorUtil::ErrorWin32CausedBy(FXLOC, kNoAppType, taskError, "error getting uid from command line");
        if (strUid.empty())
            return FXErrorUtil::ErrorWin32(FXLOC, kNoAppType, "error getting uid from command line");
        strUid = strUid.substr(0, strUid.find(':'));
        LOG(0, "User ID [%s] is set", strUid.c_str());
        // Enforcement is on: anything but a real non-root user would scan as root.
        uint32_t uid = 0;
        if (!ParseUserId(strUid, uid) || QdPwEnt(uid).m_name.empty())
            return FXErrorUtil::ErrorWin32(FXLOC, kNoAppType, "uid [%s] given with the job is no non-root user",
                                           strUid.c_str());
        SetUIDForImpersonation(uid);
    }
    else
    {
        // Room for the whole stored form: the plain text is never longer than that.
        std::vector<char> plain(strStoredPassword.size() + 1, '\0');
        int len = int(plain.size());
        QDPassword decoder;
        const int decoded = decoder.decrypt(strStoredPassword.c_str(), plain.data(), len);
        Wipe(strStoredPassword);
        if (!decoded)
        {
            explicit_bzero(plain.data(), plain.size());
            LOG(-1, "failed to decrypt password for impersonation");
            return FXErrorUtil::ErrorWin32(FXLOC, kNoAppType, "failed to decrypt password for impersonation");
        }
        std::string strPassword(plain.data(), size_t(len) < plain.size() ? size_t(len) : plain.size() - 1);
        explicit_bzero(plain.data(), plain.size());
        CZuError error = VerifyUserPassword(strUser, strPassword);
        Wipe(strPassword);
        if (error.IsError())
        {
            std::shared_ptr<ISendEventInterface> ptrSender = ISendEventInterface::GetInstance();
            if (ptrSender)
                ptrSender->SetPendingCause(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kPasswordCheckFailed), 0);
            return error.Push(FXLOC);
        }
    }

    // The user's access to the agent's folders; where it cannot be given (a file system without
    // access lists) the job does not run as that user.
    CZuError error = SetPermissionForImpersonatedUser();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::VerifyUserPassword(const std::string strUser, const std::string strPassword)
{
    if (strUser.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, kImpersonation, "User name is empty for impersonation");
    QdPwEnt entry(strUser);
    if (entry.m_name.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, kImpersonation, "user [%s] doesn't exist", strUser.c_str());
    LOG(5, "verifying passwd for user [%s]", strUser.c_str());
    CZuError error = entry.checkPassword(strPassword);
    if (error.IsError())
        return error.Push(FXLOC, "Couldn't validate user's password");
    // The user is given nothing of the agent home: the walk needs none of it, and search there
    // would open every entry below it that its own mode opens to others.
    SetUIDForImpersonation(entry.m_uid);
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::ImpersonateUser()
{
    CZuError error = GetImpersonationOption();
    if (error.IsError())
        return error.Push(FXLOC);
    if (m_nImpersonateUid == 0)
        return CZuError::Success();

    QdPwEnt entry(m_nImpersonateUid);
    if (entry.m_name.empty() || entry.m_uid != m_nImpersonateUid)
    {
        RevokeAccessGrants();
        return FXErrorUtil::ErrorWin32(FXLOC, kImpersonation, "Error impersonating user. User ID %d not found in system",
                                       int(m_nImpersonateUid));
    }

    // What the job does as root once the scan is over needs no more than the agent's set; the
    // rest goes before the user's code paths run, for good.
    error = LimitCapabilities();
    if (error.IsError())
    {
        RevokeAccessGrants();
        return error.Push(FXLOC, "Error impersonating user with uid %d", int(m_nImpersonateUid));
    }

    // No root file access is half-way while the identity changes.
    std::unique_lock<std::shared_mutex> switching(CRootFileAccess::SwitchLock());
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> rootGroups(count > 0 ? size_t(count) : 0);
    if (count > 0 && getgroups(count, rootGroups.data()) < 0)
        rootGroups.clear();
    if (initgroups(entry.m_name.c_str(), gid_t(entry.m_gid)) != 0)
    {
        LogUndoFailure(setgroups(rootGroups.size(), rootGroups.data()), "root's groups");
        switching.unlock();
        RevokeAccessGrants();
        return FXErrorUtil::ErrorWin32(FXLOC, kImpersonation, "Error impersonating user. Failed to init groups for uid %d",
                                       int(m_nImpersonateUid));
    }
    m_nImpersonateGid = entry.m_gid;

    // The user becomes the effective id only; real and saved ids stay root. The user can then
    // neither signal nor trace the process (both need the user's id as real or saved id of the
    // target), and only this process can return to root in the cleanup. Programs the scan starts
    // meanwhile run with the user's ids alone (QdProcess).
    if (setresgid(0, gid_t(m_nImpersonateGid), 0) != 0 || setresuid(0, uid_t(m_nImpersonateUid), 0) != 0)
    {
        const int code = errno;
        LogUndoFailure(setresuid(0, 0, 0), "root's user ids");
        LogUndoFailure(setresgid(0, 0, 0), "root's group ids");
        LogUndoFailure(setgroups(rootGroups.size(), rootGroups.data()), "root's groups");
        switching.unlock();
        RevokeAccessGrants();
        return FXErrorUtil::ErrorWin32(FXLOC, kImpersonation, "Error [%d] impersonating user with uid %d and gid %d", code,
                                       int(entry.m_uid), int(entry.m_gid));
    }
    // The kernel made the process undumpable with the change of the effective id; said again so
    // that /proc/<pid> stays root's whatever the system's default.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        LOG(-1, "Cannot make the process non-dumpable: errno %d", errno);
    m_rootGroups = rootGroups;
    m_bSwitched = true;
    switching.unlock();

    std::shared_ptr<CScannerOptions> ptrOptions = m_pScanJobFileSystem->GetScannerOptions();
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, kImpersonation, "configuration bag is NULL, could not save impersonate UID");
    idImpersonateUID.Write(*ptrBag, m_nImpersonateUid);
    LOG(0, "impersonated with uid [%d] gid [%d]", int(entry.m_uid), int(entry.m_gid));
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::ImpersonateForUserCentricClient(const std::string strUserName)
{
    if (m_nImpersonateUid != 0)
    {
        LOG(0, "Already running as ImpersonateUser");
        return CZuError::Success();
    }
    if (geteuid() != 0)
    {
        LOG(5, " impersonation will not be performed for non root");
        return CZuError::Success();
    }
    if (strUserName.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, kImpersonation, "User name is empty for impersonation");

    if (!idPreScan.ReadOr(GetOptionsBag(), false))
    {
        std::shared_ptr<CFileNameFactory> ptrFactory = m_pScanJobFileSystem->GetFileNameFactory();
        const std::string strFolder = ptrFactory ? ptrFactory->WorkUnitDirChangeFolder() : std::string();
        FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(strFolder, kUserCentricInfoFile, 0), FXLOC,
                            "the file is replaced whole by the write below");
        std::string strPath = strFolder;
        FXPath::Append(strPath, kUserCentricInfoFile, 0);
        // Written whole to a temporary name and renamed: never through a link in its place.
        CZuError error = CAtomicFileWriter::WriteWholeFile(strPath, strUserName + "\n", 0640);
        if (error.IsError())
            return error.Push(FXLOC, "Failed to open [%s]", strPath.c_str());
    }

    QdPwEnt entry(strUserName);
    if (entry.m_name.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, kImpersonation, "User [%s] doesn't exist", strUserName.c_str());
    std::shared_ptr<CScannerOptions> ptrOptions = m_pScanJobFileSystem->GetScannerOptions();
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    if (ptrBag)
        idUserCentricClientImpersonateUid.Write(*ptrBag, entry.m_uid);
    SetUIDForImpersonation(entry.m_uid);
    CZuError error = SetPermissionForImpersonatedUser();
    if (error.IsError())
        return error.Push(FXLOC);
    return ImpersonateUser();
}

CZuError CScanJobFileSystemUnix::RevertImpersonation()
{
    if (m_bSwitched)
    {
        std::unique_lock<std::shared_mutex> switching(CRootFileAccess::SwitchLock());
        if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0 ||
            setgroups(m_rootGroups.size(), m_rootGroups.data()) != 0)
            LOG(-1, "error reverting from impersonation");
        else
            m_bSwitched = false;
    }
    // Back as root: the user's access to the agent's folders is taken back.
    if (!m_bSwitched)
        RevokeAccessGrants();
    RevertOrignalMask();
    return CZuError::Success();
}

void CScanJobFileSystemUnix::SetMask(uint32_t mask)
{
    const mode_t previous = umask(mode_t(mask));
    if (!m_bMaskSet)
        m_nOriginalMask = uint32_t(previous);
    m_bMaskSet = true;
}

void CScanJobFileSystemUnix::RevertOrignalMask()
{
    if (!m_bMaskSet)
        return;
    umask(mode_t(m_nOriginalMask));
    m_bMaskSet = false;
}
