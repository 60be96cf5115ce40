// Work files of ad-hoc runs: their "OD" names, and a removal that leaves the subclient's regular
// jobs' files alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Scan/AdHoc/CAdHocArchivingFileNameFactory.h"
#include "Scan/AdHoc/CAdHocFileNameFactory.h"
#include "Scan/AdHoc/CUnixAdHocFileNameFactory.h"
#include "support/CTempAgentHome.h"

namespace
{
// One ad-hoc factory under test. The tests reach a row by its index in the parameter and call make
// with the level and a folder of their own, so no factory is shared between tests.
struct FactoryCase
{
    // Becomes the first part of the generated test name, so it must be unique in the table and
    // hold only characters gtest accepts there (letters and digits here).
    const char* name;
    std::function<std::shared_ptr<CFileNameFactory>(uint32_t, const std::string&)> make;
    // Whether DeleteSubclientFiles of this factory also takes "CIdxDone.qdf". The removal test
    // adds that name to the expected survivors when this is false.
    bool removesIndexDone;
};

// The parameter values at the end of the file are indexes into this table: a row added here runs
// only once its index is listed there too.
const FactoryCase kFactories[] = {
    {"FileSystem", [](uint32_t t, const std::string& f) { return std::make_shared<CAdHocFileNameFactory>(t, f); }, true},
    {"Exported", [](uint32_t t, const std::string& f) { return std::make_shared<CUnixAdHocFileNameFactory>(t, f); }, false},
    {"Archiving", [](uint32_t t, const std::string& f) { return std::make_shared<CAdHocArchivingFileNameFactory>(t, f); },
     false},
};

// Files of the subclient's regular jobs: an ad-hoc run must leave every one of them.
const char* const kRegular[] = {"DCTot.qdf", "DCInc.qdf", "DCTmp.qdf", "CollectTot3.qdf", "CollectInc3.qdf",
                                "HCollectTot3.qdf", "split_config", "HCollect_split_config", "hardLinks_1",
                                "hardLinks.dat", "split_config.orig", "FilterTot.qdf", "scan_Failures.qdf"};
// An earlier ad-hoc run's files that the next run writes anew.
const char* const kAdHocRemoved[] = {"CollectOD1.qdf", "CollectOD12.qdf", "CollectOD", "FilterOD.qdf", "split_configOD"};
// An earlier ad-hoc run's image and failure list stay.
const char* const kAdHocKept[] = {"DCOD.qdf", "DCODTmp.qdf", "FailuresOD.qdf"};

// The names of the entries of a folder.
std::set<std::string> Names(const std::string& folder)
{
    // The snapshot's keys carry one leading character before the bare name, as in "/DCOD.qdf",
    // which substr(1) cuts off so that the result compares equal to the name lists above.
    std::set<std::string> names;
    for (const auto& entry : CTempAgentHome::SnapshotTree(folder))
        names.insert(entry.first.substr(1));
    return names;
}
} // namespace

// The parameter is a pair: index into kFactories, then the level handed to make. Three rows and
// two levels run each test below six times.
class AdHocWorkFileNames : public ::testing::TestWithParam<std::tuple<size_t, uint32_t>>
{
};

TEST_P(AdHocWorkFileNames, EveryLevelUsesTheODNames)
{
    const FactoryCase& c = kFactories[std::get<0>(GetParam())];
    std::shared_ptr<CFileNameFactory> factory = c.make(std::get<1>(GetParam()), "/r/sc");
    // Neither the level the factory was built with nor the argument may change the name: 1 and 2
    // both give "DCOD.qdf".
    EXPECT_EQ("/r/sc/DCOD.qdf", factory->ConsolidatedDirChange(1));
    EXPECT_EQ("/r/sc/DCOD.qdf", factory->ConsolidatedDirChange(2));
    EXPECT_EQ("/r/sc/DCODTmp.qdf", factory->ConsolidatedDirChangeTemp());
    EXPECT_EQ("/r/sc/FilterOD.qdf", factory->DiagnosticData());
    EXPECT_EQ("/r/sc/FailuresOD.qdf", factory->FailedItemsCollect());
    EXPECT_EQ("CollectOD", factory->CollectFileBaseName());
    EXPECT_EQ("/r/sc/CollectOD1.qdf", factory->WorkUnitCollect(1));
    // A negative number keeps its sign, and the resulting "CollectOD-2.qdf" still fits the pattern
    // expected on the next line.
    EXPECT_EQ("/r/sc/CollectOD-2.qdf", factory->WorkUnitCollect(-2));
    EXPECT_EQ("CollectOD*.qdf", factory->WorkUnitCollectNamePattern());
    // The split configuration is the run's own: the regular job's "split_config" is never rewritten.
    EXPECT_EQ("/r/sc/split_configOD", factory->CollectMap(1));
    EXPECT_EQ("/r/sc/split_configOD", factory->SplitCollect(0, 0));
}

// Builds the set of survivors while seeding the folder and compares it with what is left.
// Comparing whole sets catches both directions: a regular file that was taken is missing, an
// ad-hoc file that was left is surplus.
TEST_P(AdHocWorkFileNames, RemovalTakesOnlyTheAdHocRunsOwnFiles)
{
    const FactoryCase& c = kFactories[std::get<0>(GetParam())];
    CTempAgentHome temp("wfadhoc");
    ASSERT_FALSE(temp.Path().empty());
    const std::string folder = temp.Path() + "/sc";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0750));
    std::set<std::string> expected;
    for (const char* name : kRegular)
    {
        CTempAgentHome::WriteFile(folder + "/" + name, "regular");
        expected.insert(name);
    }
    for (const char* name : kAdHocKept)
    {
        CTempAgentHome::WriteFile(folder + "/" + name, "od");
        expected.insert(name);
    }
    // Deliberately not added to expected.
    for (const char* name : kAdHocRemoved)
        CTempAgentHome::WriteFile(folder + "/" + name, "od");
    CTempAgentHome::WriteFile(folder + "/CIdxDone.qdf", "x");
    if (!c.removesIndexDone)
        expected.insert("CIdxDone.qdf");

    std::shared_ptr<CFileNameFactory> factory = c.make(std::get<1>(GetParam()), folder);
    EXPECT_FALSE(factory->DeleteSubclientFiles().IsError());
    // For the "FileSystem" row 13 regular and 3 kept names remain, 16 in all; for the other two
    // "CIdxDone.qdf" makes it 17.
    EXPECT_EQ(expected, Names(folder));
    // The set holds names only, so the content is checked to show that the file was not rewritten
    // under its old name.
    EXPECT_EQ("regular", CTempAgentHome::ReadFile(folder + "/split_config"));
}

INSTANTIATE_TEST_SUITE_P(Factories, AdHocWorkFileNames,
                         ::testing::Combine(::testing::Values(size_t(0), size_t(1), size_t(2)),
                                            ::testing::Values(uint32_t(1), uint32_t(2))),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, uint32_t>>& info) {
                             // Index 0 with level 2 gives "FileSystemLevel2".
                             return std::string(kFactories[std::get<0>(info.param)].name) + "Level" +
                                    std::to_string(std::get<1>(info.param));
                         });
