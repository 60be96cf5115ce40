#include "Scan/Dirchange/CContentContainerFormatter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Base/CZuXDocument.h"
#include "Base/CZuXString.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/CContentContainer.h"

namespace
{
const BZuXFormat kFormat(BZuXFormat::FORMAT_NO_DECLARATION | BZuXFormat::FORMAT_SHORT_EMPTY);

// The attributes of the document in the order they are set; others follow in the order the
// parser keeps them.
const char* const kAttributeOrder[] = {"CreationTime", "ModifiedTime", "AccessTime", "ChangeTime",
                                       "FileSize",     "Folder",       "FileId",     "Device",
                                       "Inode",        "Collect",      "Updated"};

size_t OrderOf(const std::string& name)
{
    for (size_t i = 0; i < sizeof(kAttributeOrder) / sizeof(kAttributeOrder[0]); ++i)
        if (name == kAttributeOrder[i])
            return i;
    return sizeof(kAttributeOrder) / sizeof(kAttributeOrder[0]);
}

// One element, its attributes in the document's order, its own text, then its child elements;
// empty elements in short form, no declaration, no indentation.
void WriteElement(const CZuXNode& node, std::string& out)
{
    out += '<';
    out += node.GetName();
    std::vector<std::pair<std::string, std::string>> attributes = node.GetAttributes();
    std::stable_sort(attributes.begin(), attributes.end(),
                     [](const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) {
                         return OrderOf(a.first) < OrderOf(b.first);
                     });
    for (const auto& attribute : attributes)
    {
        out += ' ';
        out += attribute.first;
        out += "=\"";
        CZuXString::AppendEscapedAttribute(out, attribute.second);
        out += '"';
    }
    const std::string text = node.GetText();
    const std::vector<CZuXNode> children = node.GetChildNodes();
    if (text.empty() && children.empty())
    {
        out += "/>";
        return;
    }
    out += '>';
    CZuXString::AppendEscapedText(out, text);
    for (const CZuXNode& child : children)
        WriteElement(child, out);
    out += "</";
    out += node.GetName();
    out += '>';
}

// The document as text; the output string is replaced only when the document can be written
// (valid UTF-8, no NUL: what the XML library can write).
CZuError Save(const CZuXDocument& document, std::string& strMetadata)
{
    std::string strCheck;
    CZuError error = document.SaveAsString(strCheck, kFormat);
    if (error.IsError())
        return error.Push(FXLOC);
    std::string strText;
    WriteElement(document.GetRoot(), strText);
    strMetadata.swap(strText);
    return CZuError::Success();
}

const char kDocumentStart[] = "<Metadata><Filesystem";
const char kCollectState[] = "<State Collect=\"true\"/>";
const char kDocumentEnd[] = "</Metadata>";

// name is the attribute with its leading space, equals sign and opening quote: ' Name="'.
template <size_t N, class TNumber>
void AppendNumber(std::string& out, const char (&name)[N], TNumber llValue)
{
    char text[N + 24];
    std::memcpy(text, name, N - 1);
    char* const end = std::to_chars(text + N - 1, text + sizeof(text) - 1, llValue).ptr;
    *end = '"';
    out.append(text, size_t(end + 1 - text));
}

// The attribute's start (' Name="0x') and the id in sixteen upper-case hex digits.
void AppendHexId(std::string& out, const char* pszAttribute, uint64_t ullId)
{
    static const char kDigits[] = "0123456789ABCDEF";
    static_assert(KJ::CContentContainer::kFolderInodeDigits == 16, "ids are written in sixteen digits");
    char digits[17] = {};
    for (size_t i = 0; i < 16; ++i)
        digits[15 - i] = kDigits[(ullId >> (4 * i)) & 0xF];
    out += pszAttribute;
    out.append(digits, 16);
    out += '"';
}

// " FileId="0x" and the id in sixteen upper-case hex digits.
void AppendFileId(std::string& out, uint64_t ullId)
{
    AppendHexId(out, " FileId=\"0x", ullId);
}

// The end of a document: the Filesystem element closed, State Collect when collected.
void AppendEnd(std::string& out, bool bCollected)
{
    out += "/>";
    if (bCollected)
        out += kCollectState;
    out += kDocumentEnd;
}

// Folder, the parent's id of the item and the folder's identity (its device when known, its
// inode; nothing of what is not known); State Collect when asked. The documents the scan writes
// hold only numbers and fixed names, so their text is put together directly, byte for byte what
// the XML library writes for them (UpdateMetadata parses and writes through the library).
CZuError FolderDocument(const CItemPtr& ptrItem, bool bCollected, const uint64_t* pDevice, uint64_t ullInode,
                        std::string& strMetadata)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    std::string strText = kDocumentStart;
    strText += " Folder=\"true\"";
    if (ptrItem->GetParentFileId() != 0)
        AppendFileId(strText, ptrItem->GetParentFileId());
    if (pDevice)
        AppendNumber(strText, " Device=\"", *pDevice);
    if (ullInode != 0)
        AppendHexId(strText, KJ::CContentContainer::kFolderInodeAttribute, ullInode);
    AppendEnd(strText, bCollected);
    strMetadata.swap(strText);
    return CZuError::Success();
}

