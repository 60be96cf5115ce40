#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The identity of an item as its dir-change record keeps it: the device and inode numbers of
// the item the scan found at the record's path. It is the index's own field of a record (the
// base text every record kind appends after its fields): "|<ID><device>:<inode>", both unsigned
// decimal numbers without sign or leading zero. Folders carry it; files only where the job's
// writer records it (see IncrementalDirChange::SetRecordsFileIdentity). Readers of records that
// know no such tag leave the field alone.
//
// Beside the identity of an item other than a folder, the record keeps the item's size where the
// writer records it (see IncrementalDirChange::SetRecordsFileIdentity): "|<SZ><bytes>", unsigned
// decimal, written right after the identity field (never without it). A file rewritten in place
// (the same inode) with its older times put back (cp -p, rsync --inplace, a symbolic link made
// again on the inode it had) keeps its identity; its size tells it where it differs. A record
// without the field (an image of an older version) answers no size.
//
// Two identities are the same item when both numbers are the same. A device number that
// changed is taken as another item: device numbers of many file systems are given when they are
// mounted and change across reboots, but a renumbered file system cannot be told from another
// one in its place (backup disks rotated at one mount point), and collecting a file system again
// after a reboot costs less than missing the files of another one.
class CDirChangeItemIdentity
{
public:
    // The tag, as the formatter writes it (readers take it in any letter case).
    static constexpr std::string_view kTag = "<ID>";
    // The tag of the size field (readers take it in any letter case).
    static constexpr std::string_view kSizeTag = "<SZ>";

    CDirChangeItemIdentity() = default;
    CDirChangeItemIdentity(uint64_t ullDevice, uint64_t ullInode) : m_ullDevice(ullDevice), m_ullInode(ullInode), m_bSet(true) {}

    bool IsSet() const { return m_bSet; }
    // The item's size kept beside the identity; HasSize false when the record keeps none.
    void SetSize(uint64_t ullSize)
    {
        m_ullSize = ullSize;
        m_bSize = true;
    }
    bool HasSize() const { return m_bSize; }
    uint64_t GetSize() const { return m_ullSize; }
    uint64_t GetDevice() const { return m_ullDevice; }
    uint64_t GetInode() const { return m_ullInode; }
    // Both set and the same item (same device and inode numbers).
    bool IsSameItem(const CDirChangeItemIdentity& other) const
    {
        return m_bSet && other.m_bSet && m_ullInode == other.m_ullInode && m_ullDevice == other.m_ullDevice;
    }

    // Appends the field ("|<ID>...", then "|<SZ>..." with a size); nothing when no identity is set.
    void AppendField(std::string& out) const;
    // Whether a field (without its leading "|") is led by the tag, in any letter case.
    static bool IsIdentityField(std::string_view field);
    // Whether a field (without its leading "|") is led by the size tag, in any letter case.
    static bool IsSizeField(std::string_view field);
    // Reads the value of a size field (what follows the tag): false when it is not what
    // AppendField writes (an unsigned decimal number without sign or leading zero).
    static bool ReadSizeValue(std::string_view value, uint64_t& ullSize);
    // Reads the value of a field (what follows the tag): false when it is not what AppendField
    // writes.
    static bool ReadValue(std::string_view value, CDirChangeItemIdentity& identity);
    // Appends the identity field of a record's item-information text ("" or fields each led by
    // "|"), then its size field, each with its leading "|": what an image written without item
    // information keeps of a record. Nothing of a text that holds no identity field (the
    // formatters write both as AppendField writes them; the later field of a tag wins).
    static void AppendFieldsOf(std::string_view info, std::string& out);
    // The identity (with the size) a record's item-information text holds: unset when it holds
    // none; false when a field holds a value ReadValue or ReadSizeValue refuses.
    static bool FromInfo(std::string_view info, CDirChangeItemIdentity& identity);

private:
    uint64_t m_ullDevice = 0;
    uint64_t m_ullInode = 0;
    uint64_t m_ullSize = 0;
    bool m_bSet = false;
    bool m_bSize = false;
};
