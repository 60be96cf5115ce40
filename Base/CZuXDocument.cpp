/*
 * Holds one XML document as a shared Xerces DOM tree and moves it between text, files and node
 * handles. Loading drops the old tree, parses into a local pointer and keeps the result only when
 * it has a root element; otherwise EnsureDocument creates a tree when a root is appended. For
 * saving, Writer walks the tree, collects UTF-8 text and flags excessive depth, then SaveAsString
 * puts the declaration in front and SaveToFile hands the text to the atomic file writer. A null
 * tree and a tree without a root both count as empty.
 */
#include "Base/CZuXDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include "Base/CAtomicFileWriter.h"
#include "Base/CZuXParser.h"
#include "Base/CZuXString.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/XercesInit.h"

using namespace XERCES_CPP_NAMESPACE;

namespace
{
// Writes a DOM subtree as UTF-8 text.
class Writer
{
public:
    Writer(BZuXFormat format) : m_pretty(format.Has(BZuXFormat::FORMAT_PRETTY)),
                                m_shortEmpty(format.Has(BZuXFormat::FORMAT_SHORT_EMPTY)) {}

    void Element(const DOMElement* element, int depth)
    {
        // What the parser would refuse to read back is not written either, and the walk below
        // recurses once per level.
        if (unsigned(depth) >= CZuXParser::kMaxElementDepth)
        {
            // Depth starts at 0 for the root, so kMaxElementDepth levels pass and the next one is
            // refused. Only this flag records it; SaveAsString turns it into an error after the
            // walk.
            tooDeep = true;
            return;
        }
        std::string name = CZuXString::ToUtf8(element->getTagName());
        out += '<';
        out += name;
        DOMNamedNodeMap* attributes = element->getAttributes();
        for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i)
        {
            DOMNode* attribute = attributes->item(i);
            out += ' ';
            out += CZuXString::ToUtf8(attribute->getNodeName());
            out += "=\"";
            CZuXString::AppendEscapedAttribute(out, CZuXString::ToUtf8(attribute->getNodeValue()));
            out += '"';
        }
        const DOMNode* first = element->getFirstChild();
        if (!first)
        {
            if (m_shortEmpty)
                out += "/>";
            else
                out += "></" + name + ">";
            return;
        }
        out += '>';
        // Indent only where the element holds no text of its own, so text survives unchanged.
        bool indent = m_pretty;
        // The direct children are scanned before any is written, because a text child may come
        // last. Even a blank text node turns indentation off, and each child element decides again
        // for itself.
        for (const DOMNode* child = first; child && indent; child = child->getNextSibling())
        {
            DOMNode::NodeType type = child->getNodeType();
            if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE)
                indent = false;
        }
        for (const DOMNode* child = first; child; child = child->getNextSibling())
        {
            if (indent)
                NewLine(depth + 1);
            Node(child, depth + 1);
        }
        if (indent)
            NewLine(depth);
        out += "</" + name + ">";
    }

    void Node(const DOMNode* node, int depth)
    {
        switch (node->getNodeType())
        {
        case DOMNode::ELEMENT_NODE:
            Element(static_cast<const DOMElement*>(node), depth);
            break;
        case DOMNode::TEXT_NODE:
        case DOMNode::CDATA_SECTION_NODE:
            CZuXString::AppendEscapedText(out, CZuXString::ToUtf8(node->getNodeValue()));
            break;
        case DOMNode::COMMENT_NODE:
        {
            // The search below resumes where it replaced, since the inserted text ends in a hyphen
            // that may pair with the next one: "a---b" becomes "a- --b" and then "a- - -b".
            std::string text = CZuXString::ToUtf8(node->getNodeValue());
            // "--" cannot appear inside a comment.
            for (size_t pos = text.find("--"); pos != std::string::npos; pos = text.find("--", pos))
                text.replace(pos, 2, "- -");
            out += "<!--" + text + "-->";
            break;
        }
        // Other node kinds, such as processing instructions, are left out without an error.
        default:
            break;
        }
    }

    // True when the text carries a control character that only XML 1.1 allows (as a reference).
    bool NeedsXml11() const
    {
        // Scans the finished output, so it must run after the walk. The hex digits "1B" give 27
        // and require XML 1.1, while "A" gives 10, a line feed that XML 1.0 allows as well.
        for (size_t pos = out.find("&#x"); pos != std::string::npos; pos = out.find("&#x", pos + 3))
        {
            unsigned long value = strtoul(out.c_str() + pos + 3, nullptr, 16);
            if (value < 0x20 && value != 0x9 && value != 0xA && value != 0xD)
                return true;
        }
        return false;
    }

    std::string out;
    bool tooDeep = false;