// A byte of an attribute value that the XML library writes as it is and the scan writes: ASCII
// letters, digits and "-".
bool IsPlainValueByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// A document as the scan writes it for an item it did not select ("<Metadata><Filesystem", known
// attributes in their order, each value of letters, digits and "-", "/></Metadata>") marked
// collected directly: what the XML library writes for it is the same text with the State element
// before the document's end. False, and the document untouched, for any other document.
bool MarkScanDocumentCollected(std::string& strMetadata)
{
    static const char kCollectedEnd[] = "<State Collect=\"true\" Updated=\"true\"/></Metadata>";
    static const char kEnd[] = "/></Metadata>";
    const size_t nStart = sizeof(kDocumentStart) - 1;
    const size_t nEnd = sizeof(kEnd) - 1;
    if (strMetadata.size() < nStart + nEnd || strMetadata.compare(0, nStart, kDocumentStart) != 0 ||
        strMetadata.compare(strMetadata.size() - nEnd, nEnd, kEnd) != 0)
        return false;
    const size_t nLast = strMetadata.size() - nEnd;
    size_t at = nStart;
    size_t nOrder = 0;
    while (at < nLast)
    {
        // ' Name="value"'
        if (strMetadata[at] != ' ')
            return false;
        const size_t nEquals = strMetadata.find("=\"", at + 1);
        if (nEquals == std::string::npos || nEquals >= nLast)
            return false;
        const size_t nThis = OrderOf(strMetadata.substr(at + 1, nEquals - at - 1));
        if (nThis == sizeof(kAttributeOrder) / sizeof(kAttributeOrder[0]) || (at != nStart && nThis <= nOrder))
            return false;
        nOrder = nThis;
        size_t nValue = nEquals + 2;
        while (nValue < nLast && IsPlainValueByte(strMetadata[nValue]))
            ++nValue;
        if (nValue >= nLast || strMetadata[nValue] != '"')
            return false;
        at = nValue + 1;
    }
    strMetadata.replace(nLast + 2, std::string::npos, kCollectedEnd);
    return true;
}
}  // namespace

const char CContentContainerFormatter::kCollectMark[] = "Collect=\"true\"";

bool CContentContainerFormatter::HasCollectMark(const std::string& strMetadata)
{
    return strMetadata.find(kCollectMark) != std::string::npos;
}

uint64_t CContentContainerFormatter::FileSizeOf(const std::string& strMetadata)
{
    static const char kFileSize[] = " FileSize=\"";
    const size_t at = strMetadata.find(kFileSize);
    if (at == std::string::npos)
        return 0;
    return strtoull(strMetadata.c_str() + at + sizeof(kFileSize) - 1, nullptr, 10);
}

