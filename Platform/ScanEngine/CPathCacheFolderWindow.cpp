#include "Platform/ScanEngine/CPathCacheFolderWindow.h"

#include <cstring>
#include <functional>

#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

std::string CPathCacheFolderWindow::EncodedPrefix(std::string_view folder)
{
    // Encoded with the "/" behind it: the folder's last byte is then encoded as inside a path
    // (a blank at the end of a path is encoded, one inside it is not).
    std::string prefix;
    if (folder == "/")
        return "/";
    std::string withSlash(folder);
    withSlash.push_back('/');
    CCollectLineCodec::Escape(withSlash, prefix);
    return prefix;
}

std::string_view CPathCacheFolderWindow::EncodedName(std::string_view path, std::string& scratch)
{
    // The encoding leaves "/" as it is and writes none for another byte, so the encoded path's
    // last "/" is the path's.
    scratch.clear();
    CCollectLineCodec::Escape(path, scratch);
    const size_t slash = scratch.rfind('/');
    return std::string_view(scratch).substr(slash == std::string::npos ? 0 : slash + 1);
}

CPathCacheFolderWindow::CPathCacheFolderWindow(std::string strEncodedPrefix) : m_strPrefix(std::move(strEncodedPrefix))
{
}

CPathCacheFolderWindow::~CPathCacheFolderWindow() {}

uint64_t CPathCacheFolderWindow::Hash(std::string_view name)
{
    return std::hash<std::string_view>()(name);
}

void CPathCacheFolderWindow::AddLine(std::string_view line)
{
    if (line.size() < 3 || line[1] != '|' || (line[0] != CPathCacheRecord::kFolder && line[0] != CPathCacheRecord::kItem))
        return;
    const std::string_view encoded = line.substr(2, line.find('|', 2) - 2);
    if (encoded.size() <= m_strPrefix.size() || encoded.compare(0, m_strPrefix.size(), m_strPrefix) != 0)
        return;
    const std::string_view name = encoded.substr(m_strPrefix.size());
    if (name.find('/') != std::string_view::npos)
        return;
    const uint32_t length = uint32_t(name.size());
    m_names.push_back(line[0]);
    m_names.append(reinterpret_cast<const char*>(&length), sizeof(length));
    m_names.append(name.data(), name.size());
    ++m_nEntries;
}

size_t CPathCacheFolderWindow::SlotCount(size_t nEntries)
{
    size_t capacity = 16;
    while (capacity < nEntries + nEntries / 5 + 1)
        capacity *= 2;
    return capacity;
}

void CPathCacheFolderWindow::Finish()
{
    const size_t capacity = SlotCount(m_nEntries);
    m_slots.assign(capacity, SSlot{0, 0});
    const size_t mask = capacity - 1;
    for (size_t at = 0; at < m_names.size();)
    {
        uint32_t length = 0;
        memcpy(&length, m_names.data() + at + 1, sizeof(length));
        const uint64_t hash = Hash(std::string_view(m_names).substr(at + kHeaderBytes, length));
        size_t slot = size_t(hash) & mask;
        while (m_slots[slot].offset != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = SSlot{uint32_t(hash >> 32), uint32_t(at + 1)};
        at += kHeaderBytes + length;
    }
}

char CPathCacheFolderWindow::Find(std::string_view encodedName) const
{
    if (m_slots.empty())
        return 0;
    const uint64_t hash = Hash(encodedName);
    const uint32_t tag = uint32_t(hash >> 32);
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = size_t(hash) & mask; m_slots[slot].offset != 0; slot = (slot + 1) & mask)
    {
        if (m_slots[slot].tag != tag)
            continue;
        const size_t at = m_slots[slot].offset - 1;
        uint32_t length = 0;
        memcpy(&length, m_names.data() + at + 1, sizeof(length));
        if (length == encodedName.size() && memcmp(m_names.data() + at + kHeaderBytes, encodedName.data(), length) == 0)
            return m_names[at];
    }
    return 0;
}

size_t CPathCacheFolderWindow::GetBytes() const
{
    const size_t nSlots = m_slots.empty() ? SlotCount(m_nEntries) : m_slots.capacity();
    return sizeof(*this) + m_strPrefix.capacity() + m_names.capacity() + nSlots * sizeof(SSlot);
}
