#pragma once
#include <string>
#include <vector>

#include "Scan/CFileSystemPostProcessResultFolder.h"

// The Unix result-folder step: appends to one collect file a "%SCFILES%" line for each entry of
// the subclient's job-results folder that the entry rules keep (the other backup level's collect
// files, failure lists and dir-change images left out), then a "%SCFILES%" line for the folder
// itself and each of its ancestors, deepest first, "/" never, whether or not the job's dir change
// holds the folder: every road writes the same lines for the same tree. Paths are written in the
// collect-line name encoding, without size.
//
// The collect file: that of the first output group on the volume of "/", else of the last group
// with a collect file; the deleted-items group (and its split parts) only where the job hands its
// new items on in it (TakesDeletedItemsGroup) and no other group has a collect file. None: Win32
// 4306.
class CUnixPostProcessResultFolder : public CFileSystemPostProcessResultFolder
{
public:
    CUnixPostProcessResultFolder();
    ~CUnixPostProcessResultFolder() override;

    bool ShouldSkipSubclientFilesBackup(std::string& strReason) override;
    CZuError RunInternal() override;
    // Writes the "%SCFILES%" lines of the folder's entries into the open collect writer.
    CZuError addEntries();

    // Whether an entry of the results folder goes into the backup (backup type 1: full). The
    // temporary file of a work file being written ("<name>.tmp.XXXXXX", the collect writer's
    // own among them) never does: it is gone once the writer closes; nor does the scan lock.
    static bool IsEntryIncluded(const std::string& strName, uint32_t uBackupType);
    static bool IsTemporaryFile(const std::string& strName);

protected:
    // Whether the deleted-items collect file holds items to back up too, so that it takes the
    // lines when no other group has a collect file left (every other one was empty).
    virtual bool TakesDeletedItemsGroup() const { return false; }

private:
    // The "%SCFILES%" lines of the folder's included entries, in listing order.
    std::vector<std::string> EntryLines() const;
};
