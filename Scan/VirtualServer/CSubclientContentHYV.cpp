/*
 * Chooses the one directive file that lists what to scan and loads it as the job's content.
 * Process calls LoadScanContent, which first has GetDirectiveFile settle and check the path in
 * m_strDirectiveFile and then passes that path to the content loader. The options object must
 * already hold its filled bag by then, as the path is normally read from there.
 */
#include "Scan/VirtualServer/CSubclientContentHYV.h"

#include "Scan/CDirectiveFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

CSubclientContentHYV::CSubclientContentHYV(const std::string& strAppId, int64_t llJobId,
                                           std::shared_ptr<CScannerOptions> ptrOptions)
    : CSubclientContent(strAppId, std::string(), CTimeStamp()), m_llJobId(llJobId), m_ptrOptions(ptrOptions)
{
}

CSubclientContentHYV::~CSubclientContentHYV() {}

CZuError CSubclientContentHYV::Process()
{
    CZuError error = LoadScanContent();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSubclientContentHYV::LoadScanContent()
{
    CZuError error = GetDirectiveFile();
    if (error.IsError())
        return error.Push(FXLOC);
    bool bIsContentFile = false;
    // The prefix makes the path an include entry instead of a path to scan: /tmp/directive.qdf is
    // passed as <INCLUDE>/tmp/directive.qdf.
    error = LoadContentFile("<INCLUDE>" + m_strDirectiveFile, bIsContentFile, 1);
    if (error.IsError())
        return error.Push(FXLOC, "LoadContentFile failed");
    return CZuError::Success();
}

bool CSubclientContentHYV::IsOverrideUsable(const std::string& strPath) const
{
    // lstat does not follow links, so even a dangling symbolic link counts as present and goes on
    // to the checks below, where its refusal is logged. An absent file returns quietly.
    struct stat entry = {};
    if (::lstat(strPath.c_str(), &entry) != 0)
        return false;  // nothing there
    // Starts at 0, so the override stays off unless the lookup stores a nonzero value.
    uint64_t ullAllow = 0;
    QDPlatformInfo().getNumber("FileSystemAgent", kAllowOverrideSetting, ullAllow);
    if (ullAllow == 0)
    {
        LOG(0, "Override directive file (%s) ignored: the setting %s does not allow it", strPath.c_str(),
            kAllowOverrideSetting);
        return false;
    }
    // The opened file is checked, not the name (the same checks as every directive file).
    CZuError error = CDirectiveFile::Check(strPath);
    if (error.IsError())
    {
        LOG(-1, "Override directive file (%s) refused: %s", strPath.c_str(), error.AsString(eErrorOutputText).c_str());
        return false;
    }
    return true;
}

CZuError CSubclientContentHYV::GetDirectiveFile()
{
    const std::string strOverride = OverrideDirectiveFile();
    // A usable override wins even over a path settled by an earlier call. Otherwise such a path is
    // kept, and the bag is read only while the member is empty.
    if (IsOverrideUsable(strOverride))
    {
        m_strDirectiveFile = strOverride;
        LOG(0, "Override Directive File (%s) for HYV scan", m_strDirectiveFile.c_str());
    }
    else if (m_strDirectiveFile.empty())
    {
        CBagPtr ptrBag = m_ptrOptions ? m_ptrOptions->GetConfigurationBag() : CBagPtr();
        // The result of TryRead is not looked at: with no bag or no entry the path stays empty,
        // and the check below reports it.
        if (ptrBag)
            SXScannerConfigurationBagId::idHYVScanDirectiveFile.TryRead(*ptrBag, m_strDirectiveFile);
        LOG(0, "Directive File (%s) for HYV Scan", m_strDirectiveFile.c_str());
    }
    if (m_strDirectiveFile.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Could not get directive file");
    bool bRegular = false;
    CZuError error = FXPath::DoesPathExist(m_strDirectiveFile, bRegular);
    if (error.IsError())
        return error.Push(FXLOC, "Directive File (%s) does not exist.", m_strDirectiveFile.c_str());
    // A path that exists but is, say, a folder is reported as kFileNotFound, with the message
    // giving the real reason.
    if (!bRegular)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound, "Directive File(%s) is not a regular file.", m_strDirectiveFile.c_str());
    return CZuError::Success();
}
