#pragma once
#include <string>

#include "Base/CZuError.h"
#include "Base/FXCodeLocation.h"
#include "Platform/Loadable/Interface/PluginHost.h"

class CZuLibrary;

// The agent's side of the plug-in interface: the one host table every plug-in is handed (the
// agent's journal, log, home, file helpers and storage fixtures behind IPluginHost), the
// conversion of errors between CZuError and the interface's plain SPluginError, and the first step
// of loading any plug-in (Attach).
class CPluginHost final : public IPluginHost
{
public:
    // The table of the process (lives as long as the process).
    static CPluginHost& Get();

    // Calls the plug-in's init entry with the host table. A library without the entry is refused
    // with the look-up's error (Win32 127 naming the library), one built for another interface
    // version with Win32 11; no other entry of a refused library may be called.
    static CZuError Attach(const CZuLibrary& library);

    static SPluginError ToPluginError(const CZuError& error);
    // Success for a plain success; the number, kind and text of a plain error.
    static CZuError FromPluginError(const SPluginError& error, const FXCodeLocation& location);

    int64_t CurrentJobId() override;
    bool IsInterrupted() override;
    bool RecordCall(int64_t llJobId, const std::string& strCall, const std::string& strFields, uint32_t* pNumber,
                    std::string* pText) override;
    SPluginError RecordCurrentJobCall(const std::string& strCall, const std::string& strFields) override;
    SPluginError AppendJournal(int64_t llJobId, const std::string& strLine) override;
    std::string Quote(const std::string& strText) override;
    void Log(int nLevel, const std::string& strText) override;
    std::string HomeRoot() override;
    std::string ServerDirectory() override;
    SPluginError EnsureFolder(const std::string& strFolder) override;
    SPluginError WriteWholeFile(const std::string& strPath, const std::string& strData, uint32_t uMode) override;
    SPluginError ReadSmallFile(const std::string& strPath, std::string& strText) override;
    bool FileExists(const std::string& strPath) override;
    bool PathExists(const std::string& strPath) override;
    SPluginError MatchingFiles(const std::string& strFolder, const std::string& strPattern,
                               std::vector<std::string>& files) override;
    SPluginError DeleteMatchingFiles(const std::string& strFolder, const std::string& strPattern) override;
    SPluginError RemoveFile(const std::string& strPath) override;
    bool CopyTree(uint64_t ullDevice, uint64_t ullMaxBytes, const std::string& strFrom, const std::string& strTo,
                  std::string& strReason) override;
    bool IsDescendantOf(const std::string& strPath, const std::string& strFolder, bool bOrSame) override;
    bool IsSamePath(const std::string& strPath, const std::string& strOther) override;
    SPluginError LoadBlockBitmap(const std::string& strPath, SPluginBlockBitmap& bitmap) override;
    SPluginError SaveBlockBitmap(const std::string& strPath, const SPluginBlockBitmap& bitmap) override;
    SPluginError OrBlockBitmap(SPluginBlockBitmap& bitmap, const SPluginBlockBitmap& other) override;
    std::vector<std::pair<uint64_t, uint64_t>> BlockBitmapRuns(const SPluginBlockBitmap& bitmap, uint64_t ullImageBytes) override;
    SPluginBlockBitmap FullBlockBitmap(const std::string& strVolume, uint64_t ullImageBytes) override;
    SPluginError FilerFacts(const std::string& strCall, bool& bSnapDiffSupported, uint32_t& uFailure) override;
    SPluginError FilerFileSystemOf(const std::string& strSourcePath, SPluginFileSystem& fileSystem, bool& bFound) override;
    SPluginError FilerFileSystemNamed(const std::string& strArray, const std::string& strName, SPluginFileSystem& fileSystem,
                                      bool& bFound) override;
    SPluginError FilerSnapshotFolder(const SPluginFileSystem& fileSystem, const std::string& strSnapshot,
                                     std::string& strFolder) override;
    std::string FilerMetadataText(const SPluginFileSystem& fileSystem, bool bSecondary, const std::string& strSnapshot,
                                  const std::string& strPath) override;
    std::string FilerSnapshotName(int64_t llSnapJobId) override;
    SPluginError LoadSnapJob(int64_t llSnapJobId, SPluginSnapJob& snapJob) override;
    std::string SnapJobFolder(int64_t llSnapJobId) override;
    SPluginError LoadEmulatedVolumes(std::vector<SPluginEmulatedVolume>& volumes) override;
    SPluginError EmulatedVolumeHolding(const std::string& strPath, SPluginEmulatedVolume& volume, bool& bFound) override;
    SPluginError LoadServerFixture(const std::string& strPath, std::string& strJson) override;

private:
    CPluginHost() = default;
};
