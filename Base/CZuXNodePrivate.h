#pragma once
#include <memory>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
XERCES_CPP_NAMESPACE_END

// One element of a CZuXDocument: the element and a share of the document that owns it, so a
// node handle keeps its document alive. Not thread-safe: one document belongs to one thread at
// a time.
class CZuXNodePrivate
{
public:
    CZuXNodePrivate(std::shared_ptr<XERCES_CPP_NAMESPACE::DOMDocument> document,
                    XERCES_CPP_NAMESPACE::DOMElement* element)
        : m_document(std::move(document)), m_element(element) {}
    ~CZuXNodePrivate() {}

    XERCES_CPP_NAMESPACE::DOMElement* GetElement() const { return m_element; }
    const std::shared_ptr<XERCES_CPP_NAMESPACE::DOMDocument>& GetDocument() const { return m_document; }

private:
    std::shared_ptr<XERCES_CPP_NAMESPACE::DOMDocument> m_document;
    XERCES_CPP_NAMESPACE::DOMElement* m_element;
};
