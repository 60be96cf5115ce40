#pragma once
#include <string>
#include <vector>

#include "Scan/CSnapBackupIdx.h"

// Version 1 of the index rebuilder: asks the archive manager for the snapshot job's archive
// files, takes the time of its last metadata archive file, fetches the catalog's files from the
// data mover into the results folder (GetIndexFiles), strips their "<snap job>_" prefix and
// reads the stream numbers from "reusecollect.qdf".
class CSnapBackupIdxV1 : public CSnapBackupIdx
{
public:
    static CSnapBackupIdxV1* instance();
    // The job's words when the catalog's files cannot be fetched from the data mover (the job
    // manager's peers read them; no scan runs in their place).
    static const char* const kCollectFilesNotReceived;

    CSnapBackupIdxV1();
    ~CSnapBackupIdxV1() override;

    CZuError Run() override;

    // The archive manager's record of snapshot job llSnapJob that lacks what the copy needs: any
    // archive file, its data mover.
    static CZuError NoArchiveFiles(int64_t llSnapJob);
    static CZuError NoDataMover(int64_t llSnapJob);
    // The time ullTime of the job's metadata archive file, later than the data mover takes.
    static CZuError TimeTooLate(uint64_t ullTime, int64_t llSnapJob);

private:
    // The time of the snapshot job's last metadata archive file, and the data mover's client.
    CZuError FindMetadataArchiveFile(std::string& strClientName, uint64_t& ullBackupTime);
    // Renames the fetched "<snap job>_<name>" files of the results folder to "<name>".
    CZuError StripJobPrefix();
    // Reads the numbers of the reuse file (the Oracle streams for application type 22).
    CZuError ReloadStreamInformation();
    // The catalog's collect files 1 .. nextCollectFileNum that are in the results folder, by the
    // catalog's level names (not the copy's): the one list the copy's counts come from.
    CZuError CatalogCollectFiles(std::vector<std::string>& files) const;
};
