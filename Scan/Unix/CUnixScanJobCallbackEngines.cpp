#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& /*listEngines*/) { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }

CZuError CUnixScanJobCallback::GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& /*ptrOptions*/) { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }

std::shared_ptr<CFileNameFactory> CUnixScanJobCallback::GetFileNameFactory(unsigned int /*uBackupLevel*/, const std::string& /*strResultsPath*/)
{
    return m_ptrFileNameFactory;
}

std::shared_ptr<IPostProcessCollectFiles> CUnixScanJobCallback::GetPostProcessCollectFilesInterface() { return nullptr; }
std::shared_ptr<ISplitCollectFiles> CUnixScanJobCallback::GetSplitCollectFileInterface() { return nullptr; }
std::shared_ptr<IPostProcessResultFolder> CUnixScanJobCallback::GetPostProcessResultFolderInterface() { return nullptr; }
std::shared_ptr<IProcessContentFile> CUnixScanJobCallback::GetProcessFailedFiles() { return nullptr; }
std::shared_ptr<IProcessContentFile> CUnixScanJobCallback::GetProcessCommitFiles() { return nullptr; }
std::shared_ptr<CProcessMigrationAssistantContent> CUnixScanJobCallback::GetProcessMigrationAssistantContent() { return nullptr; }
std::shared_ptr<IDirChange> CUnixScanJobCallback::GetPreviousDirChangeInterface() { return nullptr; }
std::shared_ptr<CPathEnumerator> CUnixScanJobCallback::GetPathEnumertor() { return nullptr; }
void CUnixScanJobCallback::GetHadoopFileSystemInterface(std::shared_ptr<CHadoopFS>& /*ptrHadoopFS*/) {}
