#pragma once
#include <cstdint>
#include <list>
#include <string>

// The interface of the object-server query library ("libObjSrvWEX.so"), loaded at run time. After
// SkerroPluginInit, its entry "CreateInstanceOfObjSrvQueries" makes a query object that the caller
// owns and deletes through the virtual destructor.

// One document of the content repository.
struct ObjSrvDocument_t
{
    std::string versionGUID;
    std::string logicalPath;
    std::string physicalPath;
    int32_t flags = 0;
    int32_t bucketNumber = 0;
};

class ObjSrvQueriesInterface
{
public:
    virtual ~ObjSrvQueriesInterface() {}
    // The page of documents changed after llLastArchiveTime (Unix seconds) that starts at
    // nStartIndex (1 for the first document) and holds at most nCount documents, in hand-over
    // order. nRc: 0 success (an empty page: no more documents), 1 the last page, anything else a
    // failure. The return value is not used by the callers.
    virtual int getListOfDocsToBackup(int nStartIndex, int nCount, int64_t llLastArchiveTime,
                                      std::list<ObjSrvDocument_t>& listDocs, int& nRc, const std::string& strText) = 0;
};

// The entry's form: application id, job id (low 32 bits), deployment id, deployment GUID and
// registry prefix; a new object or null.
typedef ObjSrvQueriesInterface* (*PFN_CreateInstanceOfObjSrvQueries)(int nAppId, int nJobId, int nRealmsetId,
                                                                    const char* pszRealmsetGUID,
                                                                    const char* pszRegistryPrefix);
