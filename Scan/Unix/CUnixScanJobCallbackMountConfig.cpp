// CUnixScanJobCallback: "MountConfig.xml", which tells the backup phase which collect files
// belong to which scanned volume (mount path).
//
// Layout (element names of docs/platform/09-unix-callback.md, kept in CMountConfigFile): the root "Wex_MountConfigList" holds
// one "mountConfig" element per volume whose collect files have items, in ascending byte order of
// the volume's source path; each has the attribute "mountPath" (trailing "/" removed, "/" kept)
// then one "stubCollectFile" child per StubCollect file of an archiving job and one "collectFile"
// child per collect file with items (full paths, in output-resource order). The file is written to
// a temporary name (0640 here; the archiving callback passes 0600), synced and renamed over the old
// one.
#include <list>
#include <map>
#include <memory>
#include <string>

#include "Base/CStateFileSet.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_lock.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CMountConfigFile.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

CZuError CUnixScanJobCallback::CreateMountConfigFile()
{
    if (!m_ptrFileNameFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s", AsString().c_str());

    std::list<COutputResources> listResources;
    {
        auto_lock guard(m_csOutputResources);
        listResources = m_listOutputResources;
    }

    std::map<std::string, SMountConfigFiles> mapVolumes;
    for (const COutputResources& resource : listResources)
    {
        if (!resource.m_ptrCollectConsumer)
        {
            LOG(3, "resource %d was cleaned up", resource.m_nIndex);
            continue;
        }
        std::shared_ptr<CFlatCollectFile> ptrCollect =
            getItemConsumerInstanceOf<CFlatCollectFile>(resource.m_ptrCollectConsumer);
        if (!ptrCollect)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed for CFlatCollectFilePtr for resource %d (%s)",
                                           resource.m_nIndex, resource.m_strSourceVolume.c_str());
        if (ptrCollect->getProcessedItemsCount() != 0)
            mapVolumes[resource.m_strSourceVolume].listCollect.push_back(ptrCollect->GetFileName());
    }
    return WriteMountConfigFile(mapVolumes, 0640);
}

CZuError CUnixScanJobCallback::WriteMountConfigFile(const std::map<std::string, SMountConfigFiles>& mapVolumes, mode_t mode)
{
    if (!m_ptrFileNameFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s", AsString().c_str());
    CNMessageBase list(CMountConfigFile::kFamily, CMountConfigFile::kTypeList, CMountConfigFile::kListElement);
    for (const auto& volume : mapVolumes)
    {
        std::string strMountPath = volume.first;
        if (strMountPath.size() > 1)
            FXPath::RemoveTrailingDelimiter(strMountPath);
        CNMessageBase entry(CMountConfigFile::kFamily, CMountConfigFile::kTypeEntry, CMountConfigFile::kEntryElement);
        entry.setstring(CMountConfigFile::kMemberMountPath, strMountPath);
        for (const std::string& strFile : volume.second.listStubCollect)
            entry.addliststring(CMountConfigFile::kMemberStubCollectFile, strFile);
        for (const std::string& strFile : volume.second.listCollect)
            entry.addliststring(CMountConfigFile::kMemberCollectFile, strFile);
        list.addlistobject(CMountConfigFile::kMemberEntry, entry);
    }

    std::string strXml;
    if (list.serialize(strXml, true) != CNMessageBase::eOk)
    {
        LOG(-1, "MountConfig message cannot be written as XML: %s", list.GetLastErrorText().c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to dump MountConfig xml to file");
    }
    strXml += '\n';

    const std::string strFile = m_ptrFileNameFactory->MountConfigFile();
    // Put in place with the job's other work files (or at once, outside a job).
    CZuError error = CStateFileSet::Write(strFile, strXml, mode);
    if (error.IsError())
    {
        LOG(-1, "Writing [%s] failed: %s", strFile.c_str(), error.AsString().c_str());
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, error, "Failed to dump MountConfig xml to file");
    }
    LOG(0, "Mount Config [%s] generated", strFile.c_str());
    return CZuError::Success();
}
