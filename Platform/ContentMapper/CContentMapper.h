#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/ContentMapper/ContentMapperAPI.h"

// The content mapper of a job. Thread-safe: the table may be read by scan threads while it is
// replaced (each call sees the whole old or the whole new table).
//
// Translation: the longest key equal to the path, or to an ancestor folder of it (component
// boundary; trailing "/" of keys and paths ignored), is replaced by its value; the rest of the
// path is kept. An empty key or value never matches.
class CContentMapper : public ContentMapperAPI
{
public:
    CContentMapper();
    ~CContentMapper() override;

    std::map<std::string, std::string> GetMappingTable() const override;
    void SetMappingTable(const std::map<std::string, std::string>& mapTable) override;
    bool TranslatePath(const std::string& strPath, std::string& strMapped) const override;
    bool ReverseTranslatePath(const std::string& strPath, std::string& strMapped) const override;

private:
    static bool Translate(const std::string& strPath, const std::string& strFrom, const std::string& strTo,
                          std::string& strMapped);
    bool TranslateByLongestEntry(const std::string& strPath, bool bReverse, std::string& strMapped) const;

    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_mapTable;
};

typedef std::shared_ptr<CContentMapper> CContentMapperPtr;
