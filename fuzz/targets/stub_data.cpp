// Stub data of the HSM stand-in (KJHSMStubData): any user can put any bytes into a file's stub
// attribute, and the agent reads them. Parsing arbitrary bytes reads nothing beyond the given
// size or the blob's limit; what parses is written back by Format to a blob that parses to the
// same record; kjhsm_stub2meta and ParseStubData agree with Parse; a record formatted from texts
// and numbers of the input parses back to itself.
//
// Input: the bytes to parse; the same bytes, split at 0x1F, give the texts and numbers of a record.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/HSM/KJHSMStubData.h"

namespace
{
bool SameRecord(const ReparseData& a, const ReparseData& b)
{
    return a.version == b.version && a.archiveRef1 == b.archiveRef1 && a.archiveRef2 == b.archiveRef2 &&
           a.archiveRef3 == b.archiveRef3 && a.originalSize == b.originalSize && a.stubType == b.stubType &&
           a.dataVersionGUID == b.dataVersionGUID && a.ownerAppId == b.ownerAppId && a.ownerAppGUID == b.ownerAppGUID &&
           a.migrationTime == b.migrationTime && a.originalMTime == b.originalMTime && a.hasIdentity == b.hasIdentity &&
           a.device == b.device && a.inode == b.inode && a.mtimeNsec == b.mtimeNsec;
}

uint64_t Number(const std::string& piece)
{
    uint64_t value = 0;
    memcpy(&value, piece.data(), piece.size() < sizeof value ? piece.size() : sizeof value);
    return value;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    // An exact copy on the heap: a read past its end is seen by the sanitizer.
    std::vector<uint8_t> exact(data, data + size);

    ReparseData parsed;
    const bool ok = KJHSMStubData::Parse(exact.data(), exact.size(), parsed);
    FUZZ_CHECK(ok == (ParseStubData(exact, parsed) != 0), "[" + FuzzShow(input) + "]");

    // The library's entry without a length looks at the first kMaxBytes bytes.
    std::vector<uint8_t> padded(exact);
    if (padded.size() < KJHSMStubData::kMaxBytes)
        padded.resize(KJHSMStubData::kMaxBytes, 0);
    ReparseData fromPadded;
    const bool paddedOk = KJHSMStubData::Parse(padded.data(), padded.size(), fromPadded);
    FUZZ_CHECK(paddedOk == kjhsm_stub2meta(padded.data(), nullptr, nullptr, nullptr, 0, true),
               "[" + FuzzShow(input) + "]");
    FUZZ_CHECK(!ok || paddedOk, "[" + FuzzShow(input) + "] parses only unpadded");

    if (ok)
    {
        std::string blob;
        FUZZ_CHECK(KJHSMStubData::Format(parsed, blob), "[" + FuzzShow(input) + "] parses but cannot be written");
        ReparseData again;
        FUZZ_CHECK(KJHSMStubData::Parse(blob.data(), blob.size(), again) && SameRecord(parsed, again),
                   "[" + FuzzShow(input) + "] written as [" + FuzzShow(blob) + "]");
    }

    // A record made of the input's pieces.
    const std::vector<std::string> pieces = FuzzSplit(data, size, 0x1F);
    ReparseData record;
    record.archiveRef1 = Number(pieces[0]);
    record.originalSize = int64_t(Number(pieces.size() > 1 ? pieces[1] : ""));
    record.stubType = int32_t(Number(pieces.size() > 2 ? pieces[2] : ""));
    record.dataVersionGUID = pieces.size() > 3 ? pieces[3] : "";
    record.ownerAppGUID = pieces.size() > 4 ? pieces[4] : "";
    record.migrationTime = -int64_t(Number(pieces.size() > 5 ? pieces[5] : "") >> 1);
    // With a seventh piece, the lines that name the stubbed file.
    record.hasIdentity = pieces.size() > 6;
    if (record.hasIdentity)
    {
        record.inode = Number(pieces[6]);
        record.device = Number(pieces.size() > 7 ? pieces[7] : "");
        record.mtimeNsec = int64_t(Number(pieces.size() > 8 ? pieces[8] : "") % 1000000000);
    }
    std::string blob;
    if (KJHSMStubData::Format(record, blob))
    {
        FUZZ_CHECK(blob.size() <= KJHSMStubData::kMaxBytes && blob.back() == '\0', "[" + FuzzShow(blob) + "]");
        ReparseData back;
        FUZZ_CHECK(KJHSMStubData::Parse(blob.data(), blob.size(), back) && SameRecord(record, back),
                   "[" + FuzzShow(blob) + "]");
    }
    else
    {
        // Only a text with a line feed or a NUL, or a blob over the limit, is refused: everything
        // but the two texts takes at most about 390 bytes.
        const bool badText = record.dataVersionGUID.find_first_of(std::string("\n\0", 2)) != std::string::npos ||
                             record.ownerAppGUID.find_first_of(std::string("\n\0", 2)) != std::string::npos;
        FUZZ_CHECK(badText || record.dataVersionGUID.size() + record.ownerAppGUID.size() > 600,
                   "a record was refused: [" + FuzzShow(record.dataVersionGUID) + "] [" +
                       FuzzShow(record.ownerAppGUID) + "]");
    }
    return 0;
}
