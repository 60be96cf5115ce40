#include "Platform/Config/QDPlatformInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/Services/CServiceIdentity.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/Config/CSettingsFile.h"

namespace
{
// Identity of the file content last parsed; a replaced or changed file differs in one of these.
struct FileKey
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec mtime = {0, 0};
    struct timespec ctime = {0, 0};

    bool operator==(const FileKey& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileKey KeyOf(const struct stat& st)
{
    FileKey key;
    key.device = st.st_dev;
    key.inode = st.st_ino;
    key.size = st.st_size;
    key.mtime = st.st_mtim;
    key.ctime = st.st_ctim;
    return key;
}

// The parsed settings file shared by all readers of the process.
struct SettingsCache
{
    std::mutex mutex;
    bool valid = false;
    std::string path;
    FileKey key;
    std::shared_ptr<const CSettingsFile> file;
    std::string lastLogged; // the last refusal logged, so that one cause is logged once per change
};

SettingsCache& Cache()
{
    static SettingsCache cache;
    return cache;
}

void ReportMalformed(const CSettingsFile& file, const std::string& path)
{
    for (const auto& line : file.GetMalformedLines())
        LOG(-1, "Skipping malformed line %d of settings file [%s]: [%s]", line.first, path.c_str(), line.second.c_str());
}

// An errno value for a refusal of the settings file.
int ErrnoOf(const CZuError& e)
{
    if (FXErrorUtil::IsErrNo(e))
        return FXErrorUtil::GetErrNo(e);
    if (FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
        return ENOENT;
    if (FXErrorUtil::IsWin32(e, FXWin32::kAccessDenied))
        return EACCES;
    return EINVAL;
}

// Reads and parses the settings file; a missing file is an empty one (key left zero).
CZuError ReadSettingsFile(const std::string& path, std::shared_ptr<CSettingsFile>& file, FileKey* key,
                          const FileKey* unchanged, bool& same)
{
    CServiceIdentity serviceIdentity;
    same = false;
    CZuError e = CAgentHome::CheckRoot();
    if (e.IsError())
        return e;
    auto_handle fd;
    struct stat st;
    e = FXFile::OpenForReading(path, FXFile::eReadSettings, fd, st);
    if (FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
    {
        file = std::make_shared<CSettingsFile>();
        return CZuError::Success();
    }
    // A refusal names the settings file and says it is not read: it is said as it is.
    if (FXErrorUtil::IsWin32(e, FXWin32::kAccessDenied))
        return e;
    if (e.IsError())
        return e.Push(FXLOC, "Cannot read the settings file");
    if (key)
        *key = KeyOf(st);
    if (unchanged && key && *unchanged == *key)
    {
        same = true;
        return CZuError::Success();
    }
    std::string text;
    e = FXFile::ReadOpenFile(fd.get(), text, FXFile::MaxBytes(FXFile::eReadSettings));
    if (e.IsError())
        return e.Push(FXLOC, "Cannot read the settings file [%s]", path.c_str());
    file = std::make_shared<CSettingsFile>();
    if (!file->Parse(text))
        return FXErrorUtil::ErrorErrNo(FXLOC, EFBIG, "Settings file [%s] refused: %s", path.c_str(),
                                       file->GetError().c_str());
    return CZuError::Success();
}

// The current content of the settings file (empty when missing or refused; a refusal is logged
// once and kept for CheckSettingsFile).
std::shared_ptr<const CSettingsFile> CurrentSettings(CZuError* refusal = nullptr)
{
    static const std::shared_ptr<const CSettingsFile> empty = std::make_shared<CSettingsFile>();
    // The service identity first, then the cache: the order of the writers, which take it around
    // their whole change.
    CServiceIdentity serviceIdentity;
    std::string path = CAgentHome::SettingsFile();
    SettingsCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.mutex);

    std::shared_ptr<CSettingsFile> file;
    FileKey key;
    bool same = false;
    const bool cached = cache.valid && cache.path == path;
    CZuError e = ReadSettingsFile(path, file, &key, cached ? &cache.key : nullptr, same);
    if (refusal)
        *refusal = e;
    if (e.IsError())
    {
        const std::string text = e.AsString(eErrorOutputText);
        if (text != cache.lastLogged)
            LOG(-1, "%s; the settings read as empty", text.c_str());
        cache.lastLogged = text;
        cache.valid = false;
        return empty;
    }
    cache.lastLogged.clear();
    if (same)
        return cache.file;
    ReportMalformed(*file, path);
    cache.valid = true;
    cache.path = path;
    cache.key = key;
    cache.file = file;
    return file;
}

// Read-modify-write of the settings file under the exclusive lock of "<file>.lock".
// Changes the settings file under its lock: change answers whether it changed the file (the file
// is then written whole) or an error that leaves it as it is. The error names the cause.
CZuError ModifySettings(const std::function<CZuError(CSettingsFile&, bool&)>& change)
{
    CServiceIdentity serviceIdentity;
    std::string path = CAgentHome::SettingsFile();
    CZuError e = CAgentHome::EnsureFolder(CAgentHome::Root());
    if (e.IsError())
        return e.Push(FXLOC, "The settings folder cannot be prepared");
    std::string lockPath = path + ".lock";
    auto_handle lockFd;
    e = FXFile::LockExclusive(lockPath, lockFd);
    if (e.IsError())
        return e.Push(FXLOC, "The settings lock file cannot be locked");

    std::shared_ptr<CSettingsFile> file;
    bool same = false;
    e = ReadSettingsFile(path, file, nullptr, nullptr, same);
    if (e.IsError())
        // Never replace a file that could not be read: its values would be lost.
        e.Push(FXLOC, "The settings file is not changed");
    else
    {
        bool changed = false;
        e = change(*file, changed);
        if (!e.IsError() && changed)
        {
            e = CAtomicFileWriter::WriteWholeFile(path, file->Render(), 0640);
            if (e.IsError())
                e.Push(FXLOC, "The settings file [%s] cannot be written", path.c_str());
        }
    }
    {
        SettingsCache& cache = Cache();
        std::lock_guard<std::mutex> guard(cache.mutex);
        cache.valid = false;
    }
    return e;
}

// The errno form of a settings change for the callers that take one; the cause goes to the log.
int ErrnoAndLog(const CZuError& e)
{
    if (!e.IsError())
        return 0;
    LOG(-1, "%s", e.AsString(eErrorOutputText).c_str());
    return ErrnoOf(e);
}

bool IsBlank(const std::string& text)
{
    return text.find_first_not_of(" \t") == std::string::npos;
}

// Settings are typed by their name: "n" or "b" then a capital letter is a number.
bool TakesNumber(const std::string& name)
{
    return name.size() > 1 && (name[0] == 'n' || name[0] == 'b') && name[1] >= 'A' && name[1] <= 'Z';
}

// The settings of LeftOutSettingsRead, each once (section and name without regard to ASCII case).
class LeftOutList
{
public:
    void Add(const QDPlatformInfo::LeftOutSetting& setting)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const QDPlatformInfo::LeftOutSetting& known : m_settings)
            if (FXString::MatchesNoCase(known.section, setting.section) && FXString::MatchesNoCase(known.name, setting.name))
                return;
        m_settings.push_back(setting);
    }
    std::vector<QDPlatformInfo::LeftOutSetting> Get()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_settings;
    }

private:
    std::mutex m_mutex;
    std::vector<QDPlatformInfo::LeftOutSetting> m_settings;
};

