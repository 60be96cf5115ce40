#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Base/CZuError.h"

// The part of the extent-backup library's extent table (CFileExtentTable) that a commit job
// uses: open a previous job's table and write the collect file of the container items it left
// uncommitted. Create makes a CFileExtentTable unless a test installed another maker (SetMaker;
// an empty maker restores the table).
class IExtentContainerTable
{
public:
    virtual ~IExtentContainerTable();
    // Opens the table "<name>.dat"/"<name>.idx" in the folder.
    virtual CZuError Initialize(const std::string& strFolder, bool bReadOnly, const std::string& strTableName) = 0;
    // Writes the container items to the file at the path; bGenerated tells whether it wrote one.
    virtual CZuError GenerateCollectFile(const std::string& strPath, uint64_t ullVersion, bool& bGenerated,
                                         bool bUncommittedOnly, bool bAppend) = 0;

    typedef std::function<std::unique_ptr<IExtentContainerTable>()> Maker;
    static void SetMaker(Maker maker);
    static CZuError Create(std::unique_ptr<IExtentContainerTable>& ptrTable);
};