private:
    void NewLine(int depth)
    {
        out += '\n';
        out.append(size_t(depth) * 2, ' ');
    }

    bool m_pretty;
    bool m_shortEmpty;
};
} // namespace

CZuXDocument::CZuXDocument() {}

CZuXDocument::~CZuXDocument() {}

// Lets the AppendNode and GetNode templates in the header report a failed allocation without the
// header including FXErrorUtil.h.
CZuError CZuXDocument::FXErrorUtilWin32NoMemory()
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
}

// Keeps an existing tree. Otherwise Xerces is initialised first, since the registry lookup and
// document creation depend on it, and exceptions they throw become error values.
CZuError CZuXDocument::EnsureDocument()
{
    if (m_document)
        return CZuError::Success();
    CZuError e = XercesInit::Ensure();
    if (e.IsError())
        return e.Push(FXLOC);
    try
    {
        // This feature name asks the registry for an implementation with DOM Load and Save
        // support.
        static const XMLCh ls[] = {u'L', u'S', 0};
        DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(ls);
        if (!implementation)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No XML DOM implementation");
        m_document = CZuXParser::Own(implementation->createDocument());
    }
    catch (const OutOfMemoryException&)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Out of memory creating an XML document");
    }
    catch (...)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Cannot create an XML document");
    }
    return CZuError::Success();
}

// Failures come back as an empty pointer: an invalid name, a tree that cannot be created, a root
// already present, or a DOM exception. A name refused by createElement can leave a new tree
// without a root behind, which IsEmpty still reports as empty.
std::shared_ptr<CZuXNodePrivate> CZuXDocument::AppendNode(const char* name)
{
    std::u16string xname;
    if (!name || CZuXString::HasNul(name) || !CZuXString::Utf8ToUtf16(name, xname))
        return std::shared_ptr<CZuXNodePrivate>();
    if (EnsureDocument().IsError() || m_document->getDocumentElement())
        return std::shared_ptr<CZuXNodePrivate>();
    try
    {
        DOMElement* element = m_document->createElement(reinterpret_cast<const XMLCh*>(xname.c_str()));
        m_document->appendChild(element);
        return std::make_shared<CZuXNodePrivate>(m_document, element);
    }
    catch (...)
    {
        return std::shared_ptr<CZuXNodePrivate>();
    }
}

// Compares only the root's own tag name and does not search its descendants.
std::shared_ptr<CZuXNodePrivate> CZuXDocument::GetNode(const char* name) const
{
    if (!name || !m_document)
        return std::shared_ptr<CZuXNodePrivate>();
    DOMElement* root = m_document->getDocumentElement();
    if (!root || CZuXString::ToUtf8(root->getTagName()) != name)
        return std::shared_ptr<CZuXNodePrivate>();
    return std::make_shared<CZuXNodePrivate>(m_document, root);
}

CZuXNode CZuXDocument::GetRoot() const
{
    if (!m_document || !m_document->getDocumentElement())
        return CZuXNode();
    return CZuXNode(std::make_shared<CZuXNodePrivate>(m_document, m_document->getDocumentElement()));
}

