/*
 * Decides what a job does about a failed file by looking up its path and error code in a list of
 * rules. The rules come from a file, from XML text or from the configuration server, and each
 * source ends in m_rules as Error_Tab objects plus the flag m_bRulesLoaded. The GetJobDecisionFor
 * overloads judge either one failure or a whole list; while no rules are loaded they answer
 * DECISION_NONE. The single-failure overload with the report flag also remembers the weightiest
 * decision under m_lock, and GetStoredJobDecision hands it out later.
 */
#include "Scan/QdErrorControl.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/CZuXParser.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXPortability.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_lock.h"
#include "Platform/Config/App_JobErrorControlManager.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Platform/Services/QDPI_Focus.h"

XERCES_CPP_NAMESPACE_USE

const char* const QdErrorControl::RulesFileName = "ErrorControlRules.xml";

namespace
{
const char* const kSettingsSection = "FileSystemAgent";
const char* const kDumpSetting = "nDumpErrorControl";
const char* const kRootElement = "App_JobErrorDecisionRuleList";
// Both parsers depend on this name: the message parser uses it as a list field, the file parser as
// an element tag.
const char* const kRuleElement = "ruleList";

// Decimal text read leniently: leading blanks and one sign, digits up to the first other
// character; no digits read as 0. Out-of-range values saturate.
int64_t LenientInt64(const std::string& text)
{
    return int64_t(std::strtoll(text.c_str(), nullptr, 10));
}

// Reads 64 bits first and clamps afterwards, so "4294967295" gives 2147483647 and not the -1 that
// plain narrowing would give.
int32_t LenientInt32(const std::string& text)
{
    const int64_t value = LenientInt64(text);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

std::string SystemErrorText(int32_t number)
{
    char buffer[256];
    buffer[0] = '\0';
    // GNU strerror_r: answers a static text or the buffer.
    const char* text = strerror_r(int(number), buffer, sizeof(buffer));
    return text ? std::string(text) : std::string();
}

// Splits "path<delimiter>code" at the last delimiter; false when the delimiter is missing.
bool SplitFailureEntry(const std::string& entry, char delimiter, std::string& path, int64_t& errorCode)
{
    // The search runs from the end because a path may contain the delimiter itself: "/data/a:b:13"
    // splits at ':' into "/data/a:b" and 13. Text without digits after the delimiter still counts
    // as an entry, with code 0.
    const size_t at = entry.rfind(delimiter);
    if (at == std::string::npos)
        return false;
    path = entry.substr(0, at);
    errorCode = LenientInt64(entry.substr(at + 1));
    return true;
}

// Xerces text to UTF-8 (empty for a null text).
std::string Utf8(const XMLCh* text)
{
    if (!text || !*text)
        return std::string();
    // The transcoder owns the converted bytes, so they are copied into the string before it goes
    // out of scope.
    TranscodeToStr utf8(text, "UTF-8");
    return std::string(reinterpret_cast<const char*>(utf8.str()), utf8.length());
}

// Holds a tag or attribute name in Xerces' own character type for the length of a call. The
// transcoded text is allocated by Xerces and must be given back through XMLString::release;
// copying is forbidden because two owners would release it twice.
class XmlName
{
public:
    explicit XmlName(const char* text) : m_text(XMLString::transcode(text)) {}
    ~XmlName() { XMLString::release(&m_text); }
    operator const XMLCh*() const { return m_text; }

private:
    XmlName(const XmlName&) = delete;
    XmlName& operator=(const XmlName&) = delete;
    XMLCh* m_text;
};

std::string Attribute(const DOMElement* element, const char* name)
{
    // Xerces answers an absent attribute with an empty text, so callers cannot tell absent from
    // empty. The temporary name lives until the whole expression is done, which covers the call.
    return Utf8(element->getAttribute(XmlName(name)));
}

// Reads an attribute that must be present; a missing or empty one is logged with the given text.
bool RequiredAttribute(const DOMElement* element, const char* name, const char* missingText, std::string& value)
{
    value = Attribute(element, name);
    if (!value.empty())
        return true;
    LOG(-1, "%s", missingText);
    return false;
}

}  // namespace

// Without a job control client, as here, QuitRequested answers false and a list check runs to its
// end. A failed load does not throw; it only shows in m_bRulesLoaded.
QdErrorControl::QdErrorControl(const std::string& rulesFile, PathType pathType)
    : m_pJobCtrlClient(nullptr), m_ePathType(pathType)
{
    m_bRulesLoaded = ParseXMLRulesFromInputFile(rulesFile);
}

// Takes the rules as ready text and, unlike the constructor that fetches them, writes no rules
// file.
QdErrorControl::QdErrorControl(const std::string& xmlText, QDJobCtrlClient* jobCtrlClient, PathType pathType)
    : m_pJobCtrlClient(jobCtrlClient), m_ePathType(pathType)
{
    m_bRulesLoaded = ParseXMLRulesFromXMLString(xmlText);
}

// Describes the client as a small entity, asks the configuration server for the rules that apply
// to it and the application type, and passes the answer to the parser that also saves it in the
// given folder.
QdErrorControl::QdErrorControl(QDJobCtrlClient* jobCtrlClient, QdEntities::EntityType entityType, uint32_t clientId,
                               uint32_t appType, const std::string& folder, PathType pathType)
    : m_pJobCtrlClient(jobCtrlClient), m_ePathType(pathType)
{
    QdEntities::GenericEntity entity;
    entity.setint64("clientId", int64_t(clientId));
    entity.setint64("entityType", int64_t(entityType));
    std::string entityText;
    entity.serialize(entityText, false);

    LOG(1, "Going to fetch rules, ClientId=%lu, AppType=%lu, EntityString=%s", (unsigned long)clientId,
        (unsigned long)appType, entityText.c_str());

    std::string rulesText;
    App_JobErrorControlManager manager;
    // A server without rules for the client answers an empty text: nothing is saved then.
    const bool bAnswered = manager.getJobErrorRules(entityText, appType, rulesText, 1) == 0;
    // Both cases return before parsing, so no rule is added and no rules file is written; they
    // differ only in the log level.
    if (!bAnswered || rulesText.empty())
    {
        // No rules is the common case; only a server that did not answer is an error.
        LOG(bAnswered ? 0 : -1, "No rules defined for client id %lu app type %lu", (unsigned long)clientId,
            (unsigned long)appType);
        return;
    }
    m_bRulesLoaded = ParseXMLRulesFromXMLString(rulesText, folder);
}

QdErrorControl::~QdErrorControl()
{
    m_rules.clear();
}

// Reads the rules through the message class. Each rule has a single error code object here, so its
// table gets exactly one range, while the file parser can collect several. The result is false
// when the text cannot be read or no rule is in the list afterwards.
bool QdErrorControl::ParseXMLRulesFromXMLString(const std::string& xmlText)
{
    CNMessageBase message(CNMessageBase::eFamilyApp, CNMessageBase::eTypeJobErrorDecisionRuleList);
    const int status = message.unserialize(xmlText);
    if (status != 0)
    {
        LOG(-1, "Failed to parse XML input string \"%s\", error=%d: %s", xmlText.c_str(), status,
            message.GetLastErrorText().c_str());
        return false;
    }

    for (const CNMessageBasePtr& rule : message.getlistobject(kRuleElement))
    {
        if (!rule)
            continue;
        int64_t enabled = 1;  // an absent enabled value means enabled
        rule->getint64("isEnabled", enabled);
        std::string pattern;
        int64_t decision = 0;
        CNMessageBasePtr errorCode = rule->getobject("errorCode");
        // A disabled rule, or one without pattern, error code or decision, is passed over without
        // a log entry; the rest of the list still counts.
        if (enabled == 0 || rule->getstring("pattern", pattern) != 0 || !errorCode ||
            rule->getint64("jobDecision", decision) != 0)
            continue;

        // The return codes of these four reads are not checked, in contrast to pattern and
        // decision above: none of these values is required for a rule to be taken.
        int64_t allErrors = 0, from = 0, to = 0, skip = 0;
        errorCode->getint64("allErrorCodes", allErrors);
        errorCode->getint64("fromValue", from);
        errorCode->getint64("toValue", to);
        errorCode->getint64("skipFromReporting", skip);

        const std::vector<Error_Range> ranges(1, Error_Range(int32_t(from), int32_t(to), allErrors != 0));
        const std::string converted = mbeToUtf(pattern);
        std::unique_ptr<Error_Tab> tab(new Error_Tab(converted, int32_t(decision), ranges, m_ePathType));
        // A table that rejects its own input is dropped here and freed by the unique pointer; only
        // the valid ones move into the list.
        if (!tab->is_valid())
        {
            LOG(-1, "Invalid rules for pattern=%s", converted.c_str());
            continue;
        }
        tab->SetSkipFromReporting(skip != 0);
        AppendRule(std::move(tab));
    }

    if (m_rules.empty())
    {
        LOG(1, "No error rules were parsed");
        return false;
    }
    LOG(1, "XML string %s parsed and error decisions populated", xmlText.c_str());
    DumpIfAsked(std::string());
    return true;
}

// Saves the text before parsing it. If the file cannot be written the rules are not used at all,
// and text that then fails to parse has still been saved.
bool QdErrorControl::ParseXMLRulesFromXMLString(const std::string& xmlText, const std::string& folder)
{
    std::string path = folder;
    FXPath::Append(path, RulesFileName, 0);

    // Written under a temporary name and renamed, so a crash never leaves a truncated rules file.
    CZuError error = CAtomicFileWriter::WriteWholeFile(path, xmlText + "\n");
    if (error.IsError())
    {
        LOG(-1, "Failed to create file %s to process XML data: %s", path.c_str(), error.AsString(eErrorOutputText).c_str());
        return false;
    }
    return ParseXMLRulesFromXMLString(xmlText);
}

// Reads the whole file, builds a DOM tree and lets ParseRulesDocument fill the list. Every failure
// becomes a log entry and false, so a constructor that calls this does not throw because of a bad
// rules file.
bool QdErrorControl::ParseXMLRulesFromInputFile(const std::string& rulesFile)
{
    std::string text;
    CZuError error = FXFile::ReadWholeFile(rulesFile, text, FXFile::eReadRules);
    // The tree owns all elements and node lists used while parsing, so this pointer has to live
    // until ParseRulesDocument is done.
    std::shared_ptr<DOMDocument> document;
    if (!error.IsError())
        error = CZuXParser::Parse(text, document);
    if (error.IsError())
    {
        LOG(-1, "Failed to parse XML file %s: %s", rulesFile.c_str(), error.AsString(eErrorOutputText).c_str());
        return false;
    }

    bool parsed = false;
    // The Xerces exception classes do not derive from std::exception and need handlers of their
    // own. Rules added before an exception stay in the list, but the false result keeps the
    // GetJobDecisionFor overloads from using them.
    try
    {
        parsed = ParseRulesDocument(rulesFile, *document);
    }
    catch (const DOMException& exception)
    {
        LOG(-1, "Failed to parse XML file %s: %s", rulesFile.c_str(), Utf8(exception.getMessage()).c_str());
        return false;
    }
    catch (const XMLException& exception)
    {
        LOG(-1, "Failed to parse XML file %s: %s", rulesFile.c_str(), Utf8(exception.getMessage()).c_str());
        return false;
    }
    catch (const OutOfMemoryException&)
    {
        LOG(-1, "Failed to parse XML file %s: %s", rulesFile.c_str(), "out of memory");
        return false;
    }
    catch (const std::exception& exception)
    {
        LOG(-1, "Failed to parse XML file %s: %s", rulesFile.c_str(), exception.what());
        return false;
    }
    catch (...)
    {
        LOG(-1, "Failed to parse XML file %s: %s", rulesFile.c_str(), "unexpected failure");
        return false;
    }
    if (!parsed)
        return false;

    // A well-formed rules document can still leave nothing usable, for instance when every rule is
    // disabled; that counts as not loaded.
    if (m_rules.empty())
    {
        LOG(1, "Nothing could be parsed into error decision tables from XML file %s", rulesFile.c_str());
        return false;
    }
    LOG(1, "XML file %s parsed and error decisions populated", rulesFile.c_str());
    DumpIfAsked(QDPI_Focus::getFocusClientName(true));
    return true;
}

// Reads the rules of the parsed file into the rule list; false on a document that is empty or
// not a rules document. DOM failures leave as exceptions.
bool QdErrorControl::ParseRulesDocument(const std::string& rulesFile, const DOMDocument& document)
{
    const DOMElement* root = document.getDocumentElement();
    if (!root)
    {
        LOG(-1, "Empty XML file %s", rulesFile.c_str());
        return false;
    }
    if (!FXString::MatchesNoCase(Utf8(root->getTagName()), kRootElement))
    {
        LOG(-1, "Invalid XML file %s: Document root \"App_JobErrorDecisionRuleList\" not found", rulesFile.c_str());
        return false;
    }

    // The search covers all levels below the root and answers in document order, so a nested rule
    // element is found too. The list belongs to the document and must not be deleted here.
    DOMNodeList* ruleNodes = root->getElementsByTagName(XmlName(kRuleElement));
    if (!ruleNodes)
    {
        LOG(-1, "Invalid XML file %s : no \"ruleList\" node found", rulesFile.c_str());
        return false;
    }

    for (XMLSize_t index = 0; index < ruleNodes->getLength(); ++index)
    {
        DOMNode* node = ruleNodes->item(index);
        DOMElement* rule = (node && node->getNodeType() == DOMNode::ELEMENT_NODE) ? static_cast<DOMElement*>(node)
                                                                                  : nullptr;
        if (!rule)
        {
            LOG(-1, "Conversion from DOMNode to DOMElement failed; Skipping this node");
            continue;
        }
        // Only the exact text "0" switches a rule off. An absent attribute reads as empty and
        // leaves the rule on, the same default as in the message parser.
        if (Attribute(rule, "isEnabled") == "0")
            continue;
        std::string pattern;
        std::string decision;
        // The checks stop at the first missing attribute, so a rule lacking both is logged once,
        // for its pattern.
        if (!RequiredAttribute(rule, "pattern", "Associated pattern not found with the ruleList; Skipping", pattern) ||
            !RequiredAttribute(rule, "jobDecision", "Associated job decision not found with the ruleList; Skipping",
                               decision))
            continue;
        DOMNodeList* children = rule->getChildNodes();
        if (!children)
        {
            LOG(-1, "Associated error codes not found with the ruleList; Skipping");
            continue;
        }

        std::vector<Error_Range> ranges;
        // Every child element is read as a set of error codes, whatever its tag. Text nodes, such
        // as the line breaks between elements, are passed over silently.
        for (XMLSize_t childIndex = 0; childIndex < children->getLength(); ++childIndex)
        {
            DOMNode* child = children->item(childIndex);
            if (!child || child->getNodeType() != DOMNode::ELEMENT_NODE)
                continue;
            const DOMElement* codes = static_cast<const DOMElement*>(child);
            std::string allErrors;
            std::string from;
            std::string to;
            if (!RequiredAttribute(codes, "allErrorCodes", "Associated allErrorCode flag not found with errors; Skipping",
                                   allErrors) ||
                !RequiredAttribute(codes, "fromValue", "Associated fromValue value not found with errors; Skipping",
                                   from) ||
                !RequiredAttribute(codes, "toValue", "Associated toValue value not found with errors; Skipping", to))
                continue;
            // Any text other than "0" in allErrorCodes sets the flag. With "0", "2" and "13" the
            // range runs from 2 to 13 and the flag is off.
            ranges.push_back(Error_Range(LenientInt64(from), LenientInt64(to), allErrors != "0"));
        }
        // An incomplete child costs only itself; the rule is dropped when not one complete range
        // is left.
        if (ranges.empty())
            continue;

        std::unique_ptr<Error_Tab> tab(new Error_Tab(mbeToUtf(pattern), LenientInt32(decision), ranges, m_ePathType));
        if (tab->is_valid())
            AppendRule(std::move(tab));
    }
    return true;
}

// Prints the tables only when the setting exists and is exactly 1. With a client name the setting
// is looked up for that client; an empty name uses the default platform info.
void QdErrorControl::DumpIfAsked(const std::string& clientName) const
{
    QDPlatformInfo platformInfo = clientName.empty() ? QDPlatformInfo() : QDPlatformInfo(clientName);
    int64_t dump = 0;
    if (platformInfo.getNumber(kSettingsSection, kDumpSetting, dump) && dump == 1)
        DumpErrorTab();
}

// Asks the tables in list order and takes the first answer other than DECISION_NONE, so an earlier
// rule beats a later one that fits better. The rule pointer is written only on a match; a caller
// that wants it has to set it to null beforehand.
int32_t QdErrorControl::FindFirstMatch(const std::string& path, int64_t errorCode, std::string& matchedPattern,
                                       const Error_Tab** rule) const
{
    for (const std::unique_ptr<Error_Tab>& tab : m_rules)
    {
        const int32_t decision = tab->match(path, errorCode, matchedPattern);
        if (decision != DECISION_NONE)
        {
            if (rule)
                *rule = tab.get();
            return decision;
        }
    }
    // A rule whose own decision is -1 never answers, so it leaves no pattern behind either.
    if (!m_rules.empty())
        matchedPattern.clear();
    // With an empty rule list the caller's pattern text is left as it was.
    return DECISION_NONE;
}

// Adds the log entry for a failure without a rule. Callers choose its level: the overload that
// stores decisions passes 2, the other callers pass 1.
int32_t QdErrorControl::DecideOne(const std::string& path, int64_t errorCode, std::string& matchedPattern,
                                  int noMatchLevel, const Error_Tab** rule) const
{
    const int32_t decision = FindFirstMatch(path, errorCode, matchedPattern, rule);
    if (decision == DECISION_NONE)
        LOG(noMatchLevel, "No associated error decision found for %s and error code %ld, default is to skip",
            path.c_str(), long(errorCode));
    return decision;
}

QdErrorControl::DecisionType QdErrorControl::GetJobDecisionFor(const std::string& path, int64_t errorCode,
                                                               std::string& matchedPattern)
{
    if (!m_bRulesLoaded)
        return DECISION_NONE;
    // This overload only answers; it leaves the stored decision alone and needs no lock.
    return DecisionType(DecideOne(path, errorCode, matchedPattern, 1, nullptr));
}

QdErrorControl::DecisionType QdErrorControl::GetJobDecisionFor(const std::string& path, int64_t errorCode,
                                                               std::string& matchedPattern, bool& report)
{
    // Set before any return, so a failure is reported when no rules are loaded or none matches.
    report = true;
    if (!m_bRulesLoaded)
        return DECISION_NONE;

    const Error_Tab* rule = nullptr;
    const int32_t decision = DecideOne(path, errorCode, matchedPattern, 2, &rule);
    if (decision == DECISION_NONE)
        return DECISION_NONE;
    if (rule && rule->IsSkipFromReporting())
        report = false;

    auto_lock lock(m_lock);
    // A stored stop or quit is final, and a stored escalate is kept only against a skip. The
    // sequence skip, escalate, skip, stop, escalate leaves skip, escalate, escalate, stop, stop in
    // the store. An equal skip or escalate replaces the older one, so the details are those of the
    // latest such failure.
    const bool keepStored =
        m_bDecisionStored && (m_nStoredDecision == DECISION_STOP || m_nStoredDecision == DECISION_QUIT ||
                              (m_nStoredDecision == DECISION_ESCALATE && decision == DECISION_SKIP));
    if (!keepStored)
    {
        m_nStoredDecision = decision;
        m_strStoredPattern = matchedPattern;
        m_llStoredErrorCode = errorCode;
        m_strStoredPath = path;
        m_bStoredReport = report;
        m_bDecisionStored = true;
    }
    // The caller gets the decision for its own failure, which may be milder than the stored one.
    return DecisionType(decision);
}

bool QdErrorControl::QuitRequested() const
{
    return m_pJobCtrlClient && m_pJobCtrlClient->checkQuitFlag() != 0;
}

// Weighs one entry of a failure list for the two list overloads. DECISION_NONE means go on with
// the next entry; any other result ends the list at once. The best decision so far travels in
// best, and the pattern and file change only together with a decision that counts.
int32_t QdErrorControl::WeighFailure(const std::string& path, int64_t errorCode, bool withErrorText, int32_t& best,
                                     std::string& matchedPattern, std::string& failedFile)
{
    LOG(2, "Going to check file %s and error code %ld", path.c_str(), long(errorCode));
    // The flag is asked for before every entry, so a long list can be left early. Pattern and file
    // then still describe an earlier entry, if there was one.
    if (QuitRequested())
    {
        LOG(2, "Quit flag set");
        return DECISION_QUIT;
    }

    std::string pattern;
    const int32_t decision = DecideOne(path, errorCode, pattern, 1, nullptr);
    LOG(2, "Got job decision %d for file %s and error code %ld", decision, path.c_str(), long(errorCode));
    // Stop and escalate always pass, a skip only while nothing has escalated. Skip for a, escalate
    // for b and skip for c therefore end as escalate with b as the failed file.
    if (decision != DECISION_STOP && decision != DECISION_ESCALATE &&
        !(decision == DECISION_SKIP && best != DECISION_ESCALATE))
        return DECISION_NONE;

    // With error text, code 2 on "/data/a" gives "/data/a:No such file or directory"; otherwise
    // the bare path is returned.
    failedFile = withErrorText ? path + ":" + SystemErrorText(int32_t(errorCode)) : path;
    matchedPattern = pattern;
    // A stop does not need to go through best, because both callers return this result
    // immediately.
    if (decision == DECISION_STOP)
        return DECISION_STOP;
    best = decision;
    return DECISION_NONE;
}

// Reads a file with one failure per line and gives the weightiest decision for all of them.
// DECISION_NONE here means no rules or no readable list. A list that was read but matched no rule,
// even an empty one, gives DECISION_SKIP.
QdErrorControl::DecisionType QdErrorControl::GetJobDecisionFor(const std::string& failureListFile,
                                                               std::string& matchedPattern, std::string& failedFile,
                                                               char delimiter)
{
    if (!m_bRulesLoaded)
        return DECISION_NONE;

    // The list is a job file: opened without following a link or waiting on a FIFO, regular
    // files only, never more than a job file's cap.
    std::string text;
    CZuError readError = FXFile::ReadWholeFile(failureListFile, text, FXFile::eReadJobFile);
    if (readError.IsError())
    {
        if (FXErrorUtil::IsWin32(readError, FXWin32::kFileNotFound))
            LOG(-1, "Input file %s not found; Error decision left to caller", failureListFile.c_str());
        else
            LOG(-1, "Input file %s not read (%s); Error decision left to caller", failureListFile.c_str(),
                readError.AsString(eErrorOutputText).c_str());
        return DECISION_NONE;
    }

    LOG(2, "Going to process error file %s; Using delim [%c]", failureListFile.c_str(), delimiter);
    int32_t best = DECISION_NONE;
    std::istringstream input(text);
    std::string line;
    while (std::getline(input, line))
    {
        // Trimming removes the carriage return of a CR LF line end, so a blank line from such a
        // file is recognised as empty and not logged as a bad entry.
        FXString::TrimRight(line, "\r\n\t");
        if (line.empty())
            continue;

        std::string path;
        int64_t errorCode = 0;
        // A callback replaces the built-in split completely, which allows another line format. An
        // entry that either of them refuses is logged and skipped, and the remaining lines are
        // still weighed.
        if (m_ptrCallback)
        {
            CZuError error = m_ptrCallback->ParseFailedFileEntry(line, delimiter, path, errorCode);
            if (error.IsError())
            {
                LOG(-1, "ParseFailedFileEntry failed for Line [%s] with error [%s], Skipping", line.c_str(),
                    error.AsString(eErrorOutputText).c_str());
                continue;
            }
        }
        else if (!SplitFailureEntry(line, delimiter, path, errorCode))
        {
            LOG(-1, "Line %s read from input file %s does not have error code; Skipping", line.c_str(),
                failureListFile.c_str());
            continue;
        }

        const int32_t end = WeighFailure(path, errorCode, false, best, matchedPattern, failedFile);
        if (end != DECISION_NONE)
            return DecisionType(end);
    }

    // Nothing was recorded in this case, so failedFile still has the caller's value and only the
    // pattern is cleared.
    if (best == DECISION_NONE)
    {
        LOG(1, "No error decision found for files present in %s; Default is to skip", failureListFile.c_str());
        matchedPattern.clear();
        return DECISION_SKIP;
    }
    return DecisionType(best);
}

// Does the same for failures held in memory, with two differences: entries are split by
// SplitFailureEntry without asking the callback, and the failed file comes back with its system
// error text attached.
QdErrorControl::DecisionType QdErrorControl::GetJobDecisionFor(const std::list<std::string>& failures,
                                                               std::string& matchedPattern, std::string& failedFile,
                                                               char delimiter)
{
    if (!m_bRulesLoaded)
        return DECISION_NONE;
    // An empty list gives DECISION_NONE and leaves the choice to the caller, whereas an empty list
    // file gives DECISION_SKIP.
    if (failures.empty())
    {
        LOG(-1, "There are no failed files; Error decision left to caller");
        return DECISION_NONE;
    }

    LOG(2, "Using delim [%c]", delimiter);
    int32_t best = DECISION_NONE;
    for (const std::string& entry : failures)
    {
        if (entry.empty())
            continue;
        std::string path;
        int64_t errorCode = 0;
        if (!SplitFailureEntry(entry, delimiter, path, errorCode))
        {
            LOG(-1, "Failed file %s does not have error code; Skipping", entry.c_str());
            continue;
        }

        const int32_t end = WeighFailure(path, errorCode, true, best, matchedPattern, failedFile);
        if (end != DECISION_NONE)
            return DecisionType(end);
    }

    // Reached with DECISION_NONE when no entry had a matching rule or none could be split; skip is
    // then the default.
    if (best == DECISION_NONE)
    {
        LOG(1, "No error decision found for failed files; Default is to skip");
        matchedPattern.clear();
        return DECISION_SKIP;
    }
    return DecisionType(best);
}

bool QdErrorControl::GetStoredJobDecision(DecisionType& decision, std::string& pattern, std::string& path,
                                          int64_t& errorCode, bool& report)
{
    // The same lock guards the writing, so the five values belong to one failure. Reading does not
    // clear them, and a second call gives the same answer unless a new decision came in between.
    auto_lock lock(m_lock);
    if (!m_bDecisionStored)
    {
        // Every output gets a defined value even when nothing is stored, with reporting left on.
        decision = DECISION_NONE;
        pattern.clear();
        path.clear();
        errorCode = 0;
        report = true;
        return false;
    }
    decision = DecisionType(m_nStoredDecision);
    pattern = m_strStoredPattern;
    path = m_strStoredPath;
    errorCode = m_llStoredErrorCode;
    report = m_bStoredReport;
    return true;
}

// Tests only the rules marked to be left out of reporting. If an unmarked rule and a later marked
// one both match, this answers true, while GetJobDecisionFor stops at the unmarked rule and keeps
// report true.
bool QdErrorControl::IsSkipFromReporting(const std::string& path, int64_t errorCode, std::string& matchedPattern)
{
    bool tested = false;
    for (const std::unique_ptr<Error_Tab>& tab : m_rules)
    {
        if (!tab->IsSkipFromReporting())
            continue;
        tested = true;
        if (tab->match(path, errorCode, matchedPattern) != DECISION_NONE)
            return true;
    }
    // The pattern is cleared only if at least one marked rule was tried; otherwise the caller's
    // text stays.
    if (tested)
        matchedPattern.clear();
    return false;
}

// Prints in list order, which is also the order in which FindFirstMatch tries the rules.
void QdErrorControl::DumpErrorTab() const
{
    for (const std::unique_ptr<Error_Tab>& tab : m_rules)
        if (tab->is_valid())
            tab->PrintErrorTab();
}
