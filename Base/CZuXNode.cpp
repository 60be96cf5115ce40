/*
 * Reads and edits one element of a Xerces DOM tree through a handle that may have no element
 * behind it. Operations check Exists before touching the DOM and answer a missing element with an
 * error value or an empty result. Names and values pass through ToXml to become UTF-16 for the
 * DOM, and results come back through ToUtf8. Wrap ties an element that was found or created to the
 * same document as this handle. Exceptions thrown while the tree is changed are caught and become
 * error values or empty pointers.
 */
#include "Base/CZuXNode.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include <type_traits>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "Base/CZuXString.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

using namespace XERCES_CPP_NAMESPACE;

namespace
{
// UTF-16 form of a name or value that the DOM can hold (valid UTF-8, no NUL).
bool ToXml(const std::string& text, std::u16string& out)
{
    // The DOM takes zero-terminated strings, so a name with a NUL after "ab" would silently be cut
    // to "ab".
    if (CZuXString::HasNul(text))
        return false;
    return CZuXString::Utf8ToUtf16(text, out);
}

// The result points into text and is valid only while that string lives unchanged, so callers keep
// the UTF-16 string in a local variable.
const XMLCh* X(const std::u16string& text) { return reinterpret_cast<const XMLCh*>(text.c_str()); }

// Numbers in attributes are decimal, or hexadecimal with "0x" (a leading 0 is not octal).
int NumberBase(const std::string& text)
{
    // The sign is skipped, so "-0x1F" gives 16, while "010" gives 10. A bare "0x" also gives 16,
    // but number parsing then stops at the x and the text is rejected.
    size_t pos = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    return (text.size() > pos + 1 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) ? 16 : 10;
}

// The whole text as a number of the reader's kind (no blanks; no minus sign for unsigned kinds).
template <typename T>
bool ParseAttributeNumber(const std::string& text, T& value)
{
    // strtoll and strtoull skip leading blanks, and strtoull turns "-1" into the largest value
    // instead of failing, so both cases are refused up front.
    if (text.empty() || isspace((unsigned char)text[0]) || (std::is_unsigned<T>::value && text[0] == '-'))
        return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    // Cleared first because a successful conversion does not reset errno; afterwards it reveals
    // overflow, such as 9223372036854775808 read as int64_t.
    errno = 0;
    T parsed;
    if (std::is_signed<T>::value)
        parsed = T(strtoll(begin, &end, NumberBase(text)));
    else
        parsed = T(strtoull(begin, &end, NumberBase(text)));
    // Parsing must reach the terminator, so "12ab" fails. The output is assigned only after these
    // checks and keeps its old value otherwise.
    if (errno != 0 || *end != '\0' || end == begin)
        return false;
    value = parsed;
    return true;
}

CZuError NoElement(const FXCodeLocation& location)
{
    return FXErrorUtil::ErrorWin32(location, FXWin32::kObjectNotFound, "The XML element does not exist");
}

CZuError BadText(const FXCodeLocation& location, const char* what, const std::string& name)
{
    return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidParameter, "The %s of [%s] is not valid UTF-8 text without NUL", what,
                                   name.c_str());
}

// Called in a handler: the text of the exception being handled goes with the error.
CZuError DomFailure(const FXCodeLocation& location, const char* operation, const std::string& name)
{
    std::string why;
    try
    {
        // Rethrows the exception being handled so that its type is sorted out in one place for the
        // callers. Outside a handler this would end the program through std::terminate.
        throw;
    }
    catch (const DOMException& exception)
    {
        why = CZuXString::ToUtf8(exception.getMessage());
    }
    catch (const XMLException& exception)
    {
        why = CZuXString::ToUtf8(exception.getMessage());
    }
    catch (const std::exception& exception)
    {
        why = exception.what();
    }
    catch (...)
    {
    }
    if (why.empty())
        return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidParameter, "XML %s failed for [%s]", operation, name.c_str());
    return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidParameter, "XML %s failed for [%s]: %s", operation, name.c_str(),
                                   why.c_str());
}
} // namespace

// Callers check Exists first, since m_private is dereferenced here without a test.
std::shared_ptr<CZuXNodePrivate> CZuXNode::Wrap(DOMElement* element) const
{
    if (!element)
        return std::shared_ptr<CZuXNodePrivate>();
    return std::make_shared<CZuXNodePrivate>(m_private->GetDocument(), element);
}

std::string CZuXNode::GetName() const
{
    if (!Exists())
        return std::string();
    return CZuXString::ToUtf8(m_private->GetElement()->getTagName());
}

