#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

#include "Base/FXCriticalSection.h"
#include "Platform/Config/QdEntities.h"
#include "Scan/Error_Tab.h"
#include "Scan/QdErrorControlCallback.h"

class QDJobCtrlClient;
XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
XERCES_CPP_NAMESPACE_END

// The job error-control rules: for a failed item (path and error code) they tell which decision
// applies, which rule pattern matched and whether the failure stays out of the failure report.
// The rules are loaded once, at construction, from the management server (and then saved as
// "ErrorControlRules.xml" in a folder the caller names), from an XML text or from that file.
// Loading never throws; an object without rules answers -1 (no decision) to every decision query.
class QdErrorControl
{
public:
    enum DecisionType : int32_t
    {
        DECISION_NONE = -1,
        DECISION_SKIP = 0,
        DECISION_ESCALATE = 1,
        DECISION_STOP = 2,
        DECISION_QUIT = 10
    };

    enum PathType : int32_t
    {
        PATH_NATIVE = 1,
        PATH_WINDOWS = 2,
        PATH_UNIX = 3
    };

    static const char* const RulesFileName;  // "ErrorControlRules.xml"

    QdErrorControl(const std::string& rulesFile, PathType pathType);
    QdErrorControl(const std::string& xmlText, QDJobCtrlClient* jobCtrlClient, PathType pathType);
    QdErrorControl(QDJobCtrlClient* jobCtrlClient, QdEntities::EntityType entityType, uint32_t clientId,
                   uint32_t appType, const std::string& folder, PathType pathType);
    virtual ~QdErrorControl();

    QdErrorControl(const QdErrorControl&) = delete;
    QdErrorControl& operator=(const QdErrorControl&) = delete;

    // Rule loading; each appends to the rules and answers true when rules are held afterwards.
    bool ParseXMLRulesFromXMLString(const std::string& xmlText);
    bool ParseXMLRulesFromXMLString(const std::string& xmlText, const std::string& folder);
    bool ParseXMLRulesFromInputFile(const std::string& rulesFile);

    // Decision of the first matching rule, or -1.
    DecisionType GetJobDecisionFor(const std::string& path, int64_t errorCode, std::string& matchedPattern);
    // The same; also tells whether the failure is reported and updates the stored decision.
    DecisionType GetJobDecisionFor(const std::string& path, int64_t errorCode, std::string& matchedPattern,
                                   bool& report);
    // One decision over every line ("path<delimiter>error code") of a failure-list file.
    DecisionType GetJobDecisionFor(const std::string& failureListFile, std::string& matchedPattern,
                                   std::string& failedFile, char delimiter);
    // One decision over a list of failure entries ("path<delimiter>error code").
    DecisionType GetJobDecisionFor(const std::list<std::string>& failures, std::string& matchedPattern,
                                   std::string& failedFile, char delimiter);

    // The decision kept by the reporting query; false (decision -1, report true) when none.
    bool GetStoredJobDecision(DecisionType& decision, std::string& pattern, std::string& path, int64_t& errorCode,
                              bool& report);

    // True when a rule flagged to stay out of the report matches the failure.
    bool IsSkipFromReporting(const std::string& path, int64_t errorCode, std::string& matchedPattern);

    void DumpErrorTab() const;

    bool AreRulesLoaded() const { return m_bRulesLoaded; }
    size_t GetRuleCount() const { return m_rules.size(); }
    void SetCallback(const QdErrorControlCallbackPtr& callback) { m_ptrCallback = callback; }

private:
    // First rule answering other than -1; its decision, or -1.
    int32_t FindFirstMatch(const std::string& path, int64_t errorCode, std::string& matchedPattern,
                           const Error_Tab** rule) const;
    // First-match decision with the no-match line at the given level.
    int32_t DecideOne(const std::string& path, int64_t errorCode, std::string& matchedPattern, int noMatchLevel,
                      const Error_Tab** rule) const;
    bool QuitRequested() const;
    // Weighs one failed item of a list: a stop or an escalation (or a skip while nothing stronger
    // was seen) becomes the list's decision so far, recorded with its pattern and the item (with
    // its error text when asked). Answers DECISION_QUIT or DECISION_STOP when the list ends
    // there, DECISION_NONE to go on.
    int32_t WeighFailure(const std::string& path, int64_t errorCode, bool withErrorText, int32_t& best,
                         std::string& matchedPattern, std::string& failedFile);
    void AppendRule(std::unique_ptr<Error_Tab> rule) { m_rules.push_back(std::move(rule)); }
    bool ParseRulesDocument(const std::string& rulesFile, const XERCES_CPP_NAMESPACE::DOMDocument& document);
    void DumpIfAsked(const std::string& clientName) const;

    std::vector<std::unique_ptr<Error_Tab>> m_rules;
    bool m_bRulesLoaded = false;
    QDJobCtrlClient* m_pJobCtrlClient;
    FXCriticalSection m_lock;
    bool m_bDecisionStored = false;
    int32_t m_nStoredDecision = DECISION_NONE;
    std::string m_strStoredPattern;
    bool m_bStoredReport = true;
    int64_t m_llStoredErrorCode = 0;
    std::string m_strStoredPath;
    PathType m_ePathType;
    QdErrorControlCallbackPtr m_ptrCallback;
};
