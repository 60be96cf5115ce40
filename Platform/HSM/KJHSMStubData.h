#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/HSM/ReparseData.h"

// The stub data ("stub blob") of the HSM stand-in: a self-delimiting text, at most kMaxBytes
// bytes with its terminating NUL, so that a reader needs no length:
//
//   KJHSMSTUB\n
//   version=1\n  archiveRef1=<u64>\n  archiveRef2=<u64>\n  archiveRef3=<u64>\n
//   originalSize=<i64>\n  stubType=<i32>\n  dataVersionGUID=<text>\n  ownerAppId=<i64>\n
//   ownerAppGUID=<text>\n  migrationTime=<i64>\n  originalMTime=<i64>\n
//   device=<u64>\n  inode=<u64>\n  mtimeNsec=<0..999999999>\n
//   \0
//
// one "name=value" line per member of ReparseData, in its order and nothing else (no blanks;
// numbers decimal, a "-" only for the signed ones; texts without line feeds). The last three
// lines name the file the stub was made of (KJHSMStubIdentity); stub data written before stubs
// named their file ends after originalMTime and still parses (hasIdentity false). A stub holds the
// blob in its extended attribute "user.PSTUB" and at the start of its data; anything that does
// not parse exactly so is not a stub.
class KJHSMStubData
{
public:
    static constexpr size_t kMaxBytes = 1000;
    static constexpr const char* kAttributeName = "user.PSTUB";
    static constexpr const char* kMagic = "KJHSMSTUB";

    // The blob of the record, NUL included; false (blob untouched) when a text holds a line feed
    // or a NUL, the version is not 1, or the blob would be longer than kMaxBytes.
    static bool Format(const ReparseData& data, std::string& blob);
    // Parses the blob at the start of the bytes: its NUL must lie within the first
    // min(size, kMaxBytes) bytes. False (data untouched) for anything else.
    static bool Parse(const void* bytes, size_t size, ReparseData& data);

    // Reads the stub blob of a file from its attribute, never following a link and never reading
    // the file's data (so its access time stays). True with the record when the attribute holds
    // a blob; false otherwise, with errnum 0 when the file simply is no stub (no attribute, or one
    // that does not parse) and the errno of the failure else.
    static bool ReadAttribute(const std::string& path, std::string& blob, ReparseData& data, int& errnum);
    // The same for an open file.
    static bool ReadAttribute(int fd, std::string& blob, ReparseData& data, int& errnum);
};

// The library's entry points on stub data.
//
// True when the bytes begin with a valid blob. The buffer's length is not given: the blob is
// looked for in its first kMaxBytes bytes, so the buffer must hold that many bytes or a NUL
// before its end (every caller's buffer holds at least 1024). When given, pStubType receives the
// stub type and pOriginalSize the original size; pReserved is never written. source and flag say
// where the bytes come from (attribute or file) and change nothing here.
bool kjhsm_stub2meta(const void* bytes, int* pStubType, int64_t* pOriginalSize, char* pReserved, int source, bool flag);
// Non-zero when the bytes hold a blob; fills the record.
int ParseStubData(const std::vector<uint8_t>& bytes, ReparseData& data);
