#include "Platform/Storage/CContentDocumentFunctions.h"

#include <string>
#include <string_view>

#include <sqlite3.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/CContentContainer.h"
#include "Platform/Storage/CSQLiteDatabase.h"

namespace KJ
{
namespace
{
// The value of an attribute of a document as the formatter writes it: name is the attribute with
// its leading blank, equals sign and opening quote; the value runs to the closing quote. False
// when the document does not hold it.
bool AttributeValue(std::string_view document, std::string_view name, std::string_view& value)
{
    const size_t at = document.find(name);
    if (at == std::string_view::npos)
        return false;
    const size_t start = at + name.size();
    const size_t end = document.find('"', start);
    if (end == std::string_view::npos)
        return false;
    value = document.substr(start, end - start);
    return true;
}

// Whether both documents hold the attribute and their values differ.
bool Differs(std::string_view previous, std::string_view current, std::string_view name)
{
    std::string_view before, now;
    return AttributeValue(previous, name, before) && AttributeValue(current, name, now) && before != now;
}

std::string_view TextOf(sqlite3_value* pValue)
{
    const unsigned char* pText = sqlite3_value_text(pValue);
    if (!pText)
        return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(pText), size_t(sqlite3_value_bytes(pValue)));
}

const char kDeviceAttribute[] = " Device=\"";
const char kFileIdAttribute[] = " FileId=\"";
const char kFileSizeAttribute[] = " FileSize=\"";

// FolderReplaced(previous document, current document): another folder stands at the path when
// both documents record the folder's inode and the inodes differ, or both record its device and
// the devices differ (another file system mounted there, or the same one numbered anew: missing
// another file system's files costs more than collecting one again). A document without them
// (an older store's, a folder read through a snapshot) is judged by its path. A previous folder
// its writer did not see (it could not read it) is taken as replaced too: nothing below it was
// seen at that job's reference time (unless its writer held it: no walk read the folder, what
// lies below it has rows of its own). Either is kReplaced. A folder no walk of its writer read
// (the folder of a link's target) that this scan walked is kFirstWalked: the folder itself was
// never backed up, or not seen since; what lies below it has rows of its own.
void FolderReplaced(sqlite3_context* pContext, int, sqlite3_value** ppArgs)
{
    const std::string_view previous = TextOf(ppArgs[0]);
    const std::string_view current = TextOf(ppArgs[1]);
    const bool bFirstWalked = previous.find(CContentContainer::kNotWalkedAttribute) != std::string_view::npos &&
                              current.find(CContentContainer::kNotWalkedAttribute) == std::string_view::npos;
    const bool bUnseen = previous.find(CContentContainer::kUnseenAttribute) != std::string_view::npos &&
                         previous.find(CContentContainer::kHeldAttribute) == std::string_view::npos;
    const bool bReplaced = Differs(previous, current, CContentContainer::kFolderInodeAttribute) ||
                           Differs(previous, current, kDeviceAttribute) || bUnseen;
    sqlite3_result_int(pContext, bReplaced ? CContentDocumentFunctions::kReplaced
                                           : bFirstWalked ? CContentDocumentFunctions::kFirstWalked : 0);
}

// FileReplaced(previous folder's document, current folder's document, previous file's document,
// current file's document): a file both stores hold at a path is another one when its recorded
// size differs (its times may be older: a file put back by a rename), or when both folders were
// read in place (both record their inodes, so the file ids are inodes, not a snapshot copy's)
// and its ids differ or both documents record its device and the devices differ (a file of
// another file system put at the path, whose inode number may be the same). A document without
// a device (an older store's, a job's with the change time) is judged by size and id. Nothing
// else of the documents is compared.
void FileReplaced(sqlite3_context* pContext, int, sqlite3_value** ppArgs)
{
    const std::string_view previous = TextOf(ppArgs[2]);
    const std::string_view current = TextOf(ppArgs[3]);
    bool bReplaced = Differs(previous, current, kFileSizeAttribute);
    if (!bReplaced)
    {
        std::string_view inode;
        bReplaced = AttributeValue(TextOf(ppArgs[0]), CContentContainer::kFolderInodeAttribute, inode) &&
                    AttributeValue(TextOf(ppArgs[1]), CContentContainer::kFolderInodeAttribute, inode) &&
                    (Differs(previous, current, kFileIdAttribute) || Differs(previous, current, kDeviceAttribute));
    }
    sqlite3_result_int(pContext, bReplaced);
}

// MarkedUnseen(document, attribute): the document with the attribute in its Filesystem element
// (in its root element when it has none), unchanged when it holds it already. A document that
// cannot hold it fails the statement with the cause: a row left without the mark would be taken
// for what the scan saw.
void MarkedUnseen(sqlite3_context* pContext, int, sqlite3_value** ppArgs)
{
    std::string marked;
    bool bAdded = false;
    const CZuError error = CContentDocumentFunctions::WithAttribute(TextOf(ppArgs[0]), TextOf(ppArgs[1]), marked, bAdded);
    if (error.IsError())
    {
        const std::string text = error.AsString(eErrorOutputText);
        sqlite3_result_error(pContext, text.c_str(), int(text.size()));
        return;
    }
    if (!bAdded)
    {
        sqlite3_result_value(pContext, ppArgs[0]);
        return;
    }
    sqlite3_result_text(pContext, marked.data(), int(marked.size()), SQLITE_TRANSIENT);
}

}  // namespace

CZuError CContentDocumentFunctions::WithAttribute(std::string_view document, std::string_view attribute,
                                                  std::string& marked, bool& bAdded)
{
    bAdded = false;
    if (document.find(attribute) != std::string_view::npos)
        return CZuError::Success();
    size_t at = document.find("<Filesystem");
    at = at == std::string_view::npos ? document.find('<') : at;
    size_t end = at;
    while (end < document.size() && document[end] != ' ' && document[end] != '/' && document[end] != '>')
        ++end;
    if (at == std::string_view::npos || end >= document.size())
    {
        const size_t kShown = 120;
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "The document [%s%s] has no element to hold the attribute%.*s: it is damaged",
                                       std::string(document.substr(0, kShown)).c_str(),
                                       document.size() > kShown ? "..." : "", int(attribute.size()), attribute.data());
    }
    bAdded = true;
    marked.clear();
    marked.reserve(document.size() + attribute.size());
    marked.append(document.substr(0, end));
    marked.append(attribute);
    marked.append(document.substr(end));
    return CZuError::Success();
}

CZuError CContentDocumentFunctions::Add(CSQLiteDatabase& db)
{
    const int nFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int nResult = sqlite3_create_function_v2(db.Get(), "FolderReplaced", 2, nFlags, nullptr, &FolderReplaced, nullptr,
                                             nullptr, nullptr);
    if (nResult == SQLITE_OK)
        nResult = sqlite3_create_function_v2(db.Get(), "FileReplaced", 4, nFlags, nullptr, &FileReplaced, nullptr,
                                             nullptr, nullptr);
    if (nResult == SQLITE_OK)
        nResult = sqlite3_create_function_v2(db.Get(), "MarkedUnseen", 2, nFlags, nullptr, &MarkedUnseen, nullptr,
                                             nullptr, nullptr);
    if (nResult != SQLITE_OK)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Cannot add the comparison's functions: %s",
                                       sqlite3_errstr(nResult));
    return CZuError::Success();
}
}  // namespace KJ
