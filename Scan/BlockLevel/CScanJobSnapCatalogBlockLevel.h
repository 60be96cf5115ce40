#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Scan/CScanJobSnapCatalog.h"

// The catalog of a block-level snapshot job (job type 36), over the snapshots the snapshot
// backup manager mounted. Before any item is handed on it writes the index configuration
// "IdxConfig_<snap job>.xml" (Wex_FsBlockBackupConfig), refuses a mounted snapshot in which
// nothing but "lost+found" is found, or a snapshot that is the volume's image file and empty
// (unless "sBlockLevelEnableEmptyMountBackup" is exactly "true"), and sends the job manager each
// volume's used bytes and files (an image's own blocks in use, no files). With file-level metadata
// on it scans the snapshots as the snapshot catalog does; with it off each volume is handed on as
// its root item alone, through the callback's minimal output.
//
// The operations live in two files:
//   CScanJobSnapCatalogBlockLevel.cpp         life cycle, mount check, root items
//   CScanJobSnapCatalogBlockLevelDetails.cpp  index configuration and job details
class CScanJobSnapCatalogBlockLevel : public CScanJobSnapCatalog
{
public:
    CScanJobSnapCatalogBlockLevel();
    ~CScanJobSnapCatalogBlockLevel() override;

    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Run() override;
    CZuError Cleanup() override;
    virtual CZuError GenerateBlockLevelConfigXML();

    CZuError VerifySnapContent();
    static CZuError VerifySnapItemCounter(const char* folder, const char* name, bool isFolder, void* context);
    CZuError VerifySnapItemCounter(const std::string& strFolder, const std::string& strName, bool bIsFolder);
    CZuError SendAdditionalJobDetails();

    bool IsMetadataEnabled() const { return m_bMetadata; }

protected:
    // Hands one volume's root item to the volume's output handler.
    CZuError HandOnVolume(const std::string& strVolume, const CBagPtr& ptrItemBag);
    // The volumes of a database snapshot's content file: whole lines, line ends cut, empty lines
    // left out.
    static CZuError ReadDatabaseVolumes(const std::string& strFile, std::list<std::string>& listVolumes);

    bool m_bMetadata;
    std::list<std::string> m_listRawDevices;
    uint64_t m_ullFilesFound;
    uint64_t m_ullFoldersFound;
};

// The application types whose snapshots are listed in a database content file.
bool isDBAppType(uint64_t ullAppType);

typedef std::shared_ptr<CScanJobSnapCatalogBlockLevel> CScanJobSnapCatalogBlockLevelPtr;
