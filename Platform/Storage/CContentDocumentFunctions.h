#pragma once
#include <string>
#include <string_view>

#include "Base/CZuError.h"

class CSQLiteDatabase;

namespace KJ
{
// The SQL functions a comparison of two content containers reads the rows' documents with, added
// to its connection:
// - FolderReplaced(previous document, current document): kReplaced when another folder stands at
//   the path (its recorded inode or device differs) or the previous store's writer did not see
//   the folder and did not hold it (kHeldAttribute) (everything below it is new), kFirstWalked
//   when no walk of that writer read it and this scan walked it (the folder itself is new), 0
//   otherwise.
// - FileReplaced(previous folder's, current folder's, previous file's, current file's document):
//   another file stands at the path (its size differs, or, both folders read in place, its id or
//   device).
// - MarkedUnseen(document, attribute): the document with the attribute in its Filesystem element
//   (WithAttribute); a document that cannot carry it fails the statement with the cause.
class CContentDocumentFunctions
{
public:
    static constexpr int kReplaced = 1;
    static constexpr int kFirstWalked = 2;

    static CZuError Add(CSQLiteDatabase& db);
    // The document with the attribute in its Filesystem element (in its root element when it has
    // none), in marked, and bAdded true; bAdded false (marked untouched) when it holds the
    // attribute already. A document without an element to hold it is damaged: Win32 13, and the
    // attribute is not added.
    static CZuError WithAttribute(std::string_view document, std::string_view attribute, std::string& marked,
                                  bool& bAdded);
};
}  // namespace KJ