std::shared_ptr<CZuXNodePrivate> CZuXNode::AppendNode(const char* name)
{
    std::u16string xname;
    if (!Exists() || !name || !ToXml(name, xname))
        return std::shared_ptr<CZuXNodePrivate>();
    try
    {
        DOMElement* element = m_private->GetDocument()->createElement(X(xname));
        m_private->GetElement()->appendChild(element);
        return Wrap(element);
    }
    catch (...)
    {
        // DOMException (invalid name), OutOfMemoryException and the rest: no element.
        return std::shared_ptr<CZuXNodePrivate>();
    }
}

std::shared_ptr<CZuXNodePrivate> CZuXNode::GetNode(const char* name) const
{
    if (!Exists() || !name)
        return std::shared_ptr<CZuXNodePrivate>();
    // Walks direct child elements only, so a matching grandchild is not found; the first match in
    // document order wins.
    for (DOMElement* child = m_private->GetElement()->getFirstElementChild(); child;
         child = child->getNextElementSibling())
    {
        if (CZuXString::ToUtf8(child->getTagName()) == name)
            return Wrap(child);
    }
    return std::shared_ptr<CZuXNodePrivate>();
}

std::vector<CZuXNode> CZuXNode::GetChildNodes() const
{
    std::vector<CZuXNode> nodes;
    if (!Exists())
        return nodes;
    for (DOMElement* child = m_private->GetElement()->getFirstElementChild(); child;
         child = child->getNextElementSibling())
        nodes.push_back(CZuXNode(Wrap(child)));
    return nodes;
}

std::vector<CZuXNode> CZuXNode::GetChildNodes(const std::string& name) const
{
    std::vector<CZuXNode> nodes;
    if (!Exists())
        return nodes;
    for (DOMElement* child = m_private->GetElement()->getFirstElementChild(); child;
         child = child->getNextElementSibling())
    {
        if (CZuXString::ToUtf8(child->getTagName()) == name)
            nodes.push_back(CZuXNode(Wrap(child)));
    }
    return nodes;
}

CZuXNode CZuXNode::GetParent() const
{
    if (!Exists())
        return CZuXNode();
    DOMNode* parent = m_private->GetElement()->getParentNode();
    // The root's parent is the document node, not an element, so the root yields a handle that
    // does not exist.
    if (!parent || parent->getNodeType() != DOMNode::ELEMENT_NODE)
        return CZuXNode();
    return CZuXNode(Wrap(static_cast<DOMElement*>(parent)));
}

CZuError CZuXNode::SetAttribute(const std::string& name, const std::string& value)
{
    if (!Exists())
        return NoElement(FXLOC);
    // Both strings are converted before the DOM is touched, so invalid input leaves the attribute
    // as it was. A bad value is reported under the attribute's name.
    std::u16string xname, xvalue;
    if (!ToXml(name, xname))
        return BadText(FXLOC, "name", name);
    if (!ToXml(value, xvalue))
        return BadText(FXLOC, "value", name);
    try
    {
        m_private->GetElement()->setAttribute(X(xname), X(xvalue));
    }
    catch (const OutOfMemoryException&)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Out of memory setting attribute [%s]", name.c_str());
    }
    catch (...)
    {
        return DomFailure(FXLOC, "attribute", name);
    }
    return CZuError::Success();
}

// Stored as decimal text: -42 is written as "-42", which the int64_t getter reads back unchanged.
CZuError CZuXNode::SetAttribute(const std::string& name, long long value)
{
    return SetAttribute(name, std::to_string(value));
}

CZuError CZuXNode::SetAttribute(const std::string& name, unsigned long long value)
{
    return SetAttribute(name, std::to_string(value));
}

bool CZuXNode::HasAttribute(const std::string& name) const
{
    std::u16string xname;
    if (!Exists() || !ToXml(name, xname))
        return false;
    // Tests for the attribute node itself, so an attribute with an empty value counts as present.
    return m_private->GetElement()->getAttributeNode(X(xname)) != nullptr;
}

CZuError CZuXNode::GetAttribute(const std::string& name, std::string& value) const
{
    if (!Exists())
        return NoElement(FXLOC);
    std::u16string xname;
    if (!ToXml(name, xname))
        return BadText(FXLOC, "name", name);
    // getAttributeNode tells a missing attribute from an empty one; getAttribute would return an
    // empty string for both.
    DOMAttr* attribute = m_private->GetElement()->getAttributeNode(X(xname));
    if (!attribute)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Attribute [%s] not found", name.c_str());
    value = CZuXString::ToUtf8(attribute->getValue());
    return CZuError::Success();
}

CZuError CZuXNode::GetAttribute(const std::string& name, int64_t& value) const
{
    std::string text;
    CZuError e = GetAttribute(name, text);
    if (e.IsError())
        return e.Push(FXLOC);
    // An attribute that is present but empty is an error here, not zero, while "0x10" yields 16.
    if (!ParseAttributeNumber(text, value))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Attribute [%s]=[%s] is not a number", name.c_str(), text.c_str());
    return CZuError::Success();
}