CZuError CContentContainerFormatter::CreateParentMetadata(const CItemPtr& ptrItem, std::string& strMetadata) const
{
    // The item's folder: its inode is the item's parent id; its device the item does not tell
    // (an item may be a mount point on another device than its folder). No identity of a folder
    // read through a snapshot or another mapping (see CreateFolderMetadata).
    const bool bInPlace = ptrItem && ptrItem->IsReadAtSourcePath();
    return FolderDocument(ptrItem, false, nullptr, bInPlace ? ptrItem->GetParentFileId() : 0, strMetadata);
}

CZuError CContentContainerFormatter::CreateFolderMetadata(const CItemPtr& ptrItem, std::string& strMetadata) const
{
    // A snapshot's folders keep their inode numbers from one snapshot to the next only where the
    // snapshot provider keeps them: a folder read through one records no identity.
    if (!ptrItem || ptrItem->GetFileId() == 0 || !ptrItem->IsReadAtSourcePath())
        return FolderDocument(ptrItem, ptrItem && ptrItem->isSelected(), nullptr, 0, strMetadata);
    const uint64_t ullDevice = ptrItem->GetDeviceId();
    return FolderDocument(ptrItem, ptrItem->isSelected(), &ullDevice, ptrItem->GetFileId(), strMetadata);
}

CZuError CContentContainerFormatter::CreateMetadata(const CItemPtr& ptrItem, std::string& strMetadata) const
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    // Room for the longest document (under 290 bytes), so that it is allocated once.
    std::string strText;
    strText.reserve(288);
    strText = kDocumentStart;
    AppendNumber(strText, " CreationTime=\"", ptrItem->GetCreationTime().AsSystemTime());
    AppendNumber(strText, " ModifiedTime=\"", ptrItem->GetLastWriteTime().AsSystemTime());
    AppendNumber(strText, " AccessTime=\"", ptrItem->GetLastAccessTime().AsSystemTime());
    AppendNumber(strText, " ChangeTime=\"", ptrItem->GetLastChangeTime().AsSystemTime());
    AppendNumber(strText, " FileSize=\"", (long long)ptrItem->GetFileSize());
    if (ptrItem->IsFolder())
        strText += " Folder=\"true\"";
    if (ptrItem->GetFileId() != 0)
    {
        AppendFileId(strText, ptrItem->GetFileId());
        if (m_bFileDevice && !ptrItem->IsFolder() && ptrItem->IsReadAtSourcePath())
            AppendNumber(strText, " Device=\"", ptrItem->GetDeviceId());
    }
    AppendEnd(strText, ptrItem->isSelected());
    strMetadata.swap(strText);
    return CZuError::Success();
}

CZuError CContentContainerFormatter::UpdateMetadata(std::string& strMetadata, MetadataType eType, int) const
{
    if (eType != eCollectState)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "No update function found for this meta data type ");
    if (MarkScanDocumentCollected(strMetadata))
        return CZuError::Success();
    CZuXDocument document;
    if (!strMetadata.empty())
    {
        CZuError error = document.LoadFromString(strMetadata);
        if (error.IsError())
            return error.Push(FXLOC, "LoadFromString failed, Metadata=[%s]", strMetadata.c_str());
    }
    std::shared_ptr<CZuXNode> ptrMetadata;
    CZuError error = document.GetNode(ptrMetadata, "Metadata");
    if (!error.IsError() && !ptrMetadata->Exists())
        error = document.AppendNode(ptrMetadata, "Metadata");
    if (error.IsError())
        return error.Push(FXLOC);
    if (!ptrMetadata->Exists())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "LoadFromString failed, Metadata=[%s]: its root is not Metadata",
                                       strMetadata.c_str());
    std::shared_ptr<CZuXNode> ptrState;
    error = ptrMetadata->GetNode(ptrState, "State");
    if (!error.IsError() && !ptrState->Exists())
        error = ptrMetadata->AppendNode(ptrState, "State");
    if (error.IsError())
        return error.Push(FXLOC);
    error = ptrState->SetAttribute("Collect", true);
    if (!error.IsError())
        error = ptrState->SetAttribute("Updated", true);
    if (error.IsError())
        return error.Push(FXLOC);
    error = Save(document, strMetadata);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
