#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"

// The ancestor writer of snapshot catalogs: every ancestor folder it writes into a collect file
// is the line "?f?" followed by the folder's path, the marker the backup copy of the snapshot
// job recreates the folders from.
class CSnapCatalogAncestors : public CFlatCollectFileWithAncestors
{
public:
    CSnapCatalogAncestors();
    ~CSnapCatalogAncestors() override;

protected:
    std::string FormatAncestorName(const std::string& strEncodedPath) const override;
};

typedef std::shared_ptr<CSnapCatalogAncestors> CSnapCatalogAncestorsPtr;
