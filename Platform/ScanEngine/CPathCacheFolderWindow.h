#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The entries directly inside one folder of an image, read once from the image's lines and
// searched in memory: a folder's entries come in any order (a directory's listing order), and a
// search per entry in the image's blocks would read a block for nearly every one of a large folder.
//
// Names are kept as the image writes them (encoded, CCollectLineCodec), so building decodes
// nothing; a look-up encodes the path it is given the same way. A hit compares the whole name:
// a hash alone never answers (a false "present" would leave a new item out).
class CPathCacheFolderWindow
{
public:
    // What the image's lines of entries inside the folder start with after their "<kind>|": the
    // encoded folder path and "/" ("/" alone for the root).
    static std::string EncodedPrefix(std::string_view folder);
    // The encoded name of a path inside the folder (the encoded path after its last "/"), into
    // scratch; the view lasts until scratch changes.
    static std::string_view EncodedName(std::string_view path, std::string& scratch);

    explicit CPathCacheFolderWindow(std::string strEncodedPrefix);
    ~CPathCacheFolderWindow();

    // Takes an image line (line feed cut) when it is an entry directly inside the folder; any
    // other line (another folder's, a deeper one's, a marker line) is passed over.
    void AddLine(std::string_view line);
    // Makes the names searchable; no line is added afterwards.
    void Finish();

    // The kind ('D' or 'F') of the entry of that encoded name; 0 when the folder holds none.
    char Find(std::string_view encodedName) const;

    size_t GetEntryCount() const { return m_nEntries; }
    // Memory the window holds; before Finish, what it will hold once finished.
    size_t GetBytes() const;

private:
    CPathCacheFolderWindow(const CPathCacheFolderWindow&) = delete;
    CPathCacheFolderWindow& operator=(const CPathCacheFolderWindow&) = delete;

    static uint64_t Hash(std::string_view name);
    // Slots for that many entries: a power of two, at least a fifth more than the entries.
    static size_t SlotCount(size_t nEntries);

    // Entries one after the other: kind, 32-bit name length, name.
    static constexpr size_t kHeaderBytes = 5;
    struct SSlot
    {
        uint32_t tag;     // the hash's upper half
        uint32_t offset;  // offset of the entry in m_names plus one; 0 for an empty slot
    };

    std::string m_strPrefix;
    std::string m_names;
    std::vector<SSlot> m_slots;
    size_t m_nEntries = 0;
};
