#pragma once
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Base/CZuXNodePrivate.h"

class CZuXNode;
typedef std::shared_ptr<CZuXNode> CZuXNodePtr;

// Handle of one XML element. The handle exists even when the element does not (a failed
// GetNode); Exists tells the two apart. Operations on a handle without element do nothing:
// setters and getters answer Win32 error 4312, AppendNode and GetNode give an empty pointer.
class CZuXNode
{
public:
    CZuXNode() {}
    explicit CZuXNode(std::shared_ptr<CZuXNodePrivate> node) : m_private(std::move(node)) {}
    virtual ~CZuXNode() {}

    bool Exists() const { return m_private && m_private->GetElement(); }
    std::string GetName() const;
    const std::shared_ptr<CZuXNodePrivate>& GetPrivate() const { return m_private; }

    // Untyped: a new last child element of that name / the first child element of that name.
    // An invalid element name, or a missing element, gives an empty pointer.
    std::shared_ptr<CZuXNodePrivate> AppendNode(const char* name);
    std::shared_ptr<CZuXNodePrivate> GetNode(const char* name) const;

    // Typed: the handle of the appended or found element (possibly not existing); always success.
    template <class T>
    CZuError AppendNode(std::shared_ptr<T>& node, const std::string& name)
    {
        node = std::shared_ptr<T>(new T(AppendNode(name.c_str())));
        return CZuError::Success();
    }
    template <class T>
    CZuError GetNode(std::shared_ptr<T>& node, const std::string& name) const
    {
        node = std::shared_ptr<T>(new T(GetNode(name.c_str())));
        return CZuError::Success();
    }

    // Child elements in document order (all, or those of one name), and the parent element.
    std::vector<CZuXNode> GetChildNodes() const;
    std::vector<CZuXNode> GetChildNodes(const std::string& name) const;
    CZuXNode GetParent() const;

    // Attributes. A missing attribute is Win32 error 1168, a value that is not of the asked
    // kind Win32 error 87; the output is untouched on error. Booleans are written "true" and
    // "false" and read from "true"/"false", "1"/"0", "yes"/"no" (any case).
    CZuError SetAttribute(const std::string& name, const std::string& value);
    CZuError SetAttribute(const std::string& name, const char* value) { return SetAttribute(name, std::string(value ? value : "")); }
    CZuError SetAttribute(const std::string& name, bool value) { return SetAttribute(name, std::string(value ? "true" : "false")); }
    CZuError SetAttribute(const std::string& name, int value) { return SetAttribute(name, (long long)value); }
    CZuError SetAttribute(const std::string& name, unsigned value) { return SetAttribute(name, (unsigned long long)value); }
    CZuError SetAttribute(const std::string& name, long value) { return SetAttribute(name, (long long)value); }
    CZuError SetAttribute(const std::string& name, unsigned long value) { return SetAttribute(name, (unsigned long long)value); }
    CZuError SetAttribute(const std::string& name, long long value);
    CZuError SetAttribute(const std::string& name, unsigned long long value);

    bool HasAttribute(const std::string& name) const;
    CZuError GetAttribute(const std::string& name, std::string& value) const;
    CZuError GetAttribute(const std::string& name, int64_t& value) const;
    CZuError GetAttribute(const std::string& name, uint64_t& value) const;
    CZuError GetAttribute(const std::string& name, bool& value) const;
    CZuError RemoveAttribute(const std::string& name);
    // Names and values in document order.
    std::vector<std::pair<std::string, std::string>> GetAttributes() const;

    // The element's own text (its text and CDATA children, not those of child elements).
    std::string GetText() const;
    // Replaces the element's own text; child elements stay.
    CZuError SetText(const std::string& text);

    // Takes the element out of its parent; the handle no longer exists afterwards.
    CZuError Remove();

private:
    std::shared_ptr<CZuXNodePrivate> Wrap(XERCES_CPP_NAMESPACE::DOMElement* element) const;

    std::shared_ptr<CZuXNodePrivate> m_private;
};
