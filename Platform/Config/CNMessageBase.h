#pragma once
#include <sys/types.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/CZuError.h"

class CNMessageBase;
typedef std::shared_ptr<CNMessageBase> CNMessageBasePtr;

// A typed management-server message and its XML form.
//
// A message is one XML element: its name (the message's root name, or the member name of an
// embedded object), its attributes, its own text and its child elements, all kept in document
// order. Members are addressed by name:
//   - scalar members (integers, strings) are attributes of the element;
//   - an object member is a child element of that name;
//   - a list member is a sequence of child elements of that name, one per entry (strings and
//     integers as the entries' text); a list is present ("isSet") when it has an entry, so an
//     empty list and a missing list read alike.
// Everything read is kept, members that the code does not know included, so a message read,
// changed and written again loses nothing.
//
// Known messages (family/type -> root element; the members each one uses are listed with the
// member-name constants below):
//   30/561   App_DataAccessNodes            list "nodes" of client entities ("clientId", "clientName")
//   30/1639  App_BackupConfigurationNodes   list "nodes" of generic entities ("clientId",
//                                           "entityType"), integer "dataAccessFigure"
//   30/1640  App_JobErrorDecisionRuleList   list "ruleList" of rules: "isEnabled", "pattern",
//                                           "jobDecision", one child "errorCode" with
//                                           "allErrorCodes", "fromValue", "toValue",
//                                           "skipFromReporting" (the "ErrorControlRules.xml" form)
//   18/46    QdEntities_GenericEntity       "clientId", "entityType"
//   18/47    QdEntities_ClientEntity        "clientId", "clientName"
//   30/601   App_GpfsFileSetConfig          "junctionPath", "name" (one GPFS fileset)
//   30/602   App_GpfsFileSetConfigList      list "fileSet" of App_GpfsFileSetConfig records
//   30/1958  App_GetHonorArchiverRetentionDaysReq   object "subclient" with integer "subclientId"
//   30/1959  App_GetHonorArchiverRetentionDaysResp  integer "retentionDays" (-1: infinite)
// Any other family/type is written under the root "CNMessage_<family>_<type>" unless a root
// name is given.
//
// Status results: 0 success; non-zero failure (never an exception). Not thread-safe.
class CNMessageBase
{
public:
    enum
    {
        eFamilyQdEntities = 18,
        eFamilyApp = 30,
        eTypeGenericEntity = 46,
        eTypeClientEntity = 47,
        eTypeDataAccessNodes = 561,
        eTypeGpfsFileSetConfig = 601,
        eTypeGpfsFileSetConfigList = 602,
        eTypeBackupConfigurationNodes = 1639,
        eTypeJobErrorDecisionRuleList = 1640,
        eTypeGetHonorArchiverRetentionDaysReq = 1958,
        eTypeGetHonorArchiverRetentionDaysResp = 1959,
        // Messages whose members are also addressed by number (CNMessageMembers).
        eFamilyVirtualServer = 26,
        eFamilyWex = 22,
        eTypeVMCatalogOptions = 127,
        eTypeVMRecord = 37,
        eTypeVMLiveBrowseSymbolicLink = 9001,  // this system's own number
        eTypeConfigurationPolicy = 310,
        eTypeConfigurationPolicyDetail = 309,
        eTypeContentIndexingSettings = 578,
        eTypeContentIndexingFilterSet = 579,
        eTypeContentIndexFileFilters = 580,
        eTypeConfigurationPolicyEntity = 122,
        // The index browse messages (family 100; named in databrowse.h, members in
        // CNMessageMembersBrowse.cpp). The response, its errors and its items have this system's
        // own numbers.
        eFamilyBrowse = 100,
        eTypeBrowsePath = 3,
        eTypeBrowseOptions = 4,
        eTypeBrowseMode = 5,
        eTypeBrowseQueryRange = 6,
        eTypeBrowseAdvancedConfigBrowseByJob = 11,
        eTypeBrowseAdvConfigGenerateIdxLogs = 29,
        eTypeBrowseAdvancedConfigExtendedConfig = 38,
        eTypeBrowseAdvancedConfig = 61,
        eTypeBrowseAdvancedOptions = 63,
        eTypeBrowseTimeRange = 64,
        eTypeCriteria = 67,
        eTypeBrowseQueryParams = 71,
        eTypeQuery = 80,
        eTypeBrowseRequest = 92,
        eTypeBrowseAdvancedData = 93,
        eTypeBrowseResult = 98,
        eTypeBrowseResponseList = 102,
        eTypeBrowseCriteriaField = 113,
        eTypeBrowseResponse = 9101,  // this system's own number
        eTypeBrowseError = 9102,     // this system's own number
        eTypeBrowseData = 9103,      // this system's own number
        // Block-level snapshot catalogs: the index configuration and the job details.
        eFamilyJobManager = 21,
        eTypeFsBlockBackupConfig = 227,      // family Wex
        eTypeBkpJobDetailsXml = 117,
        eTypeBlockLvlBkpJob = 142,
        eTypeBlockLvlVolumeInfo = 302
    };
    // Status values.
    enum
    {
        eOk = 0,
        eMalformed = 1,    // not well-formed XML, or text that XML cannot carry
        eWrongRoot = 2,    // well-formed, but another message's root element
        eNotFound = 3,     // member absent
        eBadValue = 4,     // member present but not of the asked kind
        eIoError = 5       // file could not be read or written
    };

