/*
 * Converts stub data to and from a text blob and reads that blob from a file's extended attribute.
 * The blob is a magic line, then "name=value" lines in fixed order, optionally the identity lines,
 * and a closing NUL. Format and Parse share the name tables and the limits, so what Format
 * produces, Parse accepts. Both ReadAttribute overloads, kjhsm_stub2meta and ParseStubData go
 * through Parse, which makes it the single judge of what valid stub data is. Outputs are written
 * only once everything has been accepted.
 */
#include "Platform/HSM/KJHSMStubData.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace
{
// The order is the format: Format fills its values and Parse picks them by these positions, such
// as values[6] for dataVersionGUID. A name moved or inserted here must be matched in both, and
// blobs already stored would no longer parse.
const char* const kNames[] = {"version",       "archiveRef1", "archiveRef2",     "archiveRef3",
                              "originalSize",  "stubType",    "dataVersionGUID", "ownerAppId",
                              "ownerAppGUID",  "migrationTime", "originalMTime"};
const size_t kFieldCount = sizeof(kNames) / sizeof(kNames[0]);
// The lines that name the file the stub was made of, after the fields above.
const char* const kIdentityNames[] = {"device", "inode", "mtimeNsec"};
const size_t kIdentityCount = sizeof(kIdentityNames) / sizeof(kIdentityNames[0]);
// The largest nanosecond part of a timestamp; one more would be a full second.
const int64_t kMaxNsec = 999999999;

// The length 2 is needed, as the literal would otherwise end at its NUL and only line feeds would
// be searched for. Either character inside a value would break the blob: one ends a line, the
// other the whole text.
bool IsPlainText(const std::string& text) { return text.find_first_of(std::string("\n\0", 2)) == std::string::npos; }

// Accepts digits only, with no sign or blank. Twenty characters are enough for the largest value,
// 18446744073709551615. On failure value is untouched.
bool ParseUnsigned(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t result = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying, so nothing wraps. With result 1844674407370955161 a next digit
        // 5 still fits and gives the maximum; for 6 the bound drops to 1844674407370955160 and the
        // text is refused.
        if (result > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

// One leading "-" is taken off and the rest must be plain digits, so "--5" and "+5" fail. The
// bounds low and high are inclusive.
bool ParseSigned(const std::string& text, int64_t low, int64_t high, int64_t& value)
{
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    if (!ParseUnsigned(negative ? text.substr(1) : text, magnitude))
        return false;
    if (negative)
    {
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1)
            return false;
        // The lowest int64_t has a magnitude one above the highest, so it cannot be made by
        // negating a positive int64_t and is given directly.
        value = magnitude == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                                : -int64_t(magnitude);
    }
    else
    {
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
            return false;
        value = int64_t(magnitude);
    }
    return value >= low && value <= high;
}

bool ParseInt32(const std::string& text, int32_t& value)
{
    int64_t wide = 0;
    // Range-checked while still 64 bits wide, so "2147483648" is refused instead of being cut by
    // the cast below.
    if (!ParseSigned(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), wide))
        return false;
    value = int32_t(wide);
    return true;
}

bool ParseInt64(const std::string& text, int64_t& value)
{
    return ParseSigned(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), value);
}
}  // namespace

bool KJHSMStubData::Format(const ReparseData& data, std::string& blob)
{
    // Only version 1 is written, as Parse accepts no other. The two texts are the only values not
    // made from numbers, so only they can hold a character that breaks the lines.
    if (data.version != 1 || !IsPlainText(data.dataVersionGUID) || !IsPlainText(data.ownerAppGUID))
        return false;
    const std::string values[kFieldCount] = {
        std::to_string(data.version),       std::to_string(data.archiveRef1), std::to_string(data.archiveRef2),
        std::to_string(data.archiveRef3),   std::to_string(data.originalSize), std::to_string(data.stubType),
        data.dataVersionGUID,               std::to_string(data.ownerAppId),  data.ownerAppGUID,
        std::to_string(data.migrationTime), std::to_string(data.originalMTime)};
    std::string text = std::string(kMagic) + "\n";
    for (size_t i = 0; i < kFieldCount; ++i)
        text += std::string(kNames[i]) + "=" + values[i] + "\n";
    if (data.hasIdentity)
    {
        // The same range as in Parse; otherwise a blob could be written that can never be read
        // back.
        if (data.mtimeNsec < 0 || data.mtimeNsec > kMaxNsec)
            return false;
        const std::string identity[kIdentityCount] = {std::to_string(data.device), std::to_string(data.inode),
                                                      std::to_string(data.mtimeNsec)};
        for (size_t i = 0; i < kIdentityCount; ++i)
            text += std::string(kIdentityNames[i]) + "=" + identity[i] + "\n";
    }
    // The NUL is part of the blob and counts towards kMaxBytes, within which Parse has to find it.
    text.push_back('\0');
    if (text.size() > kMaxBytes)
        return false;
    blob.swap(text);
    return true;
}

