#include "Scan/Brindle/CArchiveOwnEntries.h"

void CArchiveOwnEntries::Add(dev_t dev, ino_t folder, ino_t ino)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.insert(std::make_tuple(dev, folder, ino));
}

bool CArchiveOwnEntries::IsOwn(dev_t dev, ino_t folder, ino_t ino) const
{
    // An act under way on this inode is waited for.
    std::lock_guard<std::mutex> acting(Acting(ino));
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.count(std::make_tuple(dev, folder, ino)) != 0;
}
