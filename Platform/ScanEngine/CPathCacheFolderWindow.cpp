/*
 * Gathers the entries lying directly in one folder from the lines of a path cache image, then
 * answers by encoded name which kind an entry has. AddLine packs each matching entry into one
 * buffer as kind, length and name; Finish builds a hash table with linear probing over that
 * buffer, and Find walks it. The table has two layouts: slots that point into the buffer, or slots
 * that hold short names themselves. All lines must be added before Finish, which runs once, and
 * names are compared in encoded form throughout.
 */
#include "Platform/ScanEngine/CPathCacheFolderWindow.h"

#include <cstring>
#include <functional>

#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/CDirChangeUnseenMark.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

std::string CPathCacheFolderWindow::EncodedPrefix(std::string_view folder)
{
    // Encoded with the "/" behind it: the folder's last byte is then encoded as inside a path
    // (a blank at the end of a path is encoded, one inside it is not).
    std::string prefix;
    // The root already ends in its slash; adding one would give "//", which no child's path starts
    // with.
    if (folder == "/")
        return "/";
    std::string withSlash(folder);
    withSlash.push_back('/');
    CCollectLineCodec::Escape(withSlash, prefix);
    return prefix;
}

// The result points into scratch, so it holds only until scratch is changed or destroyed.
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

// Takes a line only if its path is the prefix plus one more name. With the prefix "/a/", the path
// "/a/b" is stored as "b", while "/a/b/c" is dropped for the slash left in "b/c".
void CPathCacheFolderWindow::AddLine(std::string_view line)
{
    if (line.size() < 3 || line[1] != '|' || (line[0] != CPathCacheRecord::kFolder && line[0] != CPathCacheRecord::kItem))
        return;
    // Without a second '|' the count stays huge and substr cuts it to the rest of the line.
    const std::string_view encoded = line.substr(2, line.find('|', 2) - 2);
    if (encoded.size() <= m_strPrefix.size() || encoded.compare(0, m_strPrefix.size(), m_strPrefix) != 0)
        return;
    const std::string_view name = encoded.substr(m_strPrefix.size());
    if (name.find('/') != std::string_view::npos)
        return;
    const uint32_t length = uint32_t(name.size());
    // An entry the scan that wrote the image did not see answers its kind in lower case.
    const bool bUnseen = CDirChangeUnseenMark::IsIn(line.substr(2 + encoded.size()));
    m_names.push_back(bUnseen ? CPathCacheRecord::UnseenKind(line[0]) : line[0]);
    m_names.append(reinterpret_cast<const char*>(&length), sizeof(length));
    m_names.append(name.data(), name.size());
    ++m_nEntries;
    // Sums exactly the bytes FinishInline will keep beside its slots.
    if (name.size() > kInlineName)
        m_nLongBytes += kHeaderBytes + name.size();
}

// Gives a power of two, so that a mask can replace the modulo, and leaves at least one slot free,
// without which a probe for an absent name would never end. 13 entries need 13 + 2 + 1 = 16 slots
// and get 16; 14 need 17 and get 32.
size_t CPathCacheFolderWindow::SlotCount(size_t nEntries)
{
    size_t capacity = 16;
    while (capacity < nEntries + nEntries / 5 + 1)
        capacity *= 2;
    return capacity;
}

void CPathCacheFolderWindow::Finish(bool bInline)
{
    if (bInline)
    {
        FinishInline();
        return;
    }
    const size_t capacity = SlotCount(m_nEntries);
    m_slots.assign(capacity, SSlot{0, 0});
    const size_t mask = capacity - 1;
    for (size_t at = 0; at < m_names.size();)
    {
        uint32_t length = 0;
        // The length follows the kind byte at any alignment, hence memcpy.
        memcpy(&length, m_names.data() + at + 1, sizeof(length));
        const uint64_t hash = Hash(std::string_view(m_names).substr(at + kHeaderBytes, length));
        size_t slot = size_t(hash) & mask;
        while (m_slots[slot].offset != 0)
            slot = (slot + 1) & mask;
        // The offset is stored plus one, so 0 can mean a free slot. The low hash bits chose the
        // slot; the high ones become the tag. If a name was added twice, Find meets the first one.
        m_slots[slot] = SSlot{uint32_t(hash >> 32), uint32_t(at + 1)};
        at += kHeaderBytes + length;
    }
}

