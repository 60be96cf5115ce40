// CArchiveEvaluator: stub detection. Without a native snapshot the HSM library answers for the
// live file (GetFileInfo); on a native snapshot the stub data is read from the attribute
// "user.PSTUB" of the item's path or, failing that, from the first 1024 bytes of the snapshot copy.
// Either way the stub data must still name the live file as it is (KJHSMStubIdentity): a file
// written to since it became a stub, or a copy of a stub, holds data of its own and is no stub, so
// it is neither skipped as one nor offered to the stub pruner; whether it is a candidate is for the
// rules to tell, as for any regular file.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Base/CAutoTimeCounter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/Services/QdACLHelper.h"
#include "Scan/Brindle/CArchiveEvaluator.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
const int kCounterStubTest = 9;
const int kAclHelperType = 19;
const size_t kAttributeBytes = 2048;
const size_t kFileBytes = 1024;

// Whether the live file of the item still matches the stub data found for it.
bool MatchesLiveFile(const CItemPtr& ptrItem, const std::vector<uint8_t>& bytes)
{
    const std::string& strLive = ptrItem->GetSourceFullyQualifiedItemName();
    ReparseData data;
    struct stat status;
    std::string strWhy;
    if (ParseStubData(bytes, data) == 0)
        strWhy = "its stub data does not parse";
    else if (lstat(strLive.c_str(), &status) != 0)
        strWhy = std::string("it cannot be examined: ") + strerror(errno);
    else if (KJHSMStubIdentity::CheckPath(strLive, data, status, strWhy) == KJHSMStubIdentity::eMatches)
        return true;
    LOG(3, "[%s] is no stub any more: %s", strLive.c_str(), strWhy.c_str());
    return false;
}
}  // namespace

CZuError CArchiveEvaluator::IsStub(const CItemPtr& ptrItem, bool& bIsStub)
{
    if (!m_bUseNativeSnap)
    {
        int32_t nOpenState = 2;
        CZuError error = GetFileInfo(ptrItem, bIsStub, nOpenState);
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }
    CAutoTimeCounter timer(CScanPerformanceCounter::CounterOf(kCounterStubTest));
    CZuError error = IsSparseFileStub(ptrItem, bIsStub);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CArchiveEvaluator::IsSparseFileStub(const CItemPtr& ptrItem, bool& bIsStub)
{
    const std::string& strPath = ptrItem->GetFullyQualifiedItemName();
    std::string strSnapPath = strPath;
    if (m_ptrContentMapper && !m_ptrContentMapper->TranslatePath(strPath, strSnapPath))
        strSnapPath = strPath;
    if (strSnapPath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to convert [%s] to snap path", strPath.c_str());

    bIsStub = false;
    std::shared_ptr<QdACL::Helper> ptrHelper = QdACL::Helper::getInstance(kAclHelperType);
    if (ptrHelper && ptrHelper->isUserXattrSupported(strPath))
    {
        std::vector<char> buffer(kAttributeBytes + 1, 0);
        const ssize_t nLength = lgetxattr(strPath.c_str(), KJHSMStubData::kAttributeName, buffer.data(), kAttributeBytes);
        if (nLength >= 1)
        {
            int nType = 0;
            if (!kjhsm_stub2meta(buffer.data(), &nType, nullptr, nullptr, 1, false))
            {
                LOG(0, "Couldn't find valid meta-data on %s", strPath.c_str());
                return CZuError::Success();
            }
            const std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + kAttributeBytes);
            if (!MatchesLiveFile(ptrItem, bytes))
                return CZuError::Success();
            bIsStub = true;
            if (m_bTrueUpQualified)
            {
                ReparseData data;
                if (ParseStubData(bytes, data) != 0)
                    SXScannerConfigurationBagId::idItemDataVersionGuidForTrueUp.Write(*ptrItem->GetItemBag(), data.dataVersionGUID);
            }
            return CZuError::Success();
        }
    }

    auto_handle fd;
    struct stat status;
    CZuError error = FXFile::OpenForReading(strSnapPath, FXFile::eReadContent, fd, status);
    if (error.IsError())
        return error.Push(FXLOC);
    std::vector<uint8_t> bytes(kFileBytes, 0);
    size_t nDone = 0;
    while (nDone < kFileBytes)
    {
        const ssize_t nRead = read(fd.get(), bytes.data() + nDone, kFileBytes - nDone);
        if (nRead < 0)
        {
            if (errno == EINTR)
                continue;
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "%s", strSnapPath.c_str());
        }
        if (nRead == 0)
            break;
        nDone += size_t(nRead);
    }
    int nType = 0;
    if (kjhsm_stub2meta(bytes.data(), &nType, nullptr, nullptr, 0, true) && MatchesLiveFile(ptrItem, bytes))
    {
        bIsStub = true;
        ReparseData data;
        if (m_bTrueUpQualified && ParseStubData(bytes, data) != 0)
            SXScannerConfigurationBagId::idItemDataVersionGuidForTrueUp.Write(*ptrItem->GetItemBag(), data.dataVersionGUID);
    }
    return CZuError::Success();
}
