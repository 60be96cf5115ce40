/*
 * Gets the kernel's handle of an open file, opens a file again from such a handle, and converts
 * handles to and from text. Of fills the type and bytes, OpenOn hands the same two fields back to
 * the kernel, and Text and Parse carry them through hex. SameFile looks inside the bytes only when
 * two handles differ and both have a generic form. An empty byte string means an unknown handle
 * throughout.
 */
#include "Platform/HSM/CHsmFileHandle.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"

namespace
{
// Room for a handle of any length.
struct SHandleBuffer
{
    // The kernel puts the handle's bytes right behind the struct's header, so one array holds
    // both, aligned for the cast in Head().
    alignas(struct file_handle) unsigned char raw[sizeof(struct file_handle) + CHsmFileHandle::kMaxBytes];
    struct file_handle& Head() { return *reinterpret_cast<struct file_handle*>(raw); }
};

// The kernel's generic handle forms (FILEID_INO32_GEN, FILEID_INO32_GEN_PARENT, FILEID_INO64_GEN,
// FILEID_INO64_GEN_PARENT): the inode number (32 or 64 bits), then the 32-bit generation, in the
// machine's byte order, the parent's after them.
const int kIno32Gen = 1;
const int kIno32GenParent = 2;
const int kIno64Gen = 0x81;
const int kIno64GenParent = 0x82;

// The inode and generation of a handle of a generic form; false for any other.
bool InodeAndGeneration(const CHsmFileHandle& handle, uint64_t& inode, uint32_t& generation)
{
    const bool b64 = handle.nType == kIno64Gen || handle.nType == kIno64GenParent;
    if (!b64 && handle.nType != kIno32Gen && handle.nType != kIno32GenParent)
        return false;
    const size_t inodeBytes = b64 ? sizeof(uint64_t) : sizeof(uint32_t);
    // The 32-bit forms need at least 4 + 4 = 8 bytes, the 64-bit ones 8 + 4 = 12; parent data
    // behind that is ignored.
    if (handle.strBytes.size() < inodeBytes + sizeof(uint32_t))
        return false;
    if (b64)
        memcpy(&inode, handle.strBytes.data(), sizeof(uint64_t));
    else
    {
        uint32_t inode32 = 0;
        memcpy(&inode32, handle.strBytes.data(), sizeof(inode32));
        // Widened to 64 bits, so that a type 1 handle can equal a type 0x81 handle of the same
        // inode.
        inode = inode32;
    }
    memcpy(&generation, handle.strBytes.data() + inodeBytes, sizeof(generation));
    return true;
}
}  // namespace

bool CHsmFileHandle::SameFile(const CHsmFileHandle& other) const
{
    if (*this == other)
        return true;
    uint64_t inode = 0, otherInode = 0;
    uint32_t generation = 0, otherGeneration = 0;
    return InodeAndGeneration(*this, inode, generation) && InodeAndGeneration(other, otherInode, otherGeneration) &&
           inode == otherInode && generation == otherGeneration;
}

CZuError CHsmFileHandle::Of(int fd, CHsmFileHandle& handle)
{
    handle = CHsmFileHandle();
    SHandleBuffer buffer;
    memset(&buffer, 0, sizeof(buffer));
    // On the way in this is the room available; on success the kernel replaces it with the length
    // used.
    buffer.Head().handle_bytes = kMaxBytes;
    int nMount = 0;
    if (name_to_handle_at(fd, "", &buffer.Head(), &nMount, AT_EMPTY_PATH) != 0)
    {
        // Success with the handle still empty: callers have to ask IsKnown() before they use it.
        if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EOVERFLOW)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "name_to_handle_at failed");
    }
    handle.nType = buffer.Head().handle_type;
    handle.strBytes.assign(reinterpret_cast<const char*>(buffer.Head().f_handle), buffer.Head().handle_bytes);
    return CZuError::Success();
}

CZuError CHsmFileHandle::OpenOn(int nMount, int nFlags, auto_handle& file) const
{
    file.reset();
    // The fields are public, so the length is checked here: the memcpy below must not run past the
    // buffer.
    if (!IsKnown() || strBytes.size() > kMaxBytes)
        return FXErrorUtil::ErrorErrNo(FXLOC, EOPNOTSUPP, "No handle is known");
    SHandleBuffer buffer;
    memset(&buffer, 0, sizeof(buffer));
    buffer.Head().handle_bytes = (unsigned int)strBytes.size();
    buffer.Head().handle_type = nType;
    memcpy(buffer.Head().f_handle, strBytes.data(), strBytes.size());
    // nMount is an open descriptor on the file system, not the mount id that name_to_handle_at
    // reports.
    file.reset(open_by_handle_at(nMount, &buffer.Head(), nFlags | O_CLOEXEC));
    if (!file.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "open_by_handle_at failed");
    return CZuError::Success();
}

std::string CHsmFileHandle::Text() const
{
    if (!IsKnown())
        return std::string();
    static const char kDigits[] = "0123456789abcdef";
    std::string strText = std::to_string(nType) + ".";
    for (unsigned char c : strBytes)
    {
        // High half first: type 1 with the bytes 0x0a 0xff becomes "1.0aff".
        strText += kDigits[c >> 4];
        strText += kDigits[c & 15];
    }
    return strText;
}

bool CHsmFileHandle::Parse(const std::string& strText, CHsmFileHandle& handle)
{
    handle = CHsmFileHandle();
    const size_t nDot = strText.find('.');
    if (nDot == std::string::npos)
        return false;
    const std::string strType = strText.substr(0, nDot);
    const std::string strHex = strText.substr(nDot + 1);
    // Nine digits at most keep atoi within an int, and 128 bytes allow at most 256 hex digits.
    if (strType.empty() || strType.size() > 9 || strType.find_first_not_of("0123456789") != std::string::npos || strHex.empty() ||
        strHex.size() % 2 != 0 || strHex.size() / 2 > kMaxBytes)
        return false;
    handle.nType = atoi(strType.c_str());
    for (size_t n = 0; n < strHex.size(); n += 2)
    {
        const int nHigh = FXString::HexDigitValue(strHex[n]);
        const int nLow = FXString::HexDigitValue(strHex[n + 1]);
        // The type and the earlier bytes are already in handle here, so its content counts only
        // when Parse returns true.
        if (nHigh < 0 || nLow < 0)
            return false;
        handle.strBytes += char((nHigh << 4) | nLow);
    }
    return true;
}
