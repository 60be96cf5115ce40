#pragma once
#include <memory>

#include "Base/CZuLibrary.h"
#include "Platform/Loadable/Interface/ObjSrvQueries.h"
#include "Scan/CScanJobCallback.h"

// Callback of the content-store scan (the file-system job over the documents of the content
// repository). It loads the object-server query library "libObjSrvWEX.so" from the agent's home,
// supplies one CLorestackScanEngine, an output group (collect file and dir-change file) per bucket
// run, the collect-file post-processing and a compaction that merges the groups' dir-change files
// into "DCTot.qdf" or "DCInc.qdf".
class LorestackCallback : public CScanJobCallback
{
public:
    static constexpr const char* kLibraryName = "libObjSrvWEX.so";
    static constexpr const char* kEntryName = "CreateInstanceOfObjSrvQueries";

    LorestackCallback();
    ~LorestackCallback() override;

    std::string AsString() const override;
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override;
    using CScanJobCallback::GetFileNameFactory;
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel, const std::string& strResultsPath) override;
    std::shared_ptr<IPostProcessCollectFiles> GetPostProcessCollectFilesInterface() override;
    std::shared_ptr<ISplitCollectFiles> GetSplitCollectFileInterface() override;
    CZuError Compact() override;
    CZuError CreateStatusFile(const std::string& strResultsPath) override;
    CZuError SaveStatus() override;

    // Loads the library and makes the query object.
    CZuError init();
    // Why the library at strPath was not loaded (`error`): not installed, or not loadable.
    static CZuError LibraryNotLoaded(CZuError error, const std::string& strPath);

private:
    CZuLibrary m_library;
    std::shared_ptr<ObjSrvQueriesInterface> m_ptrQueries;
    // Why the last init failed. The scan falls back to the directory walker when the engine list
    // fails; output groups are refused with this error then, so the job fails with its cause
    // instead of writing the tree's files as documents.
    CZuError m_initError;
};
