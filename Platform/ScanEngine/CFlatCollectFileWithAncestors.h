#pragma once
#include <list>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"

// The ancestor writer of an output group. The end link of a volume's chain hands it every item
// that goes into the collect file (Process); it remembers the item's ancestor folders. After the
// scan the callback's own writer gathers the ancestors recorded by the per-volume writers and
// writes them into the collect files (Close over both lists), so that the backup phase can
// recreate every folder above a collected item. Safe for concurrent Process calls.
class CFlatCollectFileWithAncestors : public CFlatCollectFile
{
public:
    CFlatCollectFileWithAncestors();
    ~CFlatCollectFileWithAncestors() override;

    // Records the ancestor folders of a collected item; never writes a collect line itself.
    CZuError Process(const CItemPtr& ptrItem) override;

    // Writes the ancestors recorded by the given writers into the collect files (the list comes
    // longest volume path first) and closes every collect file of the list.
    virtual CZuError Close(std::list<std::pair<std::string, std::shared_ptr<CFlatCollectFile>>>& listCollectFiles,
                           std::list<std::shared_ptr<CFlatCollectFileWithAncestors>>& listAncestors);
    using CFlatCollectFile::Close;
};

typedef std::shared_ptr<CFlatCollectFileWithAncestors> CFlatCollectFileWithAncestorsPtr;
