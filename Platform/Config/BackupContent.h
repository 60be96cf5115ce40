#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <boost/iterator/transform_iterator.hpp>

// A list of content entries (paths or patterns) in delivery order. Iteration yields pointers to
// the entry strings; the list owns them.
class BackupContent
{
    typedef std::vector<std::unique_ptr<std::string>> Entries;
    static std::string* Raw(const std::unique_ptr<std::string>& entry) { return entry.get(); }

public:
    typedef boost::transform_iterator<std::string* (*)(const std::unique_ptr<std::string>&), Entries::const_iterator>
        const_iterator;

    BackupContent();
    BackupContent(const BackupContent& other);
    BackupContent& operator=(const BackupContent& other);
    ~BackupContent();

    const_iterator begin() const { return const_iterator(m_entries.begin(), &Raw); }
    const_iterator end() const { return const_iterator(m_entries.end(), &Raw); }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    void addToContent(const std::string& path);
    void cleanUpContent();

    // A copy of the entries.
    std::vector<std::string> AsVector() const;

private:
    Entries m_entries;
};
