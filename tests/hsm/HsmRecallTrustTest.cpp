// The stub mark is the file owner's to write: skerro-hsm recall brings archived data only into the
// file the agent's own record (the seal) says the archive copy was made of, that device, inode and
// owner, and only the data whose checksum the seal records. Anything else is refused, the file and
// the archive store keep what they hold, and the refusal tells nothing of the archived data
// (neither its size nor where it is). Seals of the layout before checksums still recall, judged by
// the stub's change time as they were made.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/FXString.h"
#include "Platform/HSM/CHsmStubMaker.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "hsm/HsmTestSupport.h"

namespace
{
const int64_t kTime = 1500000000;
const size_t kSize = 54321;  // no other number of a message is this

// The seal's tab-separated fields (its line feed cut).
std::vector<std::string> SealFields(const std::string& stub)
{
    std::string text = CTempAgentHome::ReadFile(KJHSMStubIdentity::SealOf(stub));
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return FXString::Split(text, "\t");
}

// The fields of a seal: magic, device, inode, size, mtime (2), ctime (2), references (3), owner,
// then those of the layout with checksums.
const size_t kCTimeField = 6;
const size_t kOwnerField = 11;

void WriteSeal(const std::string& stub, const std::vector<std::string>& fields)
{
    std::string text;
    for (const std::string& field : fields)
        text += (text.empty() ? "" : "\t") + field;
    CTempAgentHome::WriteFile(KJHSMStubIdentity::SealOf(stub), text + "\n");
}

struct RecallRow
{
    const char* name;
    // What happened since the stub was made; the file recall is then asked for.
    std::function<std::string(HsmTestHome& home, const std::string& stub)> change;
    const char* why;  // nullptr: recalled
};

class RecallTrust : public ::testing::TestWithParam<RecallRow>
{
};
}  // namespace