LeftOutList& LeftOutWhenRead()
{
    static LeftOutList list;
    return list;
}

// The most of a refused text a log line shows.
const size_t kMaxLoggedText = 200;

// A setting whose text is not a number is left out as if absent, but said in the log, so that a
// mistyped override does not go unseen; a blank one counts as not set.
bool ReadNumber(const std::string& section, const std::string& name, uint64_t& bits)
{
    std::string text;
    if (!CurrentSettings()->Get(section, name, text))
        return false;
    if (QDPlatformInfo::ParseNumber(text, bits))
        return true;
    if (!IsBlank(text))
    {
        LOG(-1, "Agent setting [%s] of [%s] is [%s], not a number (decimal or 0x hexadecimal, 64 bits); it is left out",
            name.c_str(), section.c_str(), text.substr(0, kMaxLoggedText).c_str());
        // One whose name does not mark it as a number is unknown to LeftOutSettings: kept for the
        // caller to say.
        if (!TakesNumber(name))
            LeftOutWhenRead().Add({section, name, text});
    }
    return false;
}
} // namespace

bool QDPlatformInfo::ParseNumber(const std::string& text, uint64_t& bits)
{
    size_t pos = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (pos == std::string::npos)
        return false;
    end += 1;
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-')
    {
        negative = text[pos] == '-';
        ++pos;
    }
    unsigned base = 10;
    if (end - pos > 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X'))
    {
        base = 16;
        pos += 2;
    }
    uint64_t value = 0;
    if (!FXString::ParseDigits(text, pos, end, base, UINT64_MAX, value))
        return false;
    if (negative)
    {
        if (value > uint64_t(INT64_MAX) + 1)
            return false;
        value = uint64_t(0) - value;
    }
    bits = value;
    return true;
}

CZuError QDPlatformInfo::CheckSettingsFile()
{
    CZuError refusal;
    CurrentSettings(&refusal);
    return refusal;
}

std::vector<std::pair<int, std::string>> QDPlatformInfo::MalformedLines()
{
    return CurrentSettings()->GetMalformedLines();
}

bool QDPlatformInfo::CheckValue(const std::string& name, const std::string& value, std::string& problem)
{
    return !TakesNumber(name) || IsBlank(value) || CheckNumber(name, value, problem);
}

bool QDPlatformInfo::CheckNumber(const std::string& name, const std::string& value, std::string& problem)
{
    uint64_t bits = 0;
    // A decimal number is written without a leading zero: "010" could be meant as 8 or as 10.
    // (A stored one is still read as decimal.)
    size_t digits = value.find_first_not_of(" \t+-");
    const bool leadingZero = digits != std::string::npos && digits + 1 < value.size() && value[digits] == '0' &&
                             value[digits + 1] >= '0' && value[digits + 1] <= '9';
    if (!leadingZero && ParseNumber(value, bits))
        return true;
    problem = "setting [" + name + "] takes a number (decimal with an optional sign, or 0x hexadecimal, 64 bits)" +
              (leadingZero ? std::string(" without a leading zero") : std::string()) + ", not [" +
              value.substr(0, kMaxLoggedText) + "]";
    return false;
}

std::vector<QDPlatformInfo::LeftOutSetting> QDPlatformInfo::LeftOutSettings()
{
    std::vector<LeftOutSetting> leftOut;
    uint64_t bits = 0;
    for (const CSettingsFile::Value& setting : CurrentSettings()->Values())
        if (TakesNumber(setting.name) && !IsBlank(setting.value) && !ParseNumber(setting.value, bits))
            leftOut.push_back({setting.section, setting.name, setting.value});
    return leftOut;
}

std::vector<QDPlatformInfo::LeftOutSetting> QDPlatformInfo::LeftOutSettingsRead()
{
    return LeftOutWhenRead().Get();
}

QDPlatformInfo::QDPlatformInfo() {}

QDPlatformInfo::QDPlatformInfo(const std::string& clientOrInstance) : m_focus(clientOrInstance) {}

QDPlatformInfo::~QDPlatformInfo() {}

void QDPlatformInfo::setFocus(const std::string& instance)
{
    m_focus = instance;
}

int QDPlatformInfo::getNumber(const std::string& section, const std::string& name, uint64_t& value) const
{
    uint64_t bits;
    if (!ReadNumber(section, name, bits))
        return 0;
    value = bits;
    return 1;
}

int QDPlatformInfo::getNumber(const std::string& section, const std::string& name, int64_t& value) const
{
    uint64_t bits;
    if (!ReadNumber(section, name, bits))
        return 0;
    value = int64_t(bits);
    return 1;
}

int QDPlatformInfo::getNumber(const std::string& section, const std::string& name, uint32_t& value) const
{
    uint64_t bits;
    if (!ReadNumber(section, name, bits))
        return 0;
    value = uint32_t(bits);
    return 1;
}

int QDPlatformInfo::getNumber(const std::string& section, const std::string& name, int32_t& value) const
{
    uint64_t bits;
    if (!ReadNumber(section, name, bits))
        return 0;
    value = int32_t(uint32_t(bits));
    return 1;
}

int QDPlatformInfo::getNumber(const std::string& section, const std::string& name, unsigned long long& value) const
{
    uint64_t bits;
    if (!ReadNumber(section, name, bits))
        return 0;
    value = bits;
    return 1;
}

int QDPlatformInfo::getNumber(const std::string& section, const std::string& name, long long& value) const
{
    uint64_t bits;
    if (!ReadNumber(section, name, bits))
        return 0;
    value = (long long)int64_t(bits);
    return 1;
}

int QDPlatformInfo::getString(const std::string& section, const std::string& name, std::string& value) const
{
    std::string text;
    if (!CurrentSettings()->Get(section, name, text) || text.empty())
        return 0;
    value.swap(text);
    return 1;
}

bool QDPlatformInfo::hasUnreadableValue(const std::string& section, const std::string& name) const
{
    return CurrentSettings()->HasMalformedValue(section, name);
}

int QDPlatformInfo::getRegInt(const std::string& section, const std::string& name, int& value) const
{
    return getNumber(section, name, value);
}

int QDPlatformInfo::setNumber(const std::string& section, const std::string& name, uint64_t value)
{
    return setString(section, name, std::to_string(value));
}

int QDPlatformInfo::setLongLong(const std::string& section, const std::string& name, int64_t value)
{
    return setString(section, name, std::to_string(value));
}

int QDPlatformInfo::setString(const std::string& section, const std::string& name, const std::string& value)
{
    return ErrnoAndLog(SetValue(section, name, value));
}

CZuError QDPlatformInfo::SetValue(const std::string& section, const std::string& name, const std::string& value)
{
    if (section.empty() || name.empty())
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "A setting needs a section and a name ([%s]/[%s])", section.c_str(),
                                       name.c_str());
    return ModifySettings([&](CSettingsFile& file, bool& changed) {
        changed = file.Set(section, name, value);
        if (changed)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, E2BIG,
                                       "Setting [%s] of [%s] is refused: the line would be longer than the %zu bytes a "
                                       "settings line may have",
                                       name.substr(0, 64).c_str(), section.substr(0, 64).c_str(), CSettingsFile::kMaxLineBytes);
    });
}

