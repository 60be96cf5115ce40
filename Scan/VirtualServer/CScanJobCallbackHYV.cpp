/*
 * Supplies the job with its scan engine, options and file-name factory, replacing the Unix
 * callback's choices. The options object and the factory are created on first request and then
 * kept, so repeated requests share them. SetPrefix has to come before the first factory request to
 * affect the names.
 */
#include "Scan/VirtualServer/CScanJobCallbackHYV.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/ScanEngine/CFastFindFirstScanEngine.h"
#include "Scan/IPostProcessResultFolder.h"
#include "Scan/VirtualServer/CFileNameFactoryHYV.h"
#include "Scan/VirtualServer/CScannerOptionsHYV.h"

CScanJobCallbackHYV::CScanJobCallbackHYV() {}

CScanJobCallbackHYV::~CScanJobCallbackHYV() {}

std::string CScanJobCallbackHYV::AsString() const
{
    return CUnixScanJobCallback::AsString() + "/CScanJobCallbackHYV";
}

CZuError CScanJobCallbackHYV::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    std::shared_ptr<CScanEngine> ptrEngine = MakeNoThrow<CFastFindFirstScanEngine>();
    if (!ptrEngine)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // Appends to the list without clearing it, so engines already there stay in front.
    listEngines.push_back(ptrEngine);
    return CZuError::Success();
}

CZuError CScanJobCallbackHYV::GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions)
{
    // After a failed allocation the member is still null, so the next request tries again.
    if (!m_ptrScannerOptions)
        m_ptrScannerOptions = MakeNoThrow<CScannerOptionsHYV>();
    if (!m_ptrScannerOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrOptions = m_ptrScannerOptions;
    return CZuError::Success();
}

CZuError CScanJobCallbackHYV::initJobControl(const std::string& /*strJobToken*/)
{
    return CZuError::Success();
}

std::shared_ptr<CFileNameFactory> CScanJobCallbackHYV::GetFileNameFactory(unsigned int uBackupLevel,
                                                                          const std::string& strResultsPath)
{
    // The prefix is not compared, so a later SetPrefix does not change the factory already held
    // for this type and folder.
    if (m_ptrFileNameFactory && uBackupLevel == m_uBackupLevel && strResultsPath == m_strResultsPath)
        return m_ptrFileNameFactory;
    m_uBackupLevel = uBackupLevel;
    m_strResultsPath = strResultsPath;
    // May leave a null pointer, which the caller must check; the test above then fails and the
    // next call tries again.
    m_ptrFileNameFactory = MakeNoThrow<CFileNameFactoryHYV>(uBackupLevel, strResultsPath, m_strPrefix);
    return m_ptrFileNameFactory;
}

std::shared_ptr<IPostProcessResultFolder> CScanJobCallbackHYV::GetPostProcessResultFolderInterface()
{
    LOG(0, "We don't backup JobResults folder for troubleshooting in this type of scan");
    // The null pointer tells the caller that there is no post-processing object.
    return std::shared_ptr<IPostProcessResultFolder>();
}

void CScanJobCallbackHYV::SetPrefix(const std::string& strPrefix)
{
    m_strPrefix = strPrefix;
}
