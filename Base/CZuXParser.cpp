#include "Base/CZuXParser.h"

#include <cstring>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>

#include "Base/CLogWriter.h"
#include "Base/CZuXString.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/XercesInit.h"

using namespace XERCES_CPP_NAMESPACE;

namespace
{
bool StartsWith(const std::string& text, size_t pos, const char* prefix)
{
    return text.compare(pos, strlen(prefix), prefix) == 0;
}

// Whether the prolog of the text (UTF-8 or ASCII, as the agent's documents are) declares a
// document type: what may come before it (a byte-order mark, blanks, the XML declaration,
// processing instructions and comments) is passed over, and the answer comes at the first other
// markup. Text in other encodings is refused by the scanner itself, with a less telling message.
bool HasDoctype(const std::string& text)
{
    size_t pos = StartsWith(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
    for (;;)
    {
        pos = text.find_first_not_of(" \t\r\n", pos);
        if (pos == std::string::npos)
            return false;
        const char* close;
        if (StartsWith(text, pos, "<?"))
            close = "?>";
        else if (StartsWith(text, pos, "<!--"))
            close = "-->";
        else
            return StartsWith(text, pos, "<!DOCTYPE");
        const size_t end = text.find(close, pos + 2);
        if (end == std::string::npos)
            return false;
        pos = end + strlen(close);
    }
}

// Keeps the first error or fatal error of a parse, with its position.
class CollectingErrorHandler : public ErrorHandler
{
public:
    void warning(const SAXParseException&) override {}
    void error(const SAXParseException& e) override { Record(e); }
    void fatalError(const SAXParseException& e) override { Record(e); }
    void resetErrors() override {}

    bool failed = false;
    std::string message;

private:
    void Record(const SAXParseException& e)
    {
        if (failed)
            return;
        failed = true;
        message = FXErrorUtil::Format("line %llu, column %llu: %s", (unsigned long long)e.getLineNumber(),
                                      (unsigned long long)e.getColumnNumber(),
                                      CZuXString::ToUtf8(e.getMessage()).c_str());
    }
};

// The DOM parser with the agent's settings. It counts how deep the element it is building lies
// (the DOM parser reports the end of an empty element itself) and notes the first one below the
// limit; the caller then stops the parse.
class CLimitedDOMParser : public XercesDOMParser
{
public:
    CLimitedDOMParser(SecurityManager& security, ErrorHandler& handler)
    {
        setSecurityManager(&security);
        setErrorHandler(&handler);
        setValidationScheme(XercesDOMParser::Val_Never);
        setDoNamespaces(false);
        setDoSchema(false);
        setLoadExternalDTD(false);
        setDisableDefaultEntityResolution(true);
        setCreateEntityReferenceNodes(false);
        // A DOCTYPE is a fatal error where it starts, before its internal subset is read.
        getScanner()->setDisallowDTD(true);
    }

    void startElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const RefVectorOf<XMLAttr>& attrList, const XMLSize_t attrCount, const bool isEmpty,
                      const bool isRoot) override
    {
        if (++m_depth > CZuXParser::kMaxElementDepth && !m_tooDeep)
        {
            m_tooDeep = true;
            const Locator* locator = getScanner()->getLocator();
            if (locator)
                m_position = FXErrorUtil::Format("line %llu, column %llu: ", (unsigned long long)locator->getLineNumber(),
                                                 (unsigned long long)locator->getColumnNumber());
        }
        XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    }

    void endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override
    {
        XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
        if (m_depth > 0)
            --m_depth;
    }

    bool IsTooDeep() const { return m_tooDeep; }
    const std::string& TooDeepPosition() const { return m_position; }

private:
    unsigned m_depth = 0;
    bool m_tooDeep = false;
    std::string m_position;
};

// A parser failure that names no place in the text: its own words (which may name its functions)
// go to the log only.
CZuError ParserStopped(const std::string& parserText)
{
    LOG(1, "The XML parser stopped: %s", parserText.c_str());
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Not XML: the text could not be read as an XML document");
}

} // namespace

CZuError CZuXParser::Parse(const std::string& text, std::shared_ptr<DOMDocument>& document)
{
    document.reset();
    if (HasDoctype(text))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Refused XML: the document has a DOCTYPE declaration, which no "
                                                  "document of the agent may have");
    CZuError e = XercesInit::Ensure();
    if (e.IsError())
        return e.Push(FXLOC);
    try
    {
        SecurityManager security;
        security.setEntityExpansionLimit(1000);
        CollectingErrorHandler handler;
        CLimitedDOMParser parser(security, handler);
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "xml text", false);
        // Token by token, so that the parse ends at the first element below the depth limit.
        XMLPScanToken token;
        bool more = parser.parseFirst(source, token);
        while (more && !handler.failed && !parser.IsTooDeep())
            more = parser.parseNext(token);
        // A parse that stopped at its own error is over: only one still under way is reset.
        if (more)
            parser.parseReset(token);
        if (parser.IsTooDeep())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Refused XML: %selements nest deeper than %u levels",
                                           parser.TooDeepPosition().c_str(), kMaxElementDepth);
        if (handler.failed)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Not XML: %s", handler.message.c_str());
        DOMDocument* parsed = parser.adoptDocument();
        if (!parsed)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Not XML: no document");
        document = Own(parsed);
        return CZuError::Success();
    }
    catch (const SAXParseException& ex)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Not XML: line %llu, column %llu: %s",
                                       (unsigned long long)ex.getLineNumber(), (unsigned long long)ex.getColumnNumber(),
                                       CZuXString::ToUtf8(ex.getMessage()).c_str());
    }
    catch (const SAXException& ex)
    {
        return ParserStopped(CZuXString::ToUtf8(ex.getMessage()));
    }
    catch (const OutOfMemoryException&)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Out of memory parsing XML");
    }
    catch (const XMLException& ex)
    {
        return ParserStopped(CZuXString::ToUtf8(ex.getMessage()));
    }
    catch (const DOMException& ex)
    {
        return ParserStopped(CZuXString::ToUtf8(ex.getMessage()));
    }
    catch (const std::bad_alloc&)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Out of memory parsing XML");
    }
    catch (...)
    {
        return ParserStopped("an unknown exception");
    }
}

std::shared_ptr<DOMDocument> CZuXParser::Own(DOMDocument* document)
{
    return std::shared_ptr<DOMDocument>(document, [](DOMDocument* d) {
        try
        {
            d->release();
        }
        catch (...)
        {
        }
    });
}
