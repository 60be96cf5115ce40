#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Index/CJobInfoMetadataFile.h"
#include "Platform/Index/CJobInfoMetadataReader.h"
#include "Platform/Index/CJobInfoMetadataReaderManager.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
const uint32_t kSnapJob = 7;
const uint32_t kOwnJob = 9;

// "ok <value>" or "<win32 number> <value>": the value shows whether a failed read left it alone.
std::string Show(bool value) { return value ? "true" : "false"; }
std::string Show(int32_t value) { return std::to_string(value); }
std::string Show(int64_t value) { return std::to_string(value); }
std::string Show(const std::string& value) { return value; }

template <typename T>
std::string Outcome(const CZuError& error, const T& value)
{
    if (!error.IsError())
        return "ok " + Show(value);
    return std::to_string(FXErrorUtil::GetWin32(error)) + " " + Show(value);
}

// Reads start from these values, so an untouched output shows.
template <typename T>
T Untouched();
template <>
bool Untouched<bool>() { return true; }
template <>
int32_t Untouched<int32_t>() { return -1; }
template <>
int64_t Untouched<int64_t>() { return -1; }
template <>
std::string Untouched<std::string>() { return "untouched"; }

template <typename T>
std::string ReadFromReader(CJobInfoMetadataReader& reader, const std::string& container, const std::string& key)
{
    T value = Untouched<T>();
    CZuError error = reader.getValueForKey(container, key, value);
    return Outcome(error, value);
}

template <typename T>
std::string ReadFromManager(CJobInfoMetadataReaderManager& manager, const std::string& container,
                            const std::string& key)
{
    T value = Untouched<T>();
    CZuError error = manager.GetValueForKey(container, key, value, 0);
    return Outcome(error, value);
}

// Two earlier jobs: the snapshot job stored the catalog's values, the job itself a few of its own.
class JobMetadata : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_home.Path().empty());
        CJobInfoMetadataFile::Containers snap;
        snap[""] = std::make_shared<CBag>();
        snap[""]->Write("DCFreezeDoneByQDFSSnap", false);
        snap[""]->Write("numberOfStreams", int32_t(4));
        snap[""]->Write("Sizeofbackup", int64_t(123456789012LL));
        snap[""]->Write("volumes", "/data:/home");
        snap["Empty"] = std::make_shared<CBag>();
        ASSERT_FALSE(CJobInfoMetadataFile::Save(kSnapJob, snap).IsError());
        ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(kOwnJob, "", "numberOfStreams", int32_t(2)).IsError());
        ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(kOwnJob, "", "ownOnly", std::string("x")).IsError());
    }

    CTempAgentHome m_home{"jobmetadata"};
};

struct ReadCase
{
    const char* name;
    std::function<std::string(CJobInfoMetadataReader&)> read;
    const char* expected;
};
} // namespace

// Each kind the reader is asked for: a stored value, a missing key (1168, output untouched) and a
// value of another kind (13, untouched); integers convert between widths only when they fit.
TEST_F(JobMetadata, ReaderTypedReads)
{
    const std::vector<ReadCase> cases = {
        {"bool present", [](auto& r) { return ReadFromReader<bool>(r, "", "DCFreezeDoneByQDFSSnap"); }, "ok false"},
        {"bool missing", [](auto& r) { return ReadFromReader<bool>(r, "", "absent"); }, "1168 true"},
        {"bool from text", [](auto& r) { return ReadFromReader<bool>(r, "", "volumes"); }, "13 true"},
        {"int32 present", [](auto& r) { return ReadFromReader<int32_t>(r, "", "numberOfStreams"); }, "ok 4"},
        {"int32 missing", [](auto& r) { return ReadFromReader<int32_t>(r, "", "absent"); }, "1168 -1"},
        {"int32 from text", [](auto& r) { return ReadFromReader<int32_t>(r, "", "volumes"); }, "13 -1"},
        {"int32 too large", [](auto& r) { return ReadFromReader<int32_t>(r, "", "Sizeofbackup"); }, "13 -1"},
        {"int64 present", [](auto& r) { return ReadFromReader<int64_t>(r, "", "Sizeofbackup"); }, "ok 123456789012"},
        {"int64 of an int32", [](auto& r) { return ReadFromReader<int64_t>(r, "", "numberOfStreams"); }, "ok 4"},
        {"int64 from a flag", [](auto& r) { return ReadFromReader<int64_t>(r, "", "DCFreezeDoneByQDFSSnap"); },
         "13 -1"},
        {"string present", [](auto& r) { return ReadFromReader<std::string>(r, "", "volumes"); }, "ok /data:/home"},
        {"string missing", [](auto& r) { return ReadFromReader<std::string>(r, "", "absent"); }, "1168 untouched"},
        {"string from a number", [](auto& r) { return ReadFromReader<std::string>(r, "", "numberOfStreams"); },
         "13 untouched"},
    };
    CJobInfoMetadataReader reader(kSnapJob);
    ASSERT_FALSE(reader.Load().IsError());
    for (const ReadCase& c : cases)
        EXPECT_EQ(c.expected, c.read(reader)) << c.name;
}

