#pragma once
#include <cstddef>
#include <ctime>
#include <string>

#include "Platform/Config/CServerFixtures.h"

class ApplicationId;
class FSCallback;

// Loader of a file-system subclient's configuration: its content ("dirnames") and its content
// exceptions ("nodirs": the subclient's own "contentExceptions" followed by the content of the
// other subclients of the same client, instance and backup set, so that overlapping content is
// scanned by one subclient only).
class FSSubclientConf
{
public:
    FSSubclientConf();
    ~FSSubclientConf();

    void setAllowOverlapSCContent(bool allow) { m_allowOverlap = allow; }
    void SetPatternOptimization(bool optimize) { m_patternOptimization = optimize; }
    void setSCName(const std::string& name) { m_name = name; }
    void setSkerroMode(bool mode) { m_skerroMode = mode; }

    // Loads the subclient of the application id: 0 on success, negative on failure with the
    // reason in getErrCode (3 = the subclient is not configured; scripted failure "load" with the
    // error code in "options.loadErrCode"). asOf not 0: the subclient as it was configured at that
    // Unix time (CServerFixtures::FindSubclientAsOf); not configured then is error code 3.
    int load(ApplicationId* appId, time_t asOf = 0);
    int getErrCode() const { return m_errCode; }

    // Each content entry through putLine; 0 on success (scripted failure "dirnames").
    int dirnames(FSCallback* callback, const char* subclientName);
    // Each content exception through putLine; 0 on success (scripted failure "nodirs"). The
    // subclient's own exceptions come first; pOwnCount, when given, receives how many they are (0
    // when the list of another subclient, "default", was asked for). The lines after them are
    // the other subclients' content.
    int nodirs(FSCallback* callback, const char* subclientName, size_t* pOwnCount = nullptr);

private:
    bool m_allowOverlap;
    bool m_patternOptimization;
    bool m_skerroMode;
    std::string m_name;
    int m_errCode;
    CServerFixtures::RecordPtr m_record;
};
