#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

// The tag a recall gives the file it makes until that file is in place (CHsmRecallFile): the
// attribute "user.skerro.recall" holding "<volume>_<inode>" of the stub, the volume its identity
// (CHsmVolume), or, as recalls tagged before volumes had one, its device number in decimal.
//
// The tag is the file owner's to write: it tells which stub a file says it was recalled from and
// nothing more. What it names counts only as far as the stub and its seal prove it
// (CHsmExchangedRecall).
class CHsmRecallTag
{
public:
    static constexpr const char* kAttribute = "user.skerro.recall";

    // The tag of a recall of the open stub with this status.
    static std::string Of(int fd, const struct stat& status);
    // The inode the tag of the open file (with this status) names on the file's own volume; 0 when
    // it carries none, or one that names another volume or is no tag.
    static uint64_t InodeNamed(int fd, const struct stat& status);
    // The same for the file `name` in the open folder (not followed when it is a link), a file on
    // the folder's volume (volume: its identity, device its number).
    static uint64_t InodeNamedAt(int folder, const std::string& name, const std::string& volume, uint64_t device);
    // Takes the tag off the open file in place at path; a tag that cannot be taken off is logged
    // (it only marks a file a recall made).
    static void Remove(int fd, const std::string& path);

private:
    // The inode a tag's text names on the volume of this identity and device number; 0 otherwise.
    static uint64_t Parse(const char* value, ssize_t length, const std::string& volume, uint64_t device);
};
