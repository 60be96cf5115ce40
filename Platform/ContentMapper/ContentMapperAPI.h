#pragma once
#include <map>
#include <memory>
#include <string>

// Maps paths between two name spaces with one table of path pairs (key path -> value path),
// for example the path where the content lives to the path where the scan reads it. The table
// is read and replaced as a whole; single paths are translated by the longest key that is the
// path itself or one of its ancestor folders.
class ContentMapperAPI
{
public:
    // A whole table: key path -> value path.
    typedef std::map<std::string, std::string> Map;

    ContentMapperAPI() : m_bCache(false) {}
    virtual ~ContentMapperAPI();

    virtual std::map<std::string, std::string> GetMappingTable() const = 0;
    virtual void SetMappingTable(const std::map<std::string, std::string>& mapTable) = 0;

    // Key side to value side: false (out unchanged) when no key covers the path.
    virtual bool TranslatePath(const std::string& strPath, std::string& strMapped) const = 0;
    // Value side to key side: false (out unchanged) when no value covers the path.
    virtual bool ReverseTranslatePath(const std::string& strPath, std::string& strMapped) const = 0;

    // The local path (where the scan reads it) of a source path, and the source path of a local
    // path; "" for a path the table does not cover.
    std::string GetLocalPathOf(const std::string& strPath) const
    {
        std::string strMapped;
        return TranslatePath(strPath, strMapped) ? strMapped : std::string();
    }
    std::string GetSourcePathOf(const std::string& strPath) const
    {
        std::string strMapped;
        return ReverseTranslatePath(strPath, strMapped) ? strMapped : std::string();
    }

    void SetCache(bool bCache) { m_bCache = bCache; }
    bool IsCacheEnabled() const { return m_bCache; }

private:
    bool m_bCache;
};

typedef std::shared_ptr<ContentMapperAPI> ContentMapperAPIPtr;