bool KJHSMStubData::Parse(const void* bytes, size_t size, ReparseData& data)
{
    if (!bytes)
        return false;
    const char* text = static_cast<const char*>(bytes);
    // Bytes past kMaxBytes are never looked at, and what follows the first NUL is ignored, so a
    // caller may pass a buffer longer than the blob.
    const size_t limit = size < kMaxBytes ? size : kMaxBytes;
    const void* nul = memchr(text, '\0', limit);
    if (!nul)
        return false;
    const std::string blob(text, static_cast<const char*>(nul) - text);

    // The magic line, the fields in their order, and nothing after the last line feed.
    std::string values[kFieldCount];
    size_t pos = 0;
    auto nextLine = [&blob, &pos](std::string& line) {
        // A line counts only with its line feed, so a blob cut off in the middle of a line is
        // refused.
        const size_t end = blob.find('\n', pos);
        if (end == std::string::npos)
            return false;
        line = blob.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string line;
    if (!nextLine(line) || line != kMagic)
        return false;
    // The prefix includes "=", so a longer name that merely starts the same does not match. The
    // value is the rest of the line; it may be empty or contain "=" itself.
    auto nextField = [&nextLine, &line](const char* name, std::string& value) {
        const std::string prefix = std::string(name) + "=";
        if (!nextLine(line) || line.compare(0, prefix.size(), prefix) != 0)
            return false;
        value = line.substr(prefix.size());
        return true;
    };
    for (size_t i = 0; i < kFieldCount; ++i)
        if (!nextField(kNames[i], values[i]))
            return false;
    // The identity lines come all or not at all.
    const bool bIdentity = pos != blob.size();
    std::string identity[kIdentityCount];
    // Text left after the last field must be identity lines. Without any, the loop does not run
    // and the blob is still valid, just without an identity.
    for (size_t i = 0; bIdentity && i < kIdentityCount; ++i)
        if (!nextField(kIdentityNames[i], identity[i]))
            return false;
    if (pos != blob.size())
        return false;

    // Filled apart from data, so that a bad number in a late field leaves the caller's record
    // unchanged.
    ReparseData parsed;
    if (!ParseInt32(values[0], parsed.version) || parsed.version != 1 || !ParseUnsigned(values[1], parsed.archiveRef1) ||
        !ParseUnsigned(values[2], parsed.archiveRef2) || !ParseUnsigned(values[3], parsed.archiveRef3) ||
        !ParseInt64(values[4], parsed.originalSize) || !ParseInt32(values[5], parsed.stubType) ||
        !ParseInt64(values[7], parsed.ownerAppId) || !ParseInt64(values[9], parsed.migrationTime) ||
        !ParseInt64(values[10], parsed.originalMTime))
        return false;
    parsed.dataVersionGUID = values[6];
    parsed.ownerAppGUID = values[8];
    if (bIdentity)
    {
        if (!ParseUnsigned(identity[0], parsed.device) || !ParseUnsigned(identity[1], parsed.inode) ||
            !ParseSigned(identity[2], 0, kMaxNsec, parsed.mtimeNsec))
            return false;
        parsed.hasIdentity = true;
    }
    data = parsed;
    return true;
}

namespace
{
// The attribute's value as lgetxattr or fgetxattr read it into the buffer (length, or negative
// with errno): see ReadAttribute.
bool TakeAttribute(char (&buffer)[KJHSMStubData::kMaxBytes + 1], ssize_t length, std::string& blob, ReparseData& data,
                   int& errnum)
{
    errnum = 0;
    if (length < 0)
    {
        // No attribute, a value longer than any blob, or a file (a link) that cannot carry one:
        // not a stub. Anything else is a failure of the look.
        if (errno != ENODATA && errno != ERANGE && errno != ENOTSUP && errno != EPERM)
            errnum = errno;
        return false;
    }
    // The buffer is one byte larger than the size the read was given, so there is room for this
    // NUL even at full length. It lets a value stored without its own NUL parse, provided it is
    // shorter than kMaxBytes.
    buffer[length] = '\0';
    ReparseData parsed;
    // False with errnum 0: the attribute was read but holds no valid stub data, so the file is
    // simply no stub.
    if (!KJHSMStubData::Parse(buffer, size_t(length) + 1, parsed))
        return false;
    // Cut at the first NUL and kept with it, so bytes stored after it do not reach the caller.
    blob.assign(buffer, strlen(buffer) + 1);
    data = parsed;
    return true;
}
}  // namespace

bool KJHSMStubData::ReadAttribute(const std::string& path, std::string& blob, ReparseData& data, int& errnum)
{
    char buffer[kMaxBytes + 1];
    // lgetxattr looks at a link itself and not at its target. The size passed is kMaxBytes and not
    // the buffer's, which keeps the last byte free for TakeAttribute; a longer value fails with
    // ERANGE.
    return TakeAttribute(buffer, lgetxattr(path.c_str(), kAttributeName, buffer, kMaxBytes), blob, data, errnum);
}

// Reads from the file already open, so a rename or replacement at its path cannot change which
// file is examined.
bool KJHSMStubData::ReadAttribute(int fd, std::string& blob, ReparseData& data, int& errnum)
{
    char buffer[kMaxBytes + 1];
    return TakeAttribute(buffer, fgetxattr(fd, kAttributeName, buffer, kMaxBytes), blob, data, errnum);
}

bool kjhsm_stub2meta(const void* bytes, int* pStubType, int64_t* pOriginalSize, char* /*pReserved*/, int /*source*/,
                     bool /*flag*/)
{
    ReparseData data;
    // No size comes with the bytes, so the caller must pass a buffer that holds a NUL or has
    // kMaxBytes readable bytes. Null bytes give false.
    if (!KJHSMStubData::Parse(bytes, KJHSMStubData::kMaxBytes, data))
        return false;
    // Either output may be null when the caller needs only the other, or only the verdict.
    if (pStubType)
        *pStubType = data.stubType;
    if (pOriginalSize)
        *pOriginalSize = data.originalSize;
    return true;
}

int ParseStubData(const std::vector<uint8_t>& bytes, ReparseData& data)
{
    // An empty vector holds no NUL and gives 0, with data unchanged.
    return KJHSMStubData::Parse(bytes.data(), bytes.size(), data) ? 1 : 0;
}
