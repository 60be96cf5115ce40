/*
 * Holds each content entry as its own allocated string, so a pointer obtained by iterating stays
 * valid while entries are added, until the list is cleared, assigned to or destroyed. Copies clone
 * the strings, so two lists never share an entry.
 */
#include "Platform/Config/BackupContent.h"

BackupContent::BackupContent() {}

BackupContent::BackupContent(const BackupContent& other)
{
    m_entries.reserve(other.m_entries.size());
    for (const std::unique_ptr<std::string>& entry : other.m_entries)
        m_entries.push_back(std::make_unique<std::string>(*entry));
}

BackupContent& BackupContent::operator=(const BackupContent& other)
{
    if (this != &other)
    {
        // The copy is complete before the swap, so a failed allocation leaves this list unchanged.
        BackupContent copy(other);
        m_entries.swap(copy.m_entries);
    }
    return *this;
}

BackupContent::~BackupContent() {}

void BackupContent::addToContent(const std::string& path) { m_entries.push_back(std::make_unique<std::string>(path)); }

void BackupContent::cleanUpContent() { m_entries.clear(); }

std::vector<std::string> BackupContent::AsVector() const
{
    std::vector<std::string> copy;
    copy.reserve(m_entries.size());
    for (const std::unique_ptr<std::string>& entry : m_entries)
        copy.push_back(*entry);
    return copy;
}
