#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Platform/ScanEngine/CUnixFlatCollectFile.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

// A fresh agent home (see CTempAgentHome) with a job-results folder.
class CCallbackTestHome : public CTempAgentHome
{
public:
    CCallbackTestHome();

    const std::string& Results() const { return m_results; }
    // Creates a folder (and parents) under the home; returns its path.
    std::string MakeFolder(const std::string& relative) const;

    static bool Exists(const std::string& path);

private:
    std::string m_results;
};

// Collect files named "CollectInc<N>.qdf" (any level but full) or "CollectTot<N>.qdf" (full).
class CTestFileNameFactory : public CFileNameFactory
{
public:
    CTestFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder)
        : CFileNameFactory(uBackupType, strResultsFolder)
    {
    }
    std::string WorkUnitCollect(int n) const override;
};

// A concrete callback over the base: real scanner options (with their bag), the test factory,
// and helpers that build output groups with collect files really written.
class CTestCallback : public CScanJobCallback
{
public:
    CTestCallback();

    std::string AsString() const override { return "CTestCallback"; }
    CZuError GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>&) override { return CZuError::Success(); }
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>&) override { return CZuError::Success(); }
    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override;
    using CScanJobCallback::GetFileNameFactory;
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel,
                                                         const std::string& strResultsPath) override;

    CBagPtr Bag() const;
    // Drops the scanner options (a callback without options).
    void DropScannerOptions() { m_ptrScannerOptions.reset(); }

    // Adds the output group of a volume whose collect file holds the given files and folders
    // (each file of nFileSize bytes); the file is closed afterwards.
    void AddVolume(const std::string& strVolume, int nFiles, int nFolders, uint64_t nFileSize = 10);
    // Adds a group without collect file.
    void AddEmptyGroup(const std::string& strVolume);
    void SetScanFailureCount(uint64_t ullCount);
    int32_t OutputResourcesCount() const { return m_nOutputResourcesCount; }
    void SetOutputResourcesCount(int32_t n) { m_nOutputResourcesCount = n; }
    void AddLaptopSyncConsumer(std::shared_ptr<CLaptopSyncConsumer> ptr) { m_listLaptopSyncConsumers.push_back(ptr); }
    void SetStubbingFilter(std::shared_ptr<CStubbingFilterInterface> ptr) { m_ptrStubbingFilter = ptr; }
    std::shared_ptr<CFileSystemScanFailureConsumer> ScanFailureConsumer() const { return m_ptrScanFailureConsumer; }

    using CScanJobCallback::GetScannerOptionsInstance;
};
