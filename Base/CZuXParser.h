#pragma once
#include <memory>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "Base/CZuError.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
XERCES_CPP_NAMESPACE_END

// The one way the agent turns XML text into a DOM document. Every document the agent reads
// (its own work files, rule documents, messages of the management server) may have been
// written by someone else, so the parse costs no more than a small multiple of the text:
// - a DOCTYPE is refused before any of it is read: no document of the agent has one, so no
//   entity is ever declared (only the five predefined ones and character references exist)
//   and nothing outside the text is ever fetched;
// - elements nest at most kMaxElementDepth levels (the root is level 1); the parse stops at the
//   first element below that, so no walk over a document recurses without bound.
// Validation, namespaces and schemas are off. Not thread-safe per call; calls on different
// threads are independent.
class CZuXParser
{
public:
    static constexpr unsigned kMaxElementDepth = 256;

    // Parses a whole document held in memory. On success `document` holds it (released when
    // the last share goes). Errors, with the parser's line and column where it has them: Win32
    // 13 for malformed text, a DOCTYPE or nesting too deep; Win32 14 when memory runs out.
    static CZuError Parse(const std::string& text, std::shared_ptr<XERCES_CPP_NAMESPACE::DOMDocument>& document);

    // A share of a DOM document that releases it when the last share goes.
    static std::shared_ptr<XERCES_CPP_NAMESPACE::DOMDocument> Own(XERCES_CPP_NAMESPACE::DOMDocument* document);
};
