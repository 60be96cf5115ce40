#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The identity of a folder as its dir-change record keeps it: the device and inode numbers of
// the folder the scan found at the record's path. It is the index's own field of a record (the
// base text every record kind appends after its fields): "|<ID><device>:<inode>", both unsigned
// decimal numbers without sign or leading zero. Only folders carry it; readers of records that
// know no such tag leave the field alone.
//
// Whether two identities are the same folder is decided by the inode number: device numbers of
// many file systems are given when they are mounted (in mount order: subvolumes, network and
// device-mapper file systems) and change across reboots, and they cannot tell a renumbered file
// system from another one in its place either (a disk swapped in the same slot keeps its
// number). So the device is recorded for the reader, never compared.
class CDirChangeItemIdentity
{
public:
    // The tag, as the formatter writes it (readers take it in any letter case).
    static constexpr std::string_view kTag = "<ID>";

    CDirChangeItemIdentity() = default;
    CDirChangeItemIdentity(uint64_t ullDevice, uint64_t ullInode) : m_ullDevice(ullDevice), m_ullInode(ullInode), m_bSet(true) {}

    bool IsSet() const { return m_bSet; }
    uint64_t GetDevice() const { return m_ullDevice; }
    uint64_t GetInode() const { return m_ullInode; }
    // Both set and the same folder (same inode number).
    bool IsSameFolder(const CDirChangeItemIdentity& other) const
    {
        return m_bSet && other.m_bSet && m_ullInode == other.m_ullInode;
    }

    // Appends the field ("|<ID>..."); nothing when no identity is set.
    void AppendField(std::string& out) const;
    // Whether a field (without its leading "|") is led by the tag, in any letter case.
    static bool IsIdentityField(std::string_view field);
    // Reads the value of a field (what follows the tag): false when it is not what AppendField
    // writes.
    static bool ReadValue(std::string_view value, CDirChangeItemIdentity& identity);
    // The identity field of a record's item-information text ("" or fields each led by "|"), with
    // its leading "|": what an image written without item information keeps of a folder's
    // record. Empty when the text holds none (the formatters write it as written here).
    static std::string_view FieldOf(std::string_view info);
    // The identity a record's item-information text holds: unset when it holds none; false when
    // its field holds a value ReadValue refuses.
    static bool FromInfo(std::string_view info, CDirChangeItemIdentity& identity);

private:
    uint64_t m_ullDevice = 0;
    uint64_t m_ullInode = 0;
    bool m_bSet = false;
};
