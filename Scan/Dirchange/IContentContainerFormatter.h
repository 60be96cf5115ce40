#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"

// Builds and updates the metadata document that each row of the change store carries:
//   <Metadata><Filesystem CreationTime=".." ModifiedTime=".." AccessTime=".." ChangeTime=".."
//             FileSize=".." Folder="true" FileId="0x0000000000001A2B"/><State Collect="true"/></Metadata>
// Readers look for the exact text Collect="true" in it.
class IContentContainerFormatter
{
public:
    enum MetadataType
    {
        eCollectState = 0
    };

    virtual ~IContentContainerFormatter() {}
    // The folder document for the folder that holds the item: Folder, and the item's parent id.
    virtual CZuError CreateParentMetadata(const CItemPtr& ptrItem, std::string& strMetadata) const = 0;
    // The item's own document (State Collect when the item is selected).
    virtual CZuError CreateMetadata(const CItemPtr& ptrItem, std::string& strMetadata) const = 0;
    // The row document of a folder the scan handed on itself: the folder document of its parent
    // id, with State Collect when the scan selected the folder.
    virtual CZuError CreateFolderMetadata(const CItemPtr& ptrItem, std::string& strMetadata) const = 0;
    // Marks the document collected after the scan: State Collect and Updated.
    virtual CZuError UpdateMetadata(std::string& strMetadata, MetadataType eType, int nValue) const = 0;
};

typedef std::shared_ptr<IContentContainerFormatter> IContentContainerFormatterPtr;