void CPathCacheFolderWindow::FinishInline()
{
    const size_t capacity = SlotCount(m_nEntries);
    m_inline.assign(capacity, SInlineSlot{});
    const size_t mask = capacity - 1;
    // Only the long names stay beside the slots, in the form they had (kind, length, name).
    std::string longNames;
    longNames.reserve(m_nLongBytes);
    for (size_t at = 0; at < m_names.size();)
    {
        uint32_t length = 0;
        memcpy(&length, m_names.data() + at + 1, sizeof(length));
        const std::string_view name = std::string_view(m_names).substr(at + kHeaderBytes, length);
        const uint64_t hash = Hash(name);
        size_t slot = size_t(hash) & mask;
        // Here a kind of 0 marks the free slot, so offsets need no plus one.
        while (m_inline[slot].kind != 0)
            slot = (slot + 1) & mask;
        SInlineSlot& entry = m_inline[slot];
        entry.kind = m_names[at];
        if (length <= kInlineName)
        {
            entry.length = uint8_t(length);
            memcpy(entry.name, name.data(), length);
        }
        else
        {
            entry.length = kLongName;
            const uint32_t offset = uint32_t(longNames.size());
            const uint32_t tag = uint32_t(hash >> 32);
            // A long name's slot holds its offset in longNames, not in m_names, and the tag in
            // place of the name.
            memcpy(entry.name, &offset, sizeof(offset));
            memcpy(entry.name + sizeof(offset), &tag, sizeof(tag));
            longNames.append(m_names, at, kHeaderBytes + length);
        }
        at += kHeaderBytes + length;
    }
    // Makes the stored offsets valid; the short names now exist only in their slots.
    m_names.swap(longNames);
}

char CPathCacheFolderWindow::FindInline(std::string_view encodedName, uint64_t hash) const
{
    const uint32_t tag = uint32_t(hash >> 32);
    const size_t mask = m_inline.size() - 1;
    for (size_t slot = size_t(hash) & mask; m_inline[slot].kind != 0; slot = (slot + 1) & mask)
    {
        const SInlineSlot& entry = m_inline[slot];
        if (entry.length != kLongName)
        {
            if (entry.length == encodedName.size() && memcmp(entry.name, encodedName.data(), entry.length) == 0)
                return entry.kind;
            continue;
        }
        uint32_t offset = 0;
        uint32_t slotTag = 0;
        memcpy(&offset, entry.name, sizeof(offset));
        memcpy(&slotTag, entry.name + sizeof(offset), sizeof(slotTag));
        // A differing tag rules the name out without reading m_names; an equal one still needs the
        // full comparison.
        if (slotTag != tag)
            continue;
        uint32_t length = 0;
        memcpy(&length, m_names.data() + offset + 1, sizeof(length));
        if (length == encodedName.size() && memcmp(m_names.data() + offset + kHeaderBytes, encodedName.data(), length) == 0)
            return entry.kind;
    }
    return 0;
}

// Returns the stored kind, or 0 if the folder has no such entry. The name must be encoded as
// EncodedName does it.
char CPathCacheFolderWindow::Find(std::string_view encodedName) const
{
    if (!m_inline.empty())
        return FindInline(encodedName, Hash(encodedName));
    // Before Finish there is no table, and a size of 0 would make the mask all ones.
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
    if (!m_inline.empty())
        return sizeof(*this) + m_strPrefix.capacity() + m_names.capacity() + m_inline.capacity() * sizeof(SInlineSlot);
    // Before Finish, counts the slots the table is going to need.
    const size_t nSlots = m_slots.empty() ? SlotCount(m_nEntries) : m_slots.capacity();
    return sizeof(*this) + m_strPrefix.capacity() + m_names.capacity() + nSlots * sizeof(SSlot);
}

// Works out the size of the inline layout from the running totals, without building it, so it can
// be set against GetBytes before Finish.
size_t CPathCacheFolderWindow::GetInlineBytes() const
{
    return sizeof(*this) + m_strPrefix.capacity() + m_nLongBytes + SlotCount(m_nEntries) * sizeof(SInlineSlot);
}