TEST_F(JobMetadata, ReaderContainers)
{
    CJobInfoMetadataReader reader(kSnapJob);
    ASSERT_FALSE(reader.Load().IsError());

    int32_t value = -1;
    CZuError error = reader.getValueForKey("Nope", "numberOfStreams", value);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNotFound));
    EXPECT_NE(std::string::npos, error.AsString().find("Error retrieving container.")) << error.AsString();
    EXPECT_FALSE(reader.getContainerBag("Nope", 2));

    // An empty container is logged, then read like any other: the key is not found.
    CLogCapture log(3);
    EXPECT_TRUE(FXErrorUtil::IsWin32(reader.getValueForKey("Empty", "numberOfStreams", value), FXWin32::kNotFound));
    EXPECT_TRUE(log.Has(3, "Container empty, no values returned.")) << log.Dump();
    EXPECT_EQ(-1, value);

    // The bag handed out is the caller's: changing it changes nothing the reader answers.
    CBagPtr bag = reader.getContainerBag("", 2);
    ASSERT_TRUE(bag);
    bag->Write("numberOfStreams", int32_t(99));
    EXPECT_FALSE(reader.getValueForKey("", "numberOfStreams", value).IsError());
    EXPECT_EQ(4, value);
}

// The manager reads each value from the job that holds it, the snapshot job first; the reader
// that served the last request stays active, and a container no job has leaves none.
TEST_F(JobMetadata, ManagerTypedReadsAndActiveReader)
{
    CJobInfoMetadataReaderManager manager("mover", kOwnJob, kSnapJob, 2, 17, 0, 0);
    EXPECT_FALSE(manager.GetActiveMetadataReader());

    EXPECT_EQ("ok false", ReadFromManager<bool>(manager, "", "DCFreezeDoneByQDFSSnap"));
    EXPECT_EQ("1168 true", ReadFromManager<bool>(manager, "", "absent"));
    ASSERT_TRUE(manager.GetActiveMetadataReader());  // the first job with the container answered
    EXPECT_EQ(kSnapJob, manager.GetActiveMetadataReader()->GetJobId());
    EXPECT_EQ("13 true", ReadFromManager<bool>(manager, "", "volumes"));

    EXPECT_EQ("ok 4", ReadFromManager<int32_t>(manager, "", "numberOfStreams"));
    ASSERT_TRUE(manager.GetActiveMetadataReader());
    EXPECT_EQ(kSnapJob, manager.GetActiveMetadataReader()->GetJobId());
    EXPECT_EQ("13 -1", ReadFromManager<int32_t>(manager, "", "volumes"));
    EXPECT_EQ("1168 -1", ReadFromManager<int32_t>(manager, "Nope", "numberOfStreams"));
    EXPECT_FALSE(manager.GetActiveMetadataReader());  // no job has that container

    EXPECT_EQ("ok x", ReadFromManager<std::string>(manager, "", "ownOnly"));
    ASSERT_TRUE(manager.GetActiveMetadataReader());
    EXPECT_EQ(kOwnJob, manager.GetActiveMetadataReader()->GetJobId());
    EXPECT_EQ("13 untouched", ReadFromManager<std::string>(manager, "", "numberOfStreams"));

    // The active reader goes on serving the 64-bit read that only the reader offers.
    ASSERT_EQ("ok 4", ReadFromManager<int32_t>(manager, "", "numberOfStreams"));
    int64_t size = 0;
    EXPECT_FALSE(manager.GetActiveMetadataReader()->getValueForKey("", "Sizeofbackup", size).IsError());
    EXPECT_EQ(123456789012LL, size);

    // A container that holds no values is found, and its read is "not found".
    CLogCapture log(3);
    EXPECT_EQ("1168 -1", ReadFromManager<int32_t>(manager, "Empty", "numberOfStreams"));
    EXPECT_TRUE(log.Has(3, "Container empty, no values returned.")) << log.Dump();
}

TEST_F(JobMetadata, ManagerOfOtherJobs)
{
    CJobInfoMetadataReaderManager own("mover", kOwnJob, 0, 2, 17, 0, 0);
    EXPECT_EQ("ok 2", ReadFromManager<int32_t>(own, "", "numberOfStreams"));
    EXPECT_EQ("1168 true", ReadFromManager<bool>(own, "", "DCFreezeDoneByQDFSSnap"));  // the snapshot job's

    // Jobs that stored nothing, and a manager for no job at all: every value is "not set".
    CJobInfoMetadataReaderManager none("mover", 40, 41, 2, 17, 0, 0);
    EXPECT_EQ("1168 untouched", ReadFromManager<std::string>(none, "", "volumes"));
    CJobInfoMetadataReaderManager noJob("mover", 0, 0, 2, 17, 0, 0);
    EXPECT_EQ("1168 -1", ReadFromManager<int32_t>(noJob, "", "numberOfStreams"));
    EXPECT_FALSE(noJob.GetActiveMetadataReader());
}

