/*
 * Keeps the agent's password-sealing key in a small text file and loads it into memory. Load
 * checks the agent home, then calls Read; when the file is missing and the caller allows it, Load
 * calls Create and then Read again. Create does not touch m_key: it only puts a file in place, so
 * the key in use is one that has passed Read's checks. Bytes() holds a usable key only after Load
 * has returned success.
 */
#include "Platform/Config/CPasswordKey.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CTrustedPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"

namespace
{
const char kFileName[] = "password.key";
// 32 key bytes give 64 digits, plus the line feed: 65 bytes.
const size_t kTextBytes = CPasswordKey::kKeyBytes * 2 + 1;   // hex digits and the line feed

void Wipe(std::string& text)
{
    // explicit_bzero is used because the compiler may drop a plain memset of memory that is not
    // read again.
    if (!text.empty())
        explicit_bzero(&text[0], text.size());
}

// Whole writes of a small buffer (a short write is retried, an interrupted one too).
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes no bytes counts as a failure; otherwise the loop could spin without
        // progress.
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}
} // namespace

CPasswordKey::CPasswordKey() { memset(m_key, 0, sizeof(m_key)); }

CPasswordKey::~CPasswordKey() { explicit_bzero(m_key, sizeof(m_key)); }

std::string CPasswordKey::Path() { return CAgentHome::Root() + "/" + kFileName; }

CZuError CPasswordKey::Load(bool bCreate)
{
    CZuError error = CAgentHome::CheckRoot();
    if (error.IsError())
        return error.Push(FXLOC);
    bool bMissing = false;
    error = Read(bMissing);
    // Three outcomes end here: the key was read, the file was refused, or it is missing and may
    // not be made. A refused file never reaches Create.
    if (!bMissing || !bCreate)
        return error.IsError() ? error.Push(FXLOC) : error;
    error = Create();
    if (error.IsError())
        return error.Push(FXLOC);
    // Read back what is in place now: this agent's key, or the one another made first.
    error = Read(bMissing);
    return error.IsError() ? error.Push(FXLOC) : error;
}

// Sets bMissing only when the file does not exist, and still returns an error then, so that Load
// can tell an absent key from a refused one.
CZuError CPasswordKey::Read(bool& bMissing)
{
    bMissing = false;
    const std::string path = Path();
    auto_handle fd;
    struct stat status;
    CZuError error = FXFile::OpenForReading(path, FXFile::eReadSmallFile, fd, status);
    if (error.IsError())
    {
        bMissing = FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound);
        if (bMissing)
            return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFileNotFound, error,
                                                   "The password key [%s] is missing: the passwords stored under it "
                                                   "cannot be read (store them again to make a new key)",
                                                   path.c_str());
        return error.Push(FXLOC, "Cannot open the password key [%s]", path.c_str());
    }
    // The descriptor just opened is the one examined and read: no second lookup of the name.
    if (status.st_uid != geteuid())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                       "The password key [%s] is owned by %s, not by the agent's account (uid %u); "
                                       "it is refused (remove it and store the passwords again)",
                                       path.c_str(), CTrustedPath::Account(status.st_uid).c_str(), unsigned(geteuid()));
    // Mode 0640 leaves 040 under this mask and is refused; 0600 leaves 0 and passes.
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                       "The password key [%s] has mode %04o: group or others may use it, so it is "
                                       "refused (others may have read it: remove it and store the passwords again)",
                                       path.c_str(), unsigned(status.st_mode & 07777));
    std::string text;
    // A file of another size is not read at all: text stays empty and fails the form check below.
    if (status.st_size == off_t(kTextBytes))
    {
        error = FXFile::ReadOpenFile(fd.get(), text, kTextBytes);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot read the password key [%s]", path.c_str());
    }
    // The size is tested first, since back() on an empty string is undefined.
    bool bWellFormed = text.size() == kTextBytes && text.back() == '\n';
    for (size_t i = 0; bWellFormed && i < kKeyBytes; ++i)
    {
        const int hi = FXString::HexDigitValue(text[2 * i]);
        const int lo = FXString::HexDigitValue(text[2 * i + 1]);
        bWellFormed = hi >= 0 && lo >= 0;
        // The digits "a7" give hi 10 and lo 7, so the byte 0xa7. The first bad digit ends the
        // loop.
        m_key[i] = bWellFormed ? static_cast<unsigned char>((hi << 4) | lo) : 0;
    }
    Wipe(text);
    if (!bWellFormed)
    {
        // Bytes decoded before the bad digit are cleared, so no partial key remains.
        explicit_bzero(m_key, sizeof(m_key));
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "The password key [%s] is not %zu hex digits and a line feed; it is refused",
                                       path.c_str(), kKeyBytes * 2);
    }
    return CZuError::Success();
}

CZuError CPasswordKey::Create()
{
    const std::string path = Path();
    CZuError error = CAgentHome::EnsureFolder(CAgentHome::Root());
    if (error.IsError())
        return error.Push(FXLOC);

    unsigned char key[kKeyBytes];
    if (RAND_bytes(key, int(sizeof(key))) != 1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No random bytes for the password key [%s]", path.c_str());
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Reserving the full size keeps the string from reallocating as it grows, which would leave
    // digits in freed memory that Wipe cannot reach.
    text.reserve(kTextBytes);
    for (unsigned char b : key)
    {
        text += digits[b >> 4];
        text += digits[b & 0xf];
    }
    text += '\n';
    explicit_bzero(key, sizeof(key));

    // mkostemp makes a file of its own name, mode 0600, never through a link.
    std::string pattern = path + ".tmp.XXXXXX";
    // mkostemp overwrites the X's in place, so it needs a writable, zero-terminated buffer. The
    // temporary file shares the key's folder because link cannot cross file systems.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    auto_handle fd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd.is_valid())
    {
        Wipe(text);
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot create the password key [%s]", path.c_str());
    }
    const std::string tempPath(name.data());
    // The content is synced before the file gets its final name, so a crash should not leave
    // password.key with partial content.
    const bool bWritten = fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), text.data(), text.size()) &&
                          CAtomicFileWriter::SyncFile(fd.get()) == 0;
    // Saved at once, because the cleanup calls below may change errno.
    const int writeErrno = errno;
    Wipe(text);
    fd.reset();
    if (!bWritten)
    {
        unlink(tempPath.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, writeErrno, "Cannot write the password key [%s]", path.c_str())
            .Advise(EAdvice::eItemWritten, {path});
    }
    // link, unlike rename, never replaces a key another agent put in place meanwhile.
    const int linked = link(tempPath.c_str(), path.c_str());
    const int linkErrno = errno;
    // After a successful link both names refer to the same file, so removing the temporary one
    // leaves the key in place.
    unlink(tempPath.c_str());
    // EEXIST is no failure: another agent linked its key first, and Load reads that one next.
    if (linked != 0 && linkErrno != EEXIST)
        return FXErrorUtil::ErrorErrNo(FXLOC, linkErrno, "Cannot put the password key [%s] in place", path.c_str());
    // The new name is an entry of the folder, so the folder needs its own sync.
    error = CAtomicFileWriter::SyncFolderOf(path);
    if (error.IsError())
        return error.Push(FXLOC, "The password key [%s] is in place, but may not outlast a crash", path.c_str());
    return CZuError::Success();
}
