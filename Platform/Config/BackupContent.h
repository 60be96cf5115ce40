#pragma once
#include <cstddef>
#include <string>
#include <vector>

// A list of content entries (paths or patterns) in delivery order. Iteration yields pointers to
// the entry strings.
class BackupContent
{
public:
    typedef std::vector<std::string*>::const_iterator const_iterator;

    BackupContent();
    BackupContent(const BackupContent& other);
    BackupContent& operator=(const BackupContent& other);
    ~BackupContent();

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    void addToContent(const std::string& path);
    void cleanUpContent();

    // A copy of the entries.
    std::vector<std::string> AsVector() const;

private:
    std::vector<std::string*> m_entries;
};
