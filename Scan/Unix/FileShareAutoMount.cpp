#include "Scan/Unix/FileShareAutoMount.h"

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Mount/CVolumeEmulation.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
const uint32_t kWin32BadNetPath = FXWin32::kBadNetPath;
const uint32_t kWin32BadNetName = FXWin32::kBadNetName;

std::string UnderHome(const char* name)
{
    std::string path = CAgentHome::Root();
    FXPath::Append(path, name, 0);
    return path;
}

// "/srv/a/b" -> "srv" and "/a/b"; "/srv" -> "srv" and "". False when there is no server.
bool SplitScanForm(const std::string& strScan, std::string& strServer, std::string& strRest)
{
    if (strScan.size() < 2 || strScan[0] != '/' || strScan[1] == '/')
        return false;
    const size_t slash = strScan.find('/', 1);
    strServer = strScan.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    strRest = slash == std::string::npos ? std::string() : strScan.substr(slash);
    return true;
}

std::string Encoded(const std::string& text)
{
    std::string out;
    CCollectLineCodec::Escape(text, out);
    return out;
}
}  // namespace

std::string FileShareAutoMount::getMountFolder() { return UnderHome("AutoMount"); }

std::string FileShareAutoMount::getMountFolder(int nKind)
{
    return nKind == 2 ? UnderHome("NativeSnapMount") : getMountFolder();
}

std::string FileShareAutoMount::getMountFilenamePrefix(int nKind, uint64_t ullRealmsetId, uint64_t ullAppId)
{
    return "am" + std::to_string(nKind) + "_" + std::to_string(ullRealmsetId) + "_" + std::to_string(ullAppId) + "_";
}

std::string FileShareAutoMount::getMountFilename(int nKind, uint64_t ullRealmsetId, uint64_t ullAppId, int64_t llJobId,
                                                 const std::string& strGuid)
{
    return getMountFilenamePrefix(nKind, ullRealmsetId, ullAppId) + std::to_string(llJobId) + "_" + strGuid;
}

CZuError FileShareAutoMount::getVolumesForSubclientContent(int /*nVolumeType*/, const std::string& strContent,
                                                           std::list<std::string>& listShares, std::string& strServer,
                                                           bool /*bFlag*/)
{
    std::string strName;
    std::string strRest;
    if (!SplitScanForm(strContent, strName, strRest))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Content [%s] names no file server", strContent.c_str());
    strServer = strName;
    CVolumeEmulation emulation;
    CZuError error = CVolumeEmulation::Load(emulation);
    if (error.IsError())
        return error.Push(FXLOC);
    const CVolumeEmulation::SFileServer* pServer = emulation.FindServer(strName);
    if (!pServer)
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32BadNetPath, "File server [%s] is not known", strName.c_str());
    const std::string strBelow = strRest.empty() ? std::string("/") : strRest;
    listShares.clear();
    for (const CVolumeEmulation::SExport& share : pServer->exports)
    {
        if (FXPath::IsAncestorOf(strBelow, share.path, true) || FXPath::IsAncestorOf(share.path, strBelow, false))
            listShares.push_back(strName + ":" + share.path);
    }
    if (listShares.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32BadNetName, "File server [%s] exports no share at [%s]", strName.c_str(),
                                       strBelow.c_str());
    return CZuError::Success();
}

CZuError FileShareAutoMount::convertMountToScanFormat(const std::string& strMount, std::string& strScan,
                                                      std::string& strServer, bool& bFlag)
{
    bFlag = false;
    strScan.clear();
    strServer.clear();
    const size_t colon = strMount.find(':');
    if (colon == 0 || colon == std::string::npos || colon + 1 >= strMount.size() || strMount[colon + 1] != '/' ||
        strMount.find('/') < colon)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] is no share in mount form", strMount.c_str());
    strServer = strMount.substr(0, colon);
    std::string strPath = strMount.substr(colon + 1);
    FXPath::RemoveTrailingDelimiter(strPath);
    strScan = "/" + strServer + (strPath == "/" ? std::string() : strPath);
    return CZuError::Success();
}

CZuError FileShareAutoMount::convertScanToMountFormat(const std::string& strScan, std::string& strMount,
                                                      std::string& strServer, bool& bFlag)
{
    bFlag = false;
    strMount.clear();
    strServer.clear();
    std::string strName;
    std::string strRest;
    if (!SplitScanForm(strScan, strName, strRest))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] is no share in scan form", strScan.c_str());
    FXPath::RemoveTrailingDelimiter(strRest);
    strServer = strName;
    strMount = strName + ":" + (strRest.empty() ? std::string("/") : strRest);
    return CZuError::Success();
}

CZuError FileShareAutoMount::updateFileShareConfigInfo(const std::string& strMapFile, const std::string& strScan,
                                                       const std::string& strOptions, const std::string& strLocalPath)
{
    std::string text;
    CZuError error = FXFile::ReadWholeFile(strMapFile, text, FXFile::eReadSmallFile);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return error.Push(FXLOC);
    const std::string strKey = Encoded(strScan) + "\t";
    std::string updated;
    for (const std::string& line : FXString::Split(text, "\n", FXString::kSplitSkipEmpty))
    {
        if (line.compare(0, strKey.size(), strKey) != 0)
            updated += line + "\n";
    }
    updated += strKey + Encoded(strOptions) + "\t" + Encoded(strLocalPath) + "\n";
    error = CAtomicFileWriter::WriteWholeFile(strMapFile, updated, 0600);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
