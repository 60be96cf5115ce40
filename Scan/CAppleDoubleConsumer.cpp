/*
 * Pairs "._" entries with their main entries by looking at the disk, not by remembering items, so
 * the two may arrive in any order. Process splits on the name: a "._" entry is checked for a
 * header and then for its main entry, and any other entry is checked for a companion beside it.
 * Items that do not come from a directory walk pass straight through.
 */
#include "Scan/CAppleDoubleConsumer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Platform/ScanEngine/CFindFirstItem.h"

namespace
{
// The two-byte entry count at offset 24 is the last part that is read: 24 + 2 = 26.
const size_t kHeaderBytes = 26;
const unsigned char kMagicAndVersion[8] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
const char kPrefix[] = "._";

int OpenRegularNoWait(const std::string& strPath)
{
    // O_NOFOLLOW and O_NONBLOCK cover an entry swapped for a link or a FIFO after the caller's
    // lstat: the open fails or returns at once instead of hanging the scan.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(strPath.c_str(), flags | O_NOATIME);
    if (fd < 0 && errno == EPERM)  // O_NOATIME needs the file's owner (or the capability)
        fd = ::open(strPath.c_str(), flags);
    return fd;
}

bool Exists(const std::string& strPath)
{
    // lstat judges the entry itself, so a dangling symbolic link still counts as existing. Any
    // failure counts as absent.
    struct stat status;
    return ::lstat(strPath.c_str(), &status) == 0;
}
}  // namespace

CAppleDoubleConsumer::CAppleDoubleConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId)
    : CItemConsumerChain(ptrNext, llConsumerId)
{
}

CAppleDoubleConsumer::~CAppleDoubleConsumer() {}

bool CAppleDoubleConsumer::IsAppleDoubleFile(const std::string& strPath)
{
    // Look before opening: only a regular file can be a companion.
    struct stat status;
    if (::lstat(strPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < off_t(kHeaderBytes))
        return false;
    int fd = OpenRegularNoWait(strPath);
    if (fd < 0)
        return false;
    unsigned char header[kHeaderBytes];
    size_t got = 0;
    // The entry may have been replaced between the look and the open.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
    {
        // pread may return fewer bytes than asked for, so the loop goes on from the bytes already
        // held. An interrupted call is repeated; end of file or another error leaves got below 26,
        // and the test after the loop then fails.
        while (got < kHeaderBytes)
        {
            ssize_t n = ::pread(fd, header + got, kHeaderBytes - got, off_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
    }
    ::close(fd);
    return got == kHeaderBytes && std::memcmp(header, kMagicAndVersion, sizeof(kMagicAndVersion)) == 0 &&
           (header[24] != 0 || header[25] != 0);
}

CZuError CAppleDoubleConsumer::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem || !dynamic_cast<CFindFirstItem*>(ptrItem.get()))
    {
        if (ptrItem)
            LOG(5, "Not a FFI '%s'", ptrItem->GetSourceFullyQualifiedItemName().c_str());
        return CItemConsumerChain::Process(ptrItem);
    }
    LOG(3, "Check if filename starts with ._");
    const std::string strName = ptrItem->GetItemName();
    const std::string strParent = ptrItem->GetLocalFullyQualifiedParentFolder();
    // The size test keeps an entry named just "._" out of this branch, as it would leave an empty
    // main name.
    if (strName.size() > 2 && strName.compare(0, 2, kPrefix) == 0)
    {
        if (!IsAppleDoubleFile(ptrItem->GetLocalFullyQualifiedItemName()))
            return CItemConsumerChain::Process(ptrItem);
        // The parts are joined without a separator, so the parent must end in one: "/d/" and "._a"
        // give "/d/a".
        const std::string strMain = strParent + strName.substr(2);
        LOG(3, "Check if source file %s exists", strMain.c_str());
        if (Exists(strMain))
            return CZuError::Success();  // folded into its main entry
        return CItemConsumerChain::Process(ptrItem);
    }
    const std::string strCompanion = strParent + kPrefix + strName;
    LOG(3, "Check if %s exists and if it is AppleDouble", strCompanion.c_str());
    // The flag must be on the item before it is forwarded, for the later links to see it.
    if (IsAppleDoubleFile(strCompanion))
        ptrItem->SetAppleDoubleFile(true);
    return CItemConsumerChain::Process(ptrItem);
}