TEST_F(JobMetadata, EveryNameAndValueRoundTrips)
{
    std::string allBytes;
    for (int c = 1; c < 256; ++c)
        allBytes += char(c);
    const std::vector<std::string> texts = {"", " lead", "trail ", "a=b", "[x]", "back\\slash", "line\nbreak",
                                            "kind:value", std::string("nul\0in", 6), allBytes};
    CJobInfoMetadataFile::Containers stored;
    for (const std::string& text : texts)
    {
        CBagPtr& bag = stored[text];
        bag = std::make_shared<CBag>();
        bag->Write(text, text);
    }
    CBagPtr numbers = std::make_shared<CBag>();
    stored["numbers"] = numbers;
    numbers->Write("i32min", int32_t(INT32_MIN));
    numbers->Write("u32max", uint32_t(UINT32_MAX));
    numbers->Write("i64min", int64_t(INT64_MIN));
    numbers->Write("u64max", uint64_t(UINT64_MAX));
    numbers->Write("flag", true);
    ASSERT_FALSE(CJobInfoMetadataFile::Save(30, stored).IsError());

    CJobInfoMetadataFile::Containers read;
    ASSERT_FALSE(CJobInfoMetadataFile::Load(30, read).IsError());
    ASSERT_EQ(stored.size(), read.size());
    for (const std::string& text : texts)
    {
        ASSERT_TRUE(read[text]) << text;
        std::string value;
        EXPECT_FALSE(read[text]->Read(text, value).IsError()) << text;
        EXPECT_EQ(text, value);
    }
    EXPECT_EQ(stored["numbers"]->Dump(), read["numbers"]->Dump());
}

// A metadata file that cannot be read whole is a failure of the read, never "not set": callers
// would take a damaged store for missing values.
TEST_F(JobMetadata, MalformedFilesAreRefusedWhole)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"k=int32:1\n", 1},                    // a value before any container
        {"[c]\nk=float:1.5\n", 2},             // unknown kind
        {"[c]\nk=int32:12x\n", 2},             // not a number
        {"[c]\nk=int32:2147483648\n", 2},      // does not fit its kind
        {"[c]\nk=uint64:-1\n", 2},             // negative unsigned
        {"[c]\nk=bool:yes\n", 2},              // not true or false
        {"[c]\n\nk=int32\n", 3},               // no kind separator
        {"[c\n", 1},                           // unclosed container
        {"[c]\nno value here\n", 2},           // no "="
        {"[c]\nk=string:bad\\q\n", 2},         // broken escape
    };
    const std::string path = CJobInfoMetadataFile::PathFor(kOwnJob);
    for (const auto& c : cases)
    {
        CTempAgentHome::WriteFile(path, c.first);
        CJobInfoMetadataFile::Containers containers;
        containers["kept"] = std::make_shared<CBag>();
        CZuError error = CJobInfoMetadataFile::Load(kOwnJob, containers);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << c.first << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find("line " + std::to_string(c.second) + ":"))
            << c.first << error.AsString();
        EXPECT_EQ(1u, containers.count("kept")) << c.first;

        CJobInfoMetadataReaderManager manager("mover", kOwnJob, 0, 2, 17, 0, 0);
        EXPECT_EQ("13 -1", ReadFromManager<int32_t>(manager, "", "numberOfStreams")) << c.first;
    }
}

TEST_F(JobMetadata, AFileThatIsNotAPlainFileIsRefused)
{
    const std::string path = CJobInfoMetadataFile::PathFor(kOwnJob);
    ASSERT_EQ(0, unlink(path.c_str()));
    ASSERT_EQ(0, symlink(CJobInfoMetadataFile::PathFor(kSnapJob).c_str(), path.c_str()));
    CJobInfoMetadataReaderManager manager("mover", kOwnJob, 0, 2, 17, 0, 0);
    int32_t streams = -1;
    CZuError error = manager.GetValueForKey("", "numberOfStreams", streams, 0);
    EXPECT_TRUE(error.IsError());
    EXPECT_FALSE(FXErrorUtil::IsWin32(error, FXWin32::kNotFound)) << error.AsString();
    EXPECT_EQ(-1, streams);
}

TEST_F(JobMetadata, AnyTypedValuesAreNotStored)
{
    CJobInfoMetadataFile::Containers containers;
    containers["c"] = std::make_shared<CBag>();
    containers["c"]->WriteAny("opaque", boost::any(3.5));
    const std::string before = CTempAgentHome::ReadFile(CJobInfoMetadataFile::PathFor(kOwnJob));
    EXPECT_TRUE(FXErrorUtil::IsWin32(CJobInfoMetadataFile::Save(kOwnJob, containers), FXWin32::kUnsupportedType));
    EXPECT_EQ(before, CTempAgentHome::ReadFile(CJobInfoMetadataFile::PathFor(kOwnJob)));
}
