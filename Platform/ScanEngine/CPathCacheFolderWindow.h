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
//
// Two forms: compact, a slot of hash and offset per entry and the names beside them (a look-up
// reads two places in memory at random); or, where the budget has room for it, slots that hold a
// short name themselves (a look-up of a short name reads one line of memory; longer names are
// kept beside).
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
    // Makes the names searchable; no line is added afterwards. bInline: the names fit for it are
    // kept in the slots themselves (GetInlineBytes); otherwise the compact form.
    void Finish(bool bInline = false);

    // The kind ('D' or 'F') of the entry of that encoded name; 0 when the folder holds none. An
    // entry whose line carries the unseen mark (CDirChangeUnseenMark) answers its kind in lower
    // case (CPathCacheRecord::UnseenKind).
    char Find(std::string_view encodedName) const;

    size_t GetEntryCount() const { return m_nEntries; }
    // Memory the window holds; before Finish, what it will hold once finished in the compact form.
    size_t GetBytes() const;
    // Before Finish: what it will hold once finished with the names in the slots.
    size_t GetInlineBytes() const;
    // Whether the names are kept in the slots (after Finish).
    bool IsInline() const { return !m_inline.empty(); }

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

    // A slot of the inline form: a quarter of a cache line, and no more than a compact slot with
    // its name beside it takes for a short name. A name longer than kInlineName stays in m_names;
    // the slot then holds its offset there and the hash's upper half (length kLongName).
    static constexpr size_t kInlineName = 14;
    static constexpr uint8_t kLongName = 0xff;
    struct alignas(16) SInlineSlot
    {
        char kind;  // 0 for an empty slot
        uint8_t length;
        char name[kInlineName];
    };
    static_assert(sizeof(SInlineSlot) == 16, "an inline slot lies within one cache line");
    void FinishInline();
    char FindInline(std::string_view encodedName, uint64_t hash) const;

    std::string m_strPrefix;
    std::string m_names;
    std::vector<SSlot> m_slots;
    std::vector<SInlineSlot> m_inline;
    size_t m_nEntries = 0;
    // Bytes in m_names of the names too long for an inline slot.
    size_t m_nLongBytes = 0;
};
