// The Unix parsing of configured entries into the configuration's path lists.
#include <gtest/gtest.h>

#include <functional>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Content/CContentPreprocessor.h"
#include "Scan/CSubclientContent.h"
#include "Scan/Unix/CSubclientContentUnix.h"
#include "Scan/Unix/isDuplicate.h"
#include "support/CLogCapture.h"
#include "support/TestNames.h"

namespace
{
using Strings = std::vector<std::string>;

// Feeds single entries to the parse methods of CSubclientContent and compares the path list that
// each one fills. The kind links the pieces: Parse() picks the method and Target() the list it
// should fill, so the two switches must agree for every kind. Three tables give entries with their
// results, and separate tests cover ".." components, monikers, a replaced translator, the helper
// predicates and filter groups. Nothing is initialised from stored records; version, default flag
// and profiles are set by hand before an entry is parsed.
enum EKind
{
    eContent,
    eException,
    eNew,
    eFilter,
    eFilterException,
    eSystemFilter,
    eSystemFilterException
};

// In memory these are the four characters \/\/. Content patterns end with them, while filters have
// them removed.
const char* const M = "\\/\\/"; // the wildcard marker

// A row may stop after the expected list; base version 0 and a default subclient then apply. An
// empty expected list means that the entry is accepted without an error but adds no path.
struct ParseCase
{
    EKind kind;
    std::string entry;
    Strings expected;
    int baseVersion = 0;
    bool defaultSubclient = true;
};

// The names become part of the gtest case names, so they may hold only letters and digits. The
// return after the switch serves values outside the enum.
const char* KindName(EKind kind)
{
    switch (kind)
    {
    case eContent: return "Content";
    case eException: return "Exception";
    case eNew: return "NewContent";
    case eFilter: return "Filter";
    case eFilterException: return "FilterException";
    case eSystemFilter: return "SystemFilter";
    case eSystemFilterException: return "SystemFilterException";
    }
    return "Kind";
}

// Shows version and default flag as well, because rows with the same entry differ only in these.
std::ostream& operator<<(std::ostream& out, const ParseCase& c)
{
    return out << KindName(c.kind) << " entry [" << TestNames::Escape(c.entry) << "] version " << c.baseVersion
               << (c.defaultSubclient ? "" : " not default");
}

// The kind, the entry and the case's number (entries may differ in signs only).
std::string CaseName(const ::testing::TestParamInfo<ParseCase>& info)
{
    return std::string(KindName(info.param.kind)) + "_" + TestNames::Numbered(info.param.entry, info.index);
}

// A new kind needs a case here and in Target(). Without one it would fall through to success, and
// a row that expects an empty list would pass without anything being parsed.
CZuError Parse(CSubclientContent& content, EKind kind, const std::string& entry)
{
    switch (kind)
    {
    case eContent: return content.ParseScanContent(entry);
    case eException: return content.ParseScanContentExceptions(entry);
    case eNew: return content.ParseNewContent(entry);
    case eFilter: return content.ParseFilters(entry);
    case eFilterException: return content.ParseFilterExceptions(entry);
    case eSystemFilter: return content.ParseSystemFilters(entry);
    case eSystemFilterException: return content.ParseSystemFilterExceptions(entry);
    }
    return CZuError::Success();
}

// Returns a reference into the configuration, which must therefore outlive its use. The last kind
// leaves the switch by break so that the final return covers it and the function returns a list on
// every path.
const std::list<std::string>& Target(const CScanContentConfiguration& c, EKind kind)
{
    switch (kind)
    {
    case eContent: return c.ScanContent;
    case eException: return c.ScanContentExceptions;
    case eNew: return c.NewContent;
    case eFilter: return c.Filters;
    case eFilterException: return c.FilterExceptions;
    case eSystemFilter: return c.SystemFilters;
    case eSystemFilterException: break;
    }
    return c.SystemFiltersExceptions;
}

class ParseEntry : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseEntry, LandsInItsListAsTheTableSays)
{
    const ParseCase& c = GetParam();
    CSubclientContent content("2:17", "c1", CTimeStamp());
    // Version, default flag and profiles influence how an entry is translated, so they have to be
    // set before Parse().
    content.SetInstanceBaseVersion(c.baseVersion);
    content.SetDefaultSubClient(c.defaultSubclient);
    // These two names are behind the rows that turn one /%HOME% entry into /home/alice and
    // /home/bob.
    content.SetListOfProfilesToBackup({"alice", "bob"});
    CZuError error = Parse(content, c.kind, c.entry);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    const std::list<std::string>& list = Target(*content.GetConfiguration(), c.kind);
    // Compared as vectors, so the order of the paths counts too.
    EXPECT_EQ(Strings(list.begin(), list.end()), c.expected);
}