    CNMessageBase(int family, int type);
    CNMessageBase(int family, int type, const std::string& elementName);
    CNMessageBase(const CNMessageBase& other); // deep copy
    CNMessageBase& operator=(const CNMessageBase& other);
    virtual ~CNMessageBase();

    int GetFamily() const { return m_family; }
    int GetType() const { return m_type; }
    const std::string& GetElementName() const { return m_name; }
    static std::string RootNameFor(int family, int type);

    // Clears every member (Initialize is the same and answers 0).
    int Initialize();
    void reset();

    // XML text of the whole message (pretty: indented lines).
    int serialize(std::string& xml, bool pretty = false) const;
    // Replaces the content with the parsed text. The root element's name must be this message's
    // (compared without regard to case). On failure the content is left as it was.
    int unserialize(const std::string& xml);
    int dumpXmlToFile(const std::string& path, mode_t mode = 0640) const;   // crash-safe write
    int readXmlFromFile(const std::string& path);
    // The reason of the last failed unserialize / readXmlFromFile / serialize.
    const std::string& GetLastErrorText() const { return m_lastError; }
    // The error of the last failed dumpXmlToFile / readXmlFromFile (what a person can do about it
    // travels with it); a success after any other failure.
    const CZuError& GetLastFileError() const { return m_lastFileError; }

    // Scalar members.
    bool isSet(const std::string& member) const; // attribute or child element of that name
    int setint64(const std::string& member, int64_t value);
    int getint64(const std::string& member, int64_t& value) const; // eNotFound / eBadValue
    int setstring(const std::string& member, const std::string& value);
    int getstring(const std::string& member, std::string& value) const;
    int removeMember(const std::string& member); // the attribute and every child of that name

    // Object members: the first child of that name (empty when absent) / created when absent.
    CNMessageBasePtr getobject(const std::string& member) const;
    CNMessageBasePtr getObjectAccessor(const std::string& member);
    // Replaces every child of that name by a copy of the value, named after the member.
    int setobject(const std::string& member, const CNMessageBase& value);

    // List members, in document order.
    std::vector<CNMessageBasePtr> getlistobject(const std::string& member) const;
    CNMessageBasePtr addlistobject(const std::string& member);
    int addlistobject(const std::string& member, const CNMessageBase& value);
    std::list<std::string> getliststring(const std::string& member) const;
    int addliststring(const std::string& member, const std::string& value);
    // Entries whose text is not an integer are left out.
    std::vector<int64_t> getlistint(const std::string& member) const;
    int addlistint(const std::string& member, int64_t value);

    // Number-addressed members: the member's number within this message's family and type names
    // it (CNMessageMembers); an unknown number answers eNotFound (empty, false). Records and list
    // entries reached this way carry the family and type of their record, so their own members
    // can be addressed by number in turn.
    bool isSet(int member) const;
    int setint64(int member, int64_t value);
    int getint64(int member, int64_t& value) const;
    int setstring(int member, const std::string& value);
    int getstring(int member, std::string& value) const;
    // The record member; with bSupplyEmpty an absent record is created empty.
    CNMessageBasePtr getobject(int member, bool bSupplyEmpty = false);
    CNMessageBasePtr getobject(int member) const;
    int setobject(int member, const CNMessageBase& value);
    std::vector<CNMessageBasePtr> getlistobject(int member) const;
    CNMessageBasePtr addlistobject(int member);
    std::list<std::string> getliststring(int member) const;
    int addliststring(int member, const std::string& value);
    // A deep copy of this element that counts as a message of that family and type.
    CNMessageBase CopyAs(int family, int type) const;

    // Generic access to the element.
    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text) { m_text = text; }
    const std::vector<std::pair<std::string, std::string>>& GetAttributes() const { return m_attributes; }
    const std::vector<CNMessageBasePtr>& GetChildren() const { return m_children; }

    // Integer text: decimal with an optional sign, or "0x" hexadecimal; nothing else.
    static bool ParseInt64(const std::string& text, int64_t& value);

private:
    class Codec;
    friend class Codec;

    void CopyFrom(const CNMessageBase& other);
    void SetAttribute(const std::string& name, const std::string& value);
    const std::string* FindAttribute(const std::string& name) const;

    int m_family;
    int m_type;
    std::string m_name;
    std::string m_text;
    std::vector<std::pair<std::string, std::string>> m_attributes;
    std::vector<CNMessageBasePtr> m_children;
    mutable std::string m_lastError;
    mutable CZuError m_lastFileError;
};