int QDPlatformInfo::setString(const std::string& section, const std::string& name, const char* value, size_t length)
{
    return setString(section, name, value ? std::string(value, length) : std::string());
}

int QDPlatformInfo::deleteValue(const std::string& section, const std::string& name)
{
    std::string missing;
    return ErrnoAndLog(RemoveValues(section, {name}, missing));
}

CZuError QDPlatformInfo::RemoveValues(const std::string& section, const std::vector<std::string>& names, std::string& strMissing)
{
    strMissing.clear();
    // A setting that is not there is said without the lock: a removal that removes nothing makes
    // nothing (neither the lock file nor the agent home). Under the lock it is looked for again.
    // A file that cannot be read is left to the change, which says why.
    CZuError refusal;
    std::shared_ptr<const CSettingsFile> current = CurrentSettings(&refusal);
    for (const std::string& name : names)
    {
        std::string value;
        if (!refusal.IsError() && !current->Get(section, name, value))
        {
            strMissing = name;
            return CZuError::Success();
        }
    }
    return ModifySettings([&](CSettingsFile& file, bool& changed) {
        for (const std::string& name : names)
            if (!file.Remove(section, name))
            {
                // The file is written only when every setting named was there.
                strMissing = name;
                return CZuError::Success();
            }
        changed = !names.empty();
        return CZuError::Success();
    });
}

bool QDPlatformInfo::isClusterGroupClient(const std::string& clientName) const
{
    std::string value;
    if (clientName.empty() || getString("Machines/" + clientName, "sClusterGroupClient", value) == 0)
        return false;
    return value[0] == 'Y' || value[0] == 'y';
}
