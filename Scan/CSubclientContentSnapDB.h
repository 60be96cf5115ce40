#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "Scan/CSubclientContent.h"

// The content of the database backup copy with scan (job type 54): the database files that the
// snapshot job recorded in the index, each followed by its folder (once), and for every folder the
// exclusion "<folder>/__DO_NOT_TOUCH_FILES_IN_THIS_DIRECTORY__".
class CSubclientContentSnapDB : public CSubclientContent
{
public:
    CSubclientContentSnapDB(const std::string& strApplicationId, int64_t llSnapJobId);
    ~CSubclientContentSnapDB() override;

    CZuError LoadScanContent() override;
    CZuError LoadScanContentExceptions() override;

    const std::list<std::string>& GetExcludedEntries() const { return m_listExcluded; }

    static constexpr const char* kDoNotTouch = "__DO_NOT_TOUCH_FILES_IN_THIS_DIRECTORY__";

private:
    int64_t m_llSnapJobId;
    std::list<std::string> m_listExcluded;
};