TEST_P(RecallTrust, OnlyTheRecordedFileGetsTheArchivedData)
{
    const RecallRow& row = GetParam();
    HsmTestHome home;
    const std::string stub = home.MakeFile("stub.dat", kSize, kTime, kTime);
    const std::string data = CTempAgentHome::ReadFile(stub);
    std::string out, err;
    ASSERT_EQ(0, RunHsmTool({"stub", stub}, out, err)) << err;
    ReparseData mark;
    std::string blob;
    int errnum = 0;
    ASSERT_TRUE(KJHSMStubData::ReadAttribute(stub, blob, mark, errnum));
    const std::string copy = CHsmStubMaker::ArchiveCopy(mark);
    const std::string archived = CTempAgentHome::ReadFile(copy);
    ASSERT_EQ(data, archived);

    const std::string path = row.change(home, stub);
    const std::string held = CTempAgentHome::ReadFile(path);
    const std::string kept = CTempAgentHome::ReadFile(copy);
    const int code = RunHsmTool({"recall", path}, out, err);
    if (!row.why)
    {
        ASSERT_EQ(0, code) << err;
        EXPECT_TRUE(data == CTempAgentHome::ReadFile(path));
        return;
    }
    EXPECT_EQ(1, code);
    EXPECT_NE(std::string::npos, err.find("is not recalled: ")) << err;
    EXPECT_NE(std::string::npos, err.find(row.why)) << err;
    EXPECT_EQ(std::string::npos, err.find(std::to_string(kSize))) << "the archived data's size was told: " << err;
    EXPECT_EQ(std::string::npos, err.find(home.Path() + "/HSM/archive")) << "the archive copy was named: " << err;
    EXPECT_TRUE(held == CTempAgentHome::ReadFile(path)) << "the recall wrote over the file";
    EXPECT_FALSE(StubAttribute(path).empty());
    EXPECT_TRUE(kept == CTempAgentHome::ReadFile(copy)) << "the archive copy changed";
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecallTrust,
    ::testing::Values(
        RecallRow{"the stub itself", [](HsmTestHome&, const std::string& stub) { return stub; }, nullptr},
        RecallRow{"another file marked with the stub's archive copy",
                  [](HsmTestHome& home, const std::string& stub) {
                      // The mark names the other file, as its owner can write it.
                      const std::string other = home.MakeFile("mine.dat", 1000, kTime, kTime);
                      ReparseData mark;
                      std::string blob;
                      int errnum = 0;
                      EXPECT_TRUE(KJHSMStubData::ReadAttribute(stub, blob, mark, errnum));
                      KJHSMStubIdentity::Record(StatusOf(other), mark);
                      EXPECT_TRUE(KJHSMStubData::Format(mark, blob));
                      EXPECT_EQ(0, setxattr(other.c_str(), KJHSMStubData::kAttributeName, blob.data(), blob.size(), 0));
                      return other;
                  },
                  "there is no record of it becoming a stub"},
        RecallRow{"a seal of the older layout, without the owner",
                  [](HsmTestHome&, const std::string& stub) {
                      std::vector<std::string> fields = SealFields(stub);
                      fields.resize(kOwnerField);
                      WriteSeal(stub, fields);
                      return stub;
                  },
                  "older layout that does not record the file's owner"},
        RecallRow{"a seal that records another owner",
                  [](HsmTestHome&, const std::string& stub) {
                      std::vector<std::string> fields = SealFields(stub);
                      fields[kOwnerField] = "4242";
                      WriteSeal(stub, fields);
                      return stub;
                  },
                  "the file's owner is not the stub's owner"},
        RecallRow{"an archive copy shorter than the stub",
                  [](HsmTestHome&, const std::string& stub) {
                      ReparseData mark;
                      std::string blob;
                      int errnum = 0;
                      EXPECT_TRUE(KJHSMStubData::ReadAttribute(stub, blob, mark, errnum));
                      EXPECT_EQ(0, truncate(CHsmStubMaker::ArchiveCopy(mark).c_str(), 100));
                      return stub;
                  },
                  "its archive copy is not as long as the stub"},
        RecallRow{"an archive copy with one byte changed",
                  [](HsmTestHome&, const std::string& stub) {
                      ReparseData mark;
                      std::string blob;
                      int errnum = 0;
                      EXPECT_TRUE(KJHSMStubData::ReadAttribute(stub, blob, mark, errnum));
                      const std::string copy = CHsmStubMaker::ArchiveCopy(mark);
                      std::string archived = CTempAgentHome::ReadFile(copy);
                      archived[kSize / 2] = char(archived[kSize / 2] ^ 0x20);
                      CTempAgentHome::WriteFile(copy, archived);
                      return stub;
                  },
                  "its archive copy does not hold the data that was stubbed (its checksum differs)"},
        RecallRow{"a seal of the layout before checksums",
                  [](HsmTestHome&, const std::string& stub) {
                      std::vector<std::string> fields = SealFields(stub);
                      fields.resize(kOwnerField + 1);
                      const struct stat status = StatusOf(stub);
                      fields[kCTimeField] = std::to_string(status.st_ctim.tv_sec);
                      fields[kCTimeField + 1] = std::to_string(status.st_ctim.tv_nsec);
                      WriteSeal(stub, fields);
                      return stub;
                  },
                  nullptr},
        RecallRow{"a seal of the layout before checksums, the stub's mode changed since",
                  [](HsmTestHome&, const std::string& stub) {
                      std::vector<std::string> fields = SealFields(stub);
                      fields.resize(kOwnerField + 1);
                      const struct stat status = StatusOf(stub);
                      fields[kCTimeField] = std::to_string(status.st_ctim.tv_sec);
                      fields[kCTimeField + 1] = std::to_string(status.st_ctim.tv_nsec);
                      WriteSeal(stub, fields);
                      EXPECT_EQ(0, chmod(stub.c_str(), 0604));
                      return stub;
                  },
                  "its status changed since it became a stub"}),
    [](const ::testing::TestParamInfo<RecallRow>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if (isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });
