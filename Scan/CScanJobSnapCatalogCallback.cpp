/*
 * Adapts the Unix scan callback to snapshot catalogs: it chooses the writer for ancestor folders,
 * extends the arguments of the next phase and finds the archive file that belongs to a source
 * path. The first two are steered by the options bag, which is read anew on each call, so the bag
 * has to be filled before they run. The path lookup depends on the archive-file map instead, which
 * has to be set before the first lookup and is not locked here.
 */
#include "Scan/CScanJobSnapCatalogCallback.h"

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/CCacheAncestorConsumer.h"
#include "Scan/CSnapCatalogAncestors.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CScanJobSnapCatalogCallback::CScanJobSnapCatalogCallback() {}

CScanJobSnapCatalogCallback::~CScanJobSnapCatalogCallback() {}

std::string CScanJobSnapCatalogCallback::AsString() const
{
    return "CScanJobSnapCatalogCallback";
}

CZuError CScanJobSnapCatalogCallback::CreateAncestorConsumer(std::shared_ptr<CFlatCollectFileWithAncestors>& ptrConsumer)
{
    // The preset false makes a catalog without this option an ordinary one.
    bool bCacheDB = false;
    idCacheDBBackup.TryRead(GetOptionsBag(), bCacheDB);
    std::shared_ptr<CFlatCollectFileWithAncestors> ptrNew;
    if (!bCacheDB)
    {
        LOG(0, "Using SnapCatalogAncestors to report volume's ancestors");
        ptrNew = MakeNoThrow<CSnapCatalogAncestors>();
        if (!ptrNew)
            return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "Failed to create instance of CSnapCatalogAncestors");
    }
    else
    {
        LOG(0, "Using CCacheAncestorConsumer to report volume's ancestors");
        ptrNew = MakeNoThrow<CCacheAncestorConsumer>();
        if (!ptrNew)
            return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "Failed to create instance of CCacheAncestorConsumer");
    }
    // The items carry their source paths already: the writer needs no content mapper.
    ptrConsumer = ptrNew;
    return CZuError::Success();
}

// The base class fills strText first and this method only appends, so each addition starts with a
// blank. With hard links off and a cache database, a text "-x" becomes "-x -hloff -cachedb". The
// action is left as the base class set it.
CZuError CScanJobSnapCatalogCallback::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    CZuError error = CUnixScanJobCallback::GetNextPhaseArguments(strText, action);
    if (error.IsError())
        return error.Push(FXLOC);
    // The preset is true, so " -hloff" is added only when the bag explicitly holds false.
    bool bHardLinks = true;
    idHardLinkEnable.TryRead(GetOptionsBag(), bHardLinks);
    if (!bHardLinks)
    {
        LOG(0, "idHardLinkEnable is false, adding -hloff to Phase Arguments");
        strText += " -hloff";
    }
    bool bCacheDB = false;
    idCacheDBBackup.TryRead(GetOptionsBag(), bCacheDB);
    if (bCacheDB)
    {
        LOG(0, "idCacheDBBackup is true, adding -cachedb to Phase Arguments");
        strText += " -cachedb";
    }
    return CZuError::Success();
}

void CScanJobSnapCatalogCallback::SetSnapArchFileSourcePathMap(const ArchiveFileMap& mapArchiveFiles)
{
    m_mapArchiveFiles = mapArchiveFiles;
}

// The map is keyed by id, so a path is found by walking the entries. They come in ascending order
// of id, which is why the smallest one wins: with 5 and 9 both mapped to "/data", the result is 5.
CZuError CScanJobSnapCatalogCallback::GetSnapArchFileForSourcePath(const std::string& strSourcePath,
                                                                   uint64_t& ullArchiveFileId) const
{
    // An empty map gets its own error so that a map that was never filled can be told from a path
    // that is not in it.
    if (m_mapArchiveFiles.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kEmpty, "Internal source path to arch file map is empty.");
    for (const auto& entry : m_mapArchiveFiles)
    {
        // Paths are compared by FXPath and not as plain strings, so this rule, not the spelling
        // alone, decides what counts as a match.
        if (FXPath::IsSamePathAs(entry.second, strSourcePath))
        {
            ullArchiveFileId = entry.first;
            return CZuError::Success();
        }
    }
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Failed locate source path [%s] in map.", strSourcePath.c_str());
}