bool CZuXDocument::IsEmpty() const
{
    return !m_document || !m_document->getDocumentElement();
}

void CZuXDocument::Clear()
{
    m_document.reset();
}

CZuError CZuXDocument::LoadFromString(const std::string& text)
{
    // Reset before parsing, so the error returns below leave the document empty.
    m_document.reset();
    std::shared_ptr<DOMDocument> document;
    CZuError e = CZuXParser::Parse(text, document);
    if (e.IsError())
        return e.Push(FXLOC);
    if (!document->getDocumentElement())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Not XML: no root element");
    m_document = std::move(document);
    return CZuError::Success();
}

CZuError CZuXDocument::LoadFromFile(const std::string& path)
{
    // Reset here as well, because a failed read returns before LoadFromString gets to do it.
    m_document.reset();
    std::string text;
    CZuError e = FXFile::ReadWholeFile(path, text, FXFile::eReadSmallFile);
    if (e.IsError())
    {
        // Reading failures are errno errors for the callers (Win32 13 means a malformed document).
        if (FXErrorUtil::IsWin32(e))
            return FXErrorUtil::ErrorErrNo(FXLOC, FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound) ? ENOENT : EINVAL,
                                           "Cannot read XML file [%s]: %s", path.c_str(),
                                           e.AsString(eErrorOutputText).c_str());
        return e.Push(FXLOC, "Cannot read XML file [%s]", path.c_str());
    }
    e = LoadFromString(text);
    if (e.IsError())
        return e.Push(FXLOC, "XML file [%s]", path.c_str());
    return CZuError::Success();
}

// The caller's text is replaced only at the end and stays untouched on error. An empty document
// succeeds and yields at most the declaration and newlines.
CZuError CZuXDocument::SaveAsString(std::string& text, BZuXFormat format) const
{
    Writer writer(format);
    try
    {
        if (m_document)
        {
            for (DOMNode* child = m_document->getFirstChild(); child; child = child->getNextSibling())
            {
                // Only the root and the comments beside it are written, with the pretty-printing
                // newline between them and none before the first.
                if (child->getNodeType() != DOMNode::ELEMENT_NODE && child->getNodeType() != DOMNode::COMMENT_NODE)
                    continue;
                if (!writer.out.empty() && format.Has(BZuXFormat::FORMAT_PRETTY))
                    writer.out += '\n';
                writer.Node(child, 0);
            }
        }
    }
    catch (...)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Cannot write the XML document");
    }
    // Tested before the result is put together, because the walk leaves out a refused element and
    // goes on, so the output is incomplete.
    if (writer.tooDeep)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Cannot write the XML document: elements nest deeper than %u levels",
                                       CZuXParser::kMaxElementDepth);
    std::string result;
    bool xml11 = writer.NeedsXml11();
    // XML 1.1 content forces a declaration even with FORMAT_NO_DECLARATION, because a document
    // without one is read as XML 1.0, which forbids those character references.
    if (xml11 || !format.Has(BZuXFormat::FORMAT_NO_DECLARATION))
    {
        result = xml11 ? "<?xml version=\"1.1\" encoding=\"UTF-8\"?>" : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        if (format.Has(BZuXFormat::FORMAT_PRETTY))
            result += '\n';
    }
    result += writer.out;
    if (format.Has(BZuXFormat::FORMAT_NEWLINE_AT_END))
        result += '\n';
    text.swap(result);
    return CZuError::Success();
}

CZuError CZuXDocument::SaveToFile(const std::string& path, BZuXFormat format) const
{
    // The whole text is built first, so a document that cannot be written leaves an existing file
    // alone.
    std::string text;
    CZuError e = SaveAsString(text, format);
    if (e.IsError())
        return e.Push(FXLOC);
    e = CAtomicFileWriter::WriteWholeFile(path, text, 0640);
    if (e.IsError())
        return e.Push(FXLOC, "Cannot write XML file [%s]", path.c_str());
    return CZuError::Success();
}