// A std::string, because the rows join it to literals with +, which two character pointers do not
// allow.
const std::string kMarker(M);

INSTANTIATE_TEST_SUITE_P(
    Content, ParseEntry,
    ::testing::Values(ParseCase{eContent, "\t\r\n", {}}, ParseCase{eContent, "/data\r\n", {"/data"}},
                      ParseCase{eContent, "/data \t", {"/data "}},
                      ParseCase{eContent, "\\x", {"x"}}, ParseCase{eContent, "\\\\srv\\share", {"\\\\srv\\share"}},
                      ParseCase{eContent, "UNC-NT_host/share", {"\\\\host/share"}},
                      ParseCase{eContent, "*", {"*" + kMarker}},
                      ParseCase{eContent, "*.log", {"/**/*.log" + kMarker}},
                      ParseCase{eContent, "/a" + kMarker + "b", {"/a" + kMarker + "b" + kMarker}},
                      ParseCase{eContent, "/data/x" + kMarker, {"/data/x" + kMarker}},
                      ParseCase{eContent, "/tmp/*", {"/tmp/**" + kMarker}, 5},
                      ParseCase{eContent, "/tmp/*", {"/tmp/*" + kMarker}, 0},
                      ParseCase{eContent, "/tmp/*", {"/tmp/*" + kMarker}, 11},
                      ParseCase{eContent, "/tmp/*", {"/tmp/*" + kMarker}, -1},
                      ParseCase{eContent, "%MigrationAssistant%", {}},
                      ParseCase{eContent, "/%HOME%", {"/home/alice", "/home/bob"}},
                      ParseCase{eContent, "\\%HOME%", {"/home/alice", "/home/bob"}},
                      ParseCase{eContent, "/%OTHER%", {"/%OTHER%"}},
                      ParseCase{eContent, "%CacheDatabase%", {"%CacheDatabase%"}},
                      // Content comes out canonical, patterns with their marker.
                      ParseCase{eContent, "//data/x", {"/data/x"}}, ParseCase{eContent, "/./data//x/", {"/data/x"}},
                      ParseCase{eContent, "///data/*.dat", {"/data/*.dat" + kMarker}},
                      ParseCase{eContent, "./*.log", {"/**/*.log" + kMarker}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    ExceptionsAndNewContent, ParseEntry,
    ::testing::Values(ParseCase{eException, "\r\n", {}}, ParseCase{eException, "", {}},
                      ParseCase{eException, "UNC-NT_h/s", {"\\\\h/s"}},
                      ParseCase{eException, "/x/*" + kMarker, {}, 5, false},
                      ParseCase{eException, "/x/*" + kMarker, {"/x/**"}, 5, true},
                      ParseCase{eException, "/x/*" + kMarker, {"/x/*"}, 0, true},
                      ParseCase{eException, kMarker, {kMarker}}, ParseCase{eException, "a" + kMarker, {"a" + kMarker}},
                      ParseCase{eException, "ab" + kMarker, {"ab"}}, ParseCase{eException, "*.log", {"*.log"}},
                      ParseCase{eException, "/%HOME%", {"/%HOME%"}}, ParseCase{eNew, "\r", {}},
                      ParseCase{eNew, "/n/a" + kMarker, {"/n/a"}, 0, false},
                      ParseCase{eNew, "/n/*" + kMarker, {"/n/*"}, 5, false},
                      ParseCase{eNew, "UNC-NT_h/s", {"\\\\h/s"}}, ParseCase{eNew, "a" + kMarker, {"a" + kMarker}},
                      ParseCase{eException, "///x/./y/", {"/x/y/"}},
                      ParseCase{eException, "//x/*" + kMarker, {"/x/**"}, 5, true},
                      ParseCase{eNew, "//n/./a/", {"/n/a"}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Filters, ParseEntry,
    ::testing::Values(ParseCase{eFilter, "core", {"/**/core"}}, ParseCase{eFilter, "<INCLUDE>x", {"<INCLUDE>x"}},
                      ParseCase{eFilter, "%USER%", {"%USER%"}},
                      ParseCase{eFilter, "/%HOME%", {"/home/alice", "/home/bob"}},
                      ParseCase{eFilter, "\\%HOME%", {"/**/\\%HOME%"}},
                      ParseCase{eFilter, "/tmp/*", {"/tmp/**"}, 5}, ParseCase{eFilter, "/tmp/*", {"/tmp/*"}, 11},
                      ParseCase{eFilter, "UNC-NT_h/s", {"/**/UNC-NT_h/s"}},
                      ParseCase{eFilter, "/a/*.tmp\r\n", {"/a/*.tmp"}}, ParseCase{eFilter, "\r\n", {}},
                      ParseCase{eFilter, "", {}}, ParseCase{eFilter, "/a" + kMarker, {"/a"}},
                      ParseCase{eFilter, kMarker, {}}, ParseCase{eFilter, "%migrationassistant%", {}},
                      ParseCase{eFilter, "%MigrationAssistant%/x", {"%MigrationAssistant%/x"}},
                      ParseCase{eFilterException, "keep", {"/**/keep"}},
                      ParseCase{eFilterException, "/k/*", {"/k/**"}, 10},
                      ParseCase{eFilterException, "\t", {}},
                      ParseCase{eFilterException, "/%HOME%", {"/home/alice", "/home/bob"}},
                      ParseCase{eFilter, "//a//b", {"/a/b"}}, ParseCase{eFilter, "./core/.", {"/**/core/"}},
                      ParseCase{eFilterException, "/./k//", {"/k/"}},
                      // System filters are prepared and made canonical as filters are (no anchor:
                      // a relative system filter matches at any depth by itself).
                      ParseCase{eSystemFilter, "//proc", {"/proc"}},
                      ParseCase{eSystemFilter, "/proc \r\n", {"/proc "}}, ParseCase{eSystemFilter, "", {}},
                      ParseCase{eSystemFilter, "core" + kMarker, {"core"}},
                      ParseCase{eSystemFilterException, "/x ", {"/x "}},
                      ParseCase{eSystemFilterException, "/./x//y/", {"/x/y/"}}),
    CaseName);

// A ".." is never resolved: the entry adds nothing. Content is then not scanned; an exception or
// filter (system filters included) is remembered, so that the load fails instead of selecting
// more or less than configured.
TEST(ContentParsing, DotDotEntriesAreRefused)
{
    CSubclientContent content("2:17", "c1", CTimeStamp());
    // An exception can be dropped without an error when this flag is off, as a row of the
    // exceptions table shows. Setting it keeps that case from mixing with the refusals counted
    // here.
    content.SetDefaultSubClient(true);
    size_t refused = 0;
    // The order matters for the last check of the test: the final kind and the final entry decide
    // what back() returns.
    for (EKind kind : {eContent, eNew, eException, eFilter, eFilterException, eSystemFilter, eSystemFilterException})
        for (const std::string entry : {"/data/../etc", "//data/x/..", "../*.tmp"})
        {
            SCOPED_TRACE(std::string(KindName(kind)) + " " + entry);
            CZuError error = Parse(content, kind, entry);
            // The caller gets an error as well as the empty list, so a refused entry can be told
            // from one that simply adds nothing.
            EXPECT_EQ(FXWin32::kInvalidParameter, FXErrorUtil::GetWin32(error));
            EXPECT_NE(std::string::npos, error.AsString().find("\"..\" component")) << error.AsString();
            EXPECT_TRUE(Target(*content.GetConfiguration(), kind).empty());
            // Content and new content return the error but are not remembered; leaving them out of
            // the scan does not widen or narrow what the other entries select.
            if (kind != eContent && kind != eNew)
                ++refused;
            // Checked after every entry and not just at the end, so a kind that remembers too much
            // or too little is named by the trace.
            EXPECT_EQ(refused, content.GetRefusedSelectionEntries().size());
        }
    // Five remembered kinds with three entries each.
    ASSERT_EQ(15u, content.GetRefusedSelectionEntries().size());
    // The remembered text names the kind and keeps the entry as it was configured, not a
    // cleaned-up form of it.
    EXPECT_EQ("system filter exception [../*.tmp]", content.GetRefusedSelectionEntries().back());
}

TEST(ContentParsing, MigrationAssistantMonikerSetsOnlyItsFlag)
{
    CSubclientContent content("2:17", "c1", CTimeStamp());
    // The moniker is recognised in any case and with a slash in front. It sets the flag of the
    // list it was found in and adds no path.
    ASSERT_FALSE(content.ParseFilters("/%MIGRATIONASSISTANT%").IsError());
    auto config = content.GetConfiguration();
    EXPECT_TRUE(config->MigrationAssistantInFilters);
    EXPECT_FALSE(config->MigrationAssistantInContent);
    EXPECT_FALSE(config->MigrationAssistantInFilterExceptions);
    ASSERT_FALSE(content.ParseFilterExceptions("%MigrationAssistant%").IsError());
    // Read through the pointer fetched before the second parse, so the configuration must be the
    // same object and not a copy.
    EXPECT_TRUE(config->MigrationAssistantInFilterExceptions);
    EXPECT_TRUE(config->Filters.empty() && config->FilterExceptions.empty());
}

// Replaces the content preprocessor's translation for one test.
class TranslatorScope
{
public:
    explicit TranslatorScope(CContentPreprocessor::Translator translator)
    {
        CContentPreprocessor::SetTranslatorForTests(translator);
    }
    // Null brings back the built-in translation, also when a failed assertion leaves the test
    // early. The previous translator is not remembered, so two scopes must not be nested.
    ~TranslatorScope() { CContentPreprocessor::SetTranslatorForTests(nullptr); }
};

TEST(ContentParsing, CacheDatabaseMonikerStopsTheEntrysRemainingPaths)
{
    TranslatorScope scope([](const std::string&, const std::list<std::string>&, const std::string& in,
                             std::list<std::string>& out) {
        // One entry becomes three paths with the moniker in the middle; other entries pass through
        // unchanged.
        if (in == "/multi")
            out = {"/a", "%CacheDatabase%", "/c"};
        else
            out = {in};
        return CZuError::Success();
    });
    CSubclientContent content("2:17", "c1", CTimeStamp());
    ASSERT_FALSE(content.ParseScanContent("/multi").IsError());
    ASSERT_FALSE(content.ParseScanContent("/next").IsError());
    const auto& list = content.GetConfiguration()->ScanContent;
    // The moniker itself is kept and /c after it is dropped. The stop ends with its own entry, so
    // /next from the following call is added as usual.
    EXPECT_EQ(Strings(list.begin(), list.end()), (Strings{"/a", "%CacheDatabase%", "/next"}));
    EXPECT_TRUE(content.IsCacheDBBackup());
}

TEST(ContentParsing, AFailedTranslationAddsNothingAndReportsTheError)
{
    // Declared before the scope object because the translator writes to them by reference; locals
    // are destroyed in reverse order, so they outlive it.
    std::string seenClient;
    std::list<std::string> seenProfiles;
    TranslatorScope scope([&](const std::string& client, const std::list<std::string>& profiles, const std::string&,
                              std::list<std::string>&) {
        seenClient = client;
        seenProfiles = profiles;
        // Fails without touching the output list, so a path found in a target list below could not
        // have come from the translation.
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "translation refused");
    });
    CSubclientContent content("2:17", "c1", CTimeStamp());
    // One profile is set so that a size of 0 below means the profiles were held back, not that
    // there were none.
    content.SetListOfProfilesToBackup({"alice"});
    for (EKind kind : {eContent, eException, eNew, eFilter, eFilterException})
    {
        // The entry is a plain valid path, which leaves the translator as the source of the
        // failure.
        CZuError error = Parse(content, kind, "/x");
        EXPECT_EQ(FXErrorUtil::GetWin32(error), FXWin32::kFunctionFailed) << kind;
        EXPECT_TRUE(Target(*content.GetConfiguration(), kind).empty()) << kind;
        // Only content carries the profiles; new content is translated for the client "dummy".
        EXPECT_EQ(seenClient, kind == eNew ? "dummy" : "c1") << kind;
        EXPECT_EQ(seenProfiles.size(), kind == eContent ? 1u : 0u) << kind;
    }
}

TEST(ContentParsing, LegacyTranslationAndDuplicatePredicates)
{
    // The first character decides: a slash, a percent sign or the < of the marker needs no legacy
    // translation. A blank before the slash is enough to need it.
    for (const char* path : {"/a", "%x", "<INCLUDE>"})
        EXPECT_FALSE(CSubclientContentUnix::LegacyTranslationRequired(path)) << path;
    for (const char* path : {"a", "\\a", "*", " /a"})
        EXPECT_TRUE(CSubclientContentUnix::LegacyTranslationRequired(path)) << path;
    // With nothing to compare against, no path is a duplicate.
    EXPECT_FALSE(isDuplicate({})("/a"));
    isDuplicate duplicate({"/a/b", "/c"});
    // Paths are compared in canonical form, so a doubled or trailing slash makes no difference. A
    // parent folder of a listed path is not a duplicate, and case counts.
    EXPECT_TRUE(duplicate("/a//b/"));
    EXPECT_TRUE(duplicate("/c"));
    EXPECT_FALSE(duplicate("/a"));
    EXPECT_FALSE(duplicate("/A/b"));
}

TEST(ContentParsing, FilterGroupsAreKeptAndCleared)
{
    CSubclientContent content("2:17", "c1", CTimeStamp());
    ASSERT_FALSE(content.ProcessFilterContent({"PRUNEDIRS", {"a", "b"}}).IsError());
    // A group without entries still counts as a group and must be kept, hence the two groups
    // expected below.
    ASSERT_FALSE(content.ProcessFilterContent({"NONAMES", {}}).IsError());
    auto* unix = dynamic_cast<CSubclientContentUnix*>(content.GetPrivate().get());
    ASSERT_TRUE(unix);
    ASSERT_EQ(unix->GetFilterContentGroups().size(), 2u);
    // Groups keep the order in which they were processed, and the entries keep theirs.
    EXPECT_EQ(unix->GetFilterContentGroups().front().second, (std::list<std::string>{"a", "b"}));
    content.ClearFilterContentList();
    // Queried again after the clearing, so the list is seen to be empty in the implementation
    // object itself.
    EXPECT_TRUE(unix->GetFilterContentGroups().empty());
    // Criteria content has no parser on Unix: the call reports that instead of ignoring the entry.
    EXPECT_EQ(FXErrorUtil::GetWin32(content.ParseCriteriaContent("x")), FXWin32::kNotSupported);
}

} // namespace
