#include "Scan/Brindle/CRestubbingEvaluator.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/HSM/KJHSMStubCache.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
const size_t kSecondReadOffset = 1000;
}  // namespace

CRestubbingEvaluator::CRestubbingEvaluator(const std::string& strStubCacheRoot, uint64_t ullDeviceId, uint64_t ullAppId,
                                           const std::string& strAppGUID, bool bTrueUp)
    : m_strStubCacheRoot(strStubCacheRoot),
      m_ullDeviceId(ullDeviceId),
      m_ullAppId(ullAppId),
      m_strAppGUID(strAppGUID),
      m_bTrueUp(bTrueUp)
{
}

CRestubbingEvaluator::~CRestubbingEvaluator() {}

bool CRestubbingEvaluator::IsSelected(const CItemPtr& ptrItem)
{
    CFindFirstItem* pItem = dynamic_cast<CFindFirstItem*>(ptrItem.get());
    if (!pItem)
    {
        LOG(3, "Dynamic cast failed CItem->CFindFirstItem");
        return false;
    }
    const std::string& strPath = ptrItem->GetFullyQualifiedItemName();
    struct stat status = *pItem->GetFindFirstRawData();
    if (status.st_ino == 0)
    {
        FXFile::CFileData data(strPath, 1);
        if (data.good())
            status.st_ino = ino_t(data.getFileID());
    }
    if (m_ullDeviceId != 0)
        status.st_dev = dev_t(m_ullDeviceId);

    const std::string strSource = ptrItem->GetSourceFullyQualifiedItemName();
    const std::string strEntry = getCacheFname(strSource, status, m_strStubCacheRoot);
    if (strEntry.empty())
    {
        LOG(3, "No cached stub found for %s", strSource.c_str());
        return false;
    }

    struct stat entryStatus;
    if (lstat(strEntry.c_str(), &entryStatus) != 0)
    {
        LOG(3, "File [%s] is not a restubbing candidate", strPath.c_str());
        return false;
    }
    // The entry must hold the stub of exactly this data: a change within the same second as the
    // recall keeps the seconds but not the nanoseconds.
    const struct stat& itemStatus = *pItem->GetFindFirstRawData();
    if (entryStatus.st_mtim.tv_sec != itemStatus.st_mtim.tv_sec || entryStatus.st_mtim.tv_nsec != itemStatus.st_mtim.tv_nsec)
    {
        if (std::remove(strEntry.c_str()) != 0)
            LOG(3, "Failed to remove cached stub [%s]: %s", strEntry.c_str(), strerror(errno));
        LOG(3, "File [%s] is not a restubbing candidate", strPath.c_str());
        return false;
    }

    std::string strText;
    CZuError error = FXFile::ReadWholeFile(strEntry, strText, FXFile::eReadSmallFile);
    if (error.IsError())
    {
        LOG(3, "Failed to open %s for reading: %s", strEntry.c_str(), error.AsString(eErrorOutputText).c_str());
        strText.clear();
    }
    std::vector<uint8_t> buffer(strText.begin(), strText.end());
    if (!buffer.empty())
    {
        // Too short a buffer for the blob to be found safely is padded with zeros.
        std::vector<uint8_t> padded(buffer);
        padded.resize(std::max(padded.size(), KJHSMStubData::kMaxBytes + 1), 0);
        if (!kjhsm_stub2meta(padded.data(), nullptr, nullptr, nullptr, 0, true) && buffer.size() > kSecondReadOffset)
            std::copy(strText.begin() + kSecondReadOffset, strText.end(), buffer.begin());
    }
    if (buffer.empty())
    {
        LOG(3, "Failed to read stub reparse data from cached stub [%s]", strEntry.c_str());
        LOG(3, "File [%s] is not a restubbing candidate", strPath.c_str());
        return false;
    }
    ReparseData data;
    if (ParseStubData(buffer, data) == 0 || data.stubType != 2)
    {
        LOG(3, "'%s' is not a valid stub", strEntry.c_str());
        return false;
    }
    // The entry must be the stub of this very file and its data: a file rewritten after its recall
    // with its times put back keeps its modification time, not its size; another file of the same
    // name is another inode. Such an entry, or one that names no file, is kept but never used.
    const std::string strWhy = KJHSMStubIdentity::NamesFile(data, status);
    if (!strWhy.empty())
    {
        LOG(3, "Cached stub [%s] does not stub the data of [%s]: %s", strEntry.c_str(), strPath.c_str(), strWhy.c_str());
        LOG(3, "File [%s] is not a restubbing candidate", strPath.c_str());
        return false;
    }
    if (uint64_t(data.ownerAppId) == m_ullAppId && data.ownerAppGUID == m_strAppGUID)
    {
        if (!m_bTrueUp)
        {
            SXScannerConfigurationBagId::idItemDataVersionGuid.Write(*ptrItem->GetItemBag(), data.dataVersionGUID);
            LOG(3, "File [%s] is a re-stubbing candidate", strPath.c_str());
        }
        return true;
    }
    LOG(3, "Mis-match between current stub and stub in StubCache. Current Stub(%lu,%s), StubCache Stub(%lu,%s)",
        (unsigned long)m_ullAppId, m_strAppGUID.c_str(), (unsigned long)data.ownerAppId, data.ownerAppGUID.c_str());
    if (std::remove(strEntry.c_str()) != 0)
        LOG(3, "Failed to remove cached stub [%s]: %s", strEntry.c_str(), strerror(errno));
    LOG(3, "File [%s] is not a restubbing candidate", strPath.c_str());
    return false;
}
