#include "Platform/Services/CUserAccessGrants.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/auto_handle.h"
#include "Platform/Services/CPosixAcl.h"

namespace
{
// Opens the entry (O_PATH) reached from the anchor by the relative path, following no symbolic
// link below the anchor; -1 with errno otherwise.
int OpenBelow(const std::string& anchor, const std::string& relative)
{
    auto_handle fd(::open(anchor.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_valid())
        return -1;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= relative.size())
    {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(start, end - start);
        if (part == "." || part == "..")
        {
            errno = EINVAL;
            return -1;
        }
        if (!part.empty())
            parts.push_back(part);
        start = end + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | (i + 1 < parts.size() ? O_DIRECTORY : 0);
        auto_handle next(::openat(fd.get(), parts[i].c_str(), flags));
        if (!next.is_valid())
            return -1;
        fd = std::move(next);
    }
    return fd.release();
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The access ACL of the open entry: true with the value, false without one; -1 on failure.
int ReadAcl(const std::string& procPath, std::string& value)
{
    value.clear();
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const ssize_t size = ::getxattr(procPath.c_str(), CPosixAcl::kAccessAttribute, nullptr, 0);
        if (size < 0)
            return errno == ENODATA ? 0 : -1;
        value.resize(size_t(size));
        const ssize_t got = ::getxattr(procPath.c_str(), CPosixAcl::kAccessAttribute, &value[0], value.size());
        if (got >= 0)
        {
            value.resize(size_t(got));
            return 1;
        }
        if (errno != ERANGE)
            return -1;
    }
    errno = EAGAIN;
    return -1;
}

bool IsAclRefusal(int error) { return error == EOPNOTSUPP || error == ENOTSUP; }
}  // namespace

CUserAccessGrants::CUserAccessGrants(uint32_t uid, uint32_t gid, const std::string& userName) : m_uid(uid)
{
    int count = 32;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        m_groups.assign(size_t(count), 0);
        int got = count;
        if (getgrouplist(userName.c_str(), gid_t(gid), m_groups.data(), &got) >= 0)
        {
            m_groups.resize(size_t(got));
            return;
        }
        count = got > count ? got : count * 2;
    }
    m_groups.assign(1, gid_t(gid));
}

CUserAccessGrants::~CUserAccessGrants()
{
    if (Count() != 0)
        Revoke();
}

CZuError CUserAccessGrants::GrantPath(const std::string& path, unsigned filePerms, unsigned folderPerms)
{
    std::string parent, name;
    if (path.empty() || FXPath::SplitParentPath(path, parent, name).IsError() || name.empty())
        return CZuError::Success();
    return Grant(parent.empty() ? std::string(".") : parent, name, filePerms, folderPerms);
}

