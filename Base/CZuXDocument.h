#pragma once
#include <memory>
#include <new>
#include <string>

#include "Base/BZuXFormat.h"
#include "Base/CZuError.h"
#include "Base/CZuXNode.h"

// An XML document (Xerces-C DOM underneath). Loading never throws: a malformed document is an
// error value (Win32 13) carrying the parser's message with line and column. Documents are read
// through CZuXParser: a DOCTYPE is refused, and so are elements nested deeper than
// CZuXParser::kMaxElementDepth levels, which a document also never writes. Not thread-safe: one
// document belongs to one thread at a time; different documents may be used on different threads.
class CZuXDocument
{
public:
    CZuXDocument();
    ~CZuXDocument();
    CZuXDocument(const CZuXDocument&) = delete;
    CZuXDocument& operator=(const CZuXDocument&) = delete;

    // Untyped: AppendNode creates the root element when the document has none (an empty pointer
    // when it has one or the name is invalid); GetNode gives the root when it has that name.
    std::shared_ptr<CZuXNodePrivate> AppendNode(const char* name);
    std::shared_ptr<CZuXNodePrivate> GetNode(const char* name) const;

    // Typed: Win32 error 14 only when the handle cannot be allocated; a missing element is a
    // success with a handle whose Exists is false.
    template <class T>
    CZuError AppendNode(std::shared_ptr<T>& node, const std::string& name)
    {
        node = std::shared_ptr<T>(new (std::nothrow) T(AppendNode(name.c_str())));
        if (!node)
            return FXErrorUtilWin32NoMemory();
        return CZuError::Success();
    }
    template <class T>
    CZuError GetNode(std::shared_ptr<T>& node, const std::string& name) const
    {
        node = std::shared_ptr<T>(new (std::nothrow) T(GetNode(name.c_str())));
        if (!node)
            return FXErrorUtilWin32NoMemory();
        return CZuError::Success();
    }

    // The root element (not existing for an empty document).
    CZuXNode GetRoot() const;
    bool IsEmpty() const;
    void Clear();

    // Replaces the content with the parsed text / file. On error the document is left empty.
    CZuError LoadFromString(const std::string& text);
    CZuError LoadFromFile(const std::string& path);

    // Writes the document out (see BZuXFormat). Text that is not valid UTF-8, or holds a NUL,
    // cannot be written and is Win32 error 13; so are elements nested deeper than the parser reads.
    CZuError SaveAsString(std::string& text, BZuXFormat format) const;
    // Crash-safe write (temporary file and rename), file mode 0640.
    CZuError SaveToFile(const std::string& path,
                        BZuXFormat format = BZuXFormat(BZuXFormat::FORMAT_PRETTY | BZuXFormat::FORMAT_NEWLINE_AT_END)) const;

private:
    static CZuError FXErrorUtilWin32NoMemory();
    CZuError EnsureDocument();

    std::shared_ptr<XERCES_CPP_NAMESPACE::DOMDocument> m_document;
};