CZuError CZuXNode::GetAttribute(const std::string& name, uint64_t& value) const
{
    std::string text;
    CZuError e = GetAttribute(name, text);
    if (e.IsError())
        return e.Push(FXLOC);
    if (!ParseAttributeNumber(text, value))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Attribute [%s]=[%s] is not an unsigned number", name.c_str(),
                                       text.c_str());
    return CZuError::Success();
}

CZuError CZuXNode::GetAttribute(const std::string& name, bool& value) const
{
    std::string text;
    CZuError e = GetAttribute(name, text);
    if (e.IsError())
        return e.Push(FXLOC);
    // Words match in any case but only in full: "YES" is true, while "2", an empty value or "true"
    // with a blank beside it is an error and leaves the output untouched.
    if (strcasecmp(text.c_str(), "true") == 0 || text == "1" || strcasecmp(text.c_str(), "yes") == 0)
        value = true;
    else if (strcasecmp(text.c_str(), "false") == 0 || text == "0" || strcasecmp(text.c_str(), "no") == 0)
        value = false;
    else
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Attribute [%s]=[%s] is not a boolean", name.c_str(), text.c_str());
    return CZuError::Success();
}

CZuError CZuXNode::RemoveAttribute(const std::string& name)
{
    if (!Exists())
        return NoElement(FXLOC);
    std::u16string xname;
    if (!ToXml(name, xname))
        return BadText(FXLOC, "name", name);
    try
    {
        // In the DOM, removing an attribute that is not there has no effect, so this counts as
        // success.
        m_private->GetElement()->removeAttribute(X(xname));
    }
    catch (...)
    {
        return DomFailure(FXLOC, "attribute removal", name);
    }
    return CZuError::Success();
}

std::vector<std::pair<std::string, std::string>> CZuXNode::GetAttributes() const
{
    std::vector<std::pair<std::string, std::string>> attributes;
    if (!Exists())
        return attributes;
    DOMNamedNodeMap* map = m_private->GetElement()->getAttributes();
    for (XMLSize_t i = 0; map && i < map->getLength(); ++i)
    {
        DOMNode* attribute = map->item(i);
        attributes.emplace_back(CZuXString::ToUtf8(attribute->getNodeName()),
                                CZuXString::ToUtf8(attribute->getNodeValue()));
    }
    return attributes;
}

std::string CZuXNode::GetText() const
{
    std::string text;
    if (!Exists())
        return text;
    for (DOMNode* child = m_private->GetElement()->getFirstChild(); child; child = child->getNextSibling())
    {
        DOMNode::NodeType type = child->getNodeType();
        // With the children "a", an element and "c", the result is "ac", and nothing marks where
        // the element stood.
        if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE)
            text += CZuXString::ToUtf8(child->getNodeValue());
    }
    return text;
}

CZuError CZuXNode::SetText(const std::string& text)
{
    if (!Exists())
        return NoElement(FXLOC);
    // Converted before any removal, so invalid text leaves the old text in place.
    std::u16string xtext;
    if (!ToXml(text, xtext))
        return BadText(FXLOC, "text", GetName());
    try
    {
        DOMElement* element = m_private->GetElement();
        DOMNode* child = element->getFirstChild();
        while (child)
        {
            // Fetched before the removal, because a detached node no longer leads to its siblings.
            DOMNode* next = child->getNextSibling();
            DOMNode::NodeType type = child->getNodeType();
            // removeChild only detaches the node; release then gives it up, and it must not be
            // used afterwards.
            if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE)
                element->removeChild(child)->release();
            child = next;
        }
        // The new node goes behind the child elements that stay, so "a", an element and "c" set to
        // "z" become the element and then "z". Empty text adds no node.
        if (!text.empty())
            element->appendChild(m_private->GetDocument()->createTextNode(X(xtext)));
    }
    catch (const OutOfMemoryException&)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Out of memory setting text");
    }
    catch (...)
    {
        return DomFailure(FXLOC, "text", GetName());
    }
    return CZuError::Success();
}

CZuError CZuXNode::Remove()
{
    if (!Exists())
        return NoElement(FXLOC);
    try
    {
        DOMElement* element = m_private->GetElement();
        DOMNode* parent = element->getParentNode();
        // An element that is already detached has no parent, and only the handle is dropped. For
        // the root the parent is the document, which then counts as empty.
        if (parent)
            parent->removeChild(element);
        // The element stays owned by its document (other handles may still point at it).
    }
    catch (...)
    {
        return DomFailure(FXLOC, "removal", GetName());
    }
    // Reset only after success, since the handler above still needs the element for GetName. Other
    // handles of the same element are not reset and still report that it exists.
    m_private.reset();
    return CZuError::Success();
}