CZuError CUserAccessGrants::Grant(const std::string& anchor, const std::string& relative, unsigned filePerms,
                                  unsigned folderPerms)
{
    const std::string shown = relative.empty() ? anchor : anchor + "/" + relative;
    if (anchor.empty())
        return CZuError::Success();
    auto_handle fd(OpenBelow(anchor, relative));
    if (!fd.is_valid())
    {
        if (errno != ENOENT)
            LOG(1, "Access for uid [%u] not granted on [%s]: %s", m_uid, shown.c_str(), strerror(errno));
        return CZuError::Success();
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return CZuError::Success();
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    {
        LOG(1, "Access for uid [%u] not granted on [%s]: not a regular file or folder (links are not followed)",
            m_uid, shown.c_str());
        return CZuError::Success();
    }
    if (S_ISREG(st.st_mode) && st.st_nlink > 1)
    {
        LOG(1, "Access for uid [%u] not granted on [%s]: the file has %lu names", m_uid, shown.c_str(),
            (unsigned long)st.st_nlink);
        return CZuError::Success();
    }
    const unsigned perms = (S_ISDIR(st.st_mode) ? folderPerms : filePerms) & 7u;
    if (perms == 0)
        return CZuError::Success();
    const std::string proc = ProcPath(fd.get());
    std::string value;
    const int read = ReadAcl(proc, value);
    if (read < 0)
    {
        if (IsAclRefusal(errno))
            return FXErrorUtil::ErrorErrNo(FXLOC, EOPNOTSUPP,
                                           "The file system of [%s] does not take access control lists; it is not "
                                           "opened to uid %u",
                                           shown.c_str(), m_uid);
        LOG(-1, "Cannot read the access list of [%s]: %s", shown.c_str(), strerror(errno));
        return CZuError::Success();
    }
    CPosixAcl::Entries entries;
    if (read == 1 && !CPosixAcl::Decode(value, entries))
    {
        LOG(-1, "The access list of [%s] is not understood; it is left as it is", shown.c_str());
        return CZuError::Success();
    }
    if (CPosixAcl::HasAccess(m_uid, m_groups, st.st_uid, st.st_gid, st.st_mode, entries, perms))
        return CZuError::Success();

    const CPosixAcl::Entries granted =
        CPosixAcl::WithUser(entries.empty() ? CPosixAcl::FromMode(st.st_mode) : entries, m_uid, perms);
    const std::string encoded = CPosixAcl::Encode(granted);
    if (::setxattr(proc.c_str(), CPosixAcl::kAccessAttribute, encoded.data(), encoded.size(), 0) != 0)
    {
        const int error = errno;
        if (IsAclRefusal(error))
            return FXErrorUtil::ErrorErrNo(FXLOC, EOPNOTSUPP,
                                           "The file system of [%s] refuses access control lists; it is not opened "
                                           "to uid %u",
                                           shown.c_str(), m_uid);
        LOG(-1, "Cannot grant uid [%u] access to [%s]: %s", m_uid, shown.c_str(), strerror(error));
        return CZuError::Success();
    }
    m_grants.push_back(SGrant{anchor, relative, st.st_dev, st.st_ino, read == 1, value, mode_t(st.st_mode & 07777)});
    LOG(10, "Granted [%o] to uid [%u] on [%s]", perms, m_uid, shown.c_str());
    return CZuError::Success();
}

CZuError CUserAccessGrants::RenameAside(const std::string& folder, const std::string& name, const std::string& suffix)
{
    auto_handle fd(OpenBelow(folder, ""));
    if (!fd.is_valid())
        return CZuError::Success();
    const std::string aside = name + suffix;
    if (::renameat(fd.get(), name.c_str(), fd.get(), aside.c_str()) != 0)
    {
        if (errno != ENOENT)
            LOG(1, "Cannot rename [%s/%s] to [%s]: %s", folder.c_str(), name.c_str(), aside.c_str(), strerror(errno));
        return CZuError::Success();
    }
    m_renames.push_back(SRename{folder, name, aside});
    return CZuError::Success();
}

bool CUserAccessGrants::RevokeOne(const SGrant& grant)
{
    const std::string shown = grant.relative.empty() ? grant.anchor : grant.anchor + "/" + grant.relative;
    auto_handle fd(OpenBelow(grant.anchor, grant.relative));
    struct stat st;
    if (!fd.is_valid() || ::fstat(fd.get(), &st) != 0 || st.st_dev != grant.device || st.st_ino != grant.inode)
    {
        // Gone or replaced: the entry that was granted no longer exists under this name.
        LOG(1, "Access of uid [%u] on [%s]: the entry is gone or replaced; nothing to take back", m_uid,
            shown.c_str());
        return true;
    }
    const std::string proc = ProcPath(fd.get());
    int result = grant.hadAcl
                     ? ::setxattr(proc.c_str(), CPosixAcl::kAccessAttribute, grant.acl.data(), grant.acl.size(), 0)
                     : ::removexattr(proc.c_str(), CPosixAcl::kAccessAttribute);
    if (result != 0 && !(errno == ENODATA && !grant.hadAcl))
    {
        LOG(-1, "Cannot take back the access of uid [%u] on [%s]: %s", m_uid, shown.c_str(), strerror(errno));
        return false;
    }
    if (::chmod(proc.c_str(), grant.mode) != 0)
    {
        LOG(-1, "Cannot restore the mode [%o] of [%s]: %s", unsigned(grant.mode), shown.c_str(), strerror(errno));
        return false;
    }
    return true;
}

size_t CUserAccessGrants::Revoke()
{
    size_t failed = 0;
    for (auto it = m_grants.rbegin(); it != m_grants.rend(); ++it)
        if (!RevokeOne(*it))
            ++failed;
    m_grants.clear();
    for (auto it = m_renames.rbegin(); it != m_renames.rend(); ++it)
    {
        auto_handle fd(OpenBelow(it->folder, ""));
        if (!fd.is_valid() || ::renameat2(fd.get(), it->to.c_str(), fd.get(), it->from.c_str(), RENAME_NOREPLACE) != 0)
        {
            if (fd.is_valid() && errno == ENOENT)
                continue;
            LOG(-1, "Cannot rename [%s/%s] back to [%s]: %s", it->folder.c_str(), it->to.c_str(), it->from.c_str(),
                strerror(errno));
            ++failed;
        }
    }
    m_renames.clear();
    return failed;
}
