/*
 * Marks ancestor folder lines: the encoded path "/data" becomes "?f?/data", with no further
 * encoding.
 */
#include "Scan/CSnapCatalogAncestors.h"

CSnapCatalogAncestors::CSnapCatalogAncestors() {}

CSnapCatalogAncestors::~CSnapCatalogAncestors() {}

std::string CSnapCatalogAncestors::FormatAncestorName(const std::string& strEncodedPath) const
{
    return "?f?" + strEncodedPath;
}
