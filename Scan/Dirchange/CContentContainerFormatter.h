#pragma once
#include <cstdint>

#include "Scan/Dirchange/IContentContainerFormatter.h"

// The change store's metadata documents, as the XML library writes them: without declaration or
// indentation, empty elements in short form, and the attributes in the order they are set
// (CreationTime, ModifiedTime, AccessTime, ChangeTime, FileSize, Folder, FileId, Device, Inode;
// Collect, Updated). The scan's documents hold only numbers and fixed names and are put together
// directly; UpdateMetadata parses and writes through the XML library. Immutable: one instance
// serves every thread.
//
// A folder's document holds its identity: "Inode" (KJ::CContentContainer::kFolderInodeAttribute)
// and, in the document of the folder's own item, "Device". A folder's row made from one of its
// items (CreateParentMetadata) takes the inode from the item's parent id. "FileId" keeps its
// meaning: the parent id of the item the document was made from.
//
// A file's document holds "FileId" (its inode) and, for a job that selects without the change
// time (made with bFileDevice), "Device" too: the next job then tells a file of another file
// system put at the path with the same inode number from the one recorded there. Not of a file
// read through a snapshot or another mapping (as for folders).
class CContentContainerFormatter : public IContentContainerFormatter
{
public:
    explicit CContentContainerFormatter(bool bFileDevice = false) : m_bFileDevice(bFileDevice) {}
    ~CContentContainerFormatter() override {}

    CZuError CreateParentMetadata(const CItemPtr& ptrItem, std::string& strMetadata) const override;
    CZuError CreateMetadata(const CItemPtr& ptrItem, std::string& strMetadata) const override;
    CZuError CreateFolderMetadata(const CItemPtr& ptrItem, std::string& strMetadata) const override;
    // Type other than the collect state: 774 "No update function found for this meta data type ".
    // Text that does not parse: the parser's error with "LoadFromString failed, Metadata=[%s]".
    CZuError UpdateMetadata(std::string& strMetadata, MetadataType eType, int nValue) const override;

    // The text readers search for.
    static const char kCollectMark[];
    static bool HasCollectMark(const std::string& strMetadata);
    // The FileSize a document holds; 0 without one.
    static uint64_t FileSizeOf(const std::string& strMetadata);

private:
    const bool m_bFileDevice;
};
