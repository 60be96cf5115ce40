/*
 * Tests each walked folder for a change of device and ends it here or passes it down the chain.
 * Process goes from cheap tests to costly ones: item kind, device number, remembered devices, then
 * the volume name and file-system type lookups. Going on means calling the base class's Process;
 * stopping means returning an error instead. After construction the set of known devices is the
 * one member these methods change; it only grows, and m_lock guards it.
 */
#include "Scan/CSkipFSConsumer.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CRawDeviceItem.h"
#include "Platform/ScanEngine/skipFS.h"
#include "Scan/CScanJobCallback.h"

CSkipFSConsumer::CSkipFSConsumer(CScanJobCallback* pCallback, const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                                 uint64_t ullSourceDeviceId, const std::string& strSourceVolume,
                                 const std::string& strSourceFsType)
    : CItemConsumerChain(ptrNext, llConsumerId),
      m_pCallback(pCallback),
      m_ullSourceDeviceId(ullSourceDeviceId),
      m_strSourceVolume(strSourceVolume),
      m_strSourceFsType(strSourceFsType)
{
}

CSkipFSConsumer::~CSkipFSConsumer() {}

// Holds the lock for the lookup alone, so the slow volume query in Process runs unlocked. Two
// threads may then query the same device at once; the second insert into the set changes nothing.
bool CSkipFSConsumer::IsKnownDevice(uint64_t ullDevice)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_knownDevices.count(ullDevice) != 0;
}

CZuError CSkipFSConsumer::Process(const CItemPtr& ptrItem)
{
    // Only folders are looked at (the casts are tested after the cheap folder test).
    if (!ptrItem || !ptrItem->IsFolder())
        return CItemConsumerChain::Process(ptrItem);
    CFindFirstItem* pWalked = dynamic_cast<CFindFirstItem*>(ptrItem.get());
    if (!pWalked || CRawDeviceItem::IsRawDevice(*ptrItem) || !pWalked->HasStatData())
        return CItemConsumerChain::Process(ptrItem);
    // The pointer is dereferenced without a test of its own; the HasStatData check above must stay
    // ahead of it.
    const struct stat& status = *pWalked->GetFindFirstRawData();
    const uint64_t ullDevice = uint64_t(status.st_dev);
    if (ullDevice == m_ullSourceDeviceId || IsKnownDevice(ullDevice))
        return CItemConsumerChain::Process(ptrItem);

    const std::string& strLocal = ptrItem->GetLocalFullyQualifiedItemName();
    const std::string& strSource = ptrItem->GetSourceFullyQualifiedItemName();
    std::string strVolume;
    CZuError error = FXPath::QDGetVolumeNameForVolumeMountPoint(strLocal, strVolume);
    if (error.IsError())
    {
        LOG(0, "Failed to get volume name for [%s], Error [%s]", strLocal.c_str(), error.AsString().c_str());
        // A failed lookup does not end the item: with the name emptied, the same-volume test below
        // cannot match, and the file-system type decides instead.
        strVolume.clear();
    }
    if (!strVolume.empty() && strVolume == m_strSourceVolume)
    {
        LOG(5,
            "For source [%s], Volume names are same.[%s], [%s]. Add device ID to known list [%llu] and process item "
            "with same WU",
            strLocal.c_str(), m_strSourceVolume.c_str(), strVolume.c_str(), (unsigned long long)ullDevice);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_knownDevices.insert(ullDevice);
        }
        return CItemConsumerChain::Process(ptrItem);
    }

    LOG(7, "SourceName %s, LocalName %s", strSource.c_str(), strLocal.c_str());
    std::string strFsType;
    bool bSkip = false;
    skipFS::getInstance()->GetFsType(strLocal, status, strFsType, bSkip);
    LOG(0, "DeviceID [%llu], FsType [%s], bSkipFS [%d]", (unsigned long long)ullDevice, strFsType.c_str(), int(bSkip));
    // Matching the source's type lifts the skip but does not make the folder part of this work
    // unit. With an nfs source and an nfs folder flagged to skip, bSkip turns false and the folder
    // goes on to the new-mount steps below.
    if (bSkip && strFsType == m_strSourceFsType)
    {
        LOG(0, "FsType is same as source type[%s]", strFsType.c_str());
        bSkip = false;
    }
    if (bSkip)
    {
        LOG(0, "Skip entire folder [%s] based on FSType", strSource.c_str());
        if (std::shared_ptr<ISendEventInterface> ptrSink = ISendEventInterface::GetInstance())
            FXErrorUtil::Ignore(ptrSink->SendSkipFSEvent(strSource, strFsType), FXLOC,
                                "the event only tells the user; the folder is skipped either way");
        return FXErrorUtil::ErrorQDResult(FXLOC, 20001, "Skip folder [%s] based on FSType", strSource.c_str());
    }
    // Device number 0 is not treated as a new mount, so the folder stays in this work unit. The
    // test follows the skip, so a skipped type is stopped even with device 0.
    if (ullDevice == 0)
        return CItemConsumerChain::Process(ptrItem);
    // A mount path that cannot be queued would be scanned by no work unit.
    if (m_pCallback)
    {
        // Queueing comes before the 20001 result, so that a failure here reaches the caller as its
        // own error and not as an ordinary stopped folder.
        CZuError error = m_pCallback->OnNewMountPath(ptrItem);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot queue new mount path [%s]", strSource.c_str());
    }
    LOG(0, "Identified new mount path [%s]. Process this with different workunit.", strSource.c_str());
    return FXErrorUtil::ErrorQDResult(FXLOC, 20001,
                                      "Identified new mount path [%s]. Process this with different workunit.",
                                      strSource.c_str());
}
