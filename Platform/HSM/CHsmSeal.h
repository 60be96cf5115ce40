#pragma once
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "Base/CZuError.h"
#include "Platform/HSM/CHsmFileHandle.h"

// The agent's record of a stub, its seal: <home>/HSM/seals/<volume>_<inode> (the agent's own
// file, 0600 in a folder of mode 0750, reached as the service), where volume is the identity of
// the stub's file system (CHsmVolume: its UUID, which stays when the volume comes back on another
// device number; the device number on a file system that gives no identity). One line:
// "KJHSMSEAL" and tab-separated fields
//
//   device inode size mtime-s mtime-ns ctime-s ctime-ns ref1 ref2 ref3 owner
//   state birth-s birth-ns mark-sum data-sum data-bytes copy-sum volume handle
//
// (numbers decimal, unsigned ones as their signed reading; sums SHA-256 in hex; device the stub's
// device number when it was sealed). Four layouts read: the first ends before the owner, the
// second after it (both recognise a stub by its change time), the third before the volume (all
// three filed as <device>_<inode>, and still found there), the fourth ends with the volume, the
// fifth, written now, with the stub's file handle (CHsmFileHandle, "<type>.<hex>"), which carries
// the inode's generation: a later file of the same inode number has another. A stub on a file
// system that gives no handles gets a seal of the fourth layout. The third to fifth go on with
//   - state: "stubbing" from before the data is released until the stub is complete, then
//     "stub". A stubbing seal records what the file will be: its data-sum is the content the stub
//     will hold, its change time and data-bytes are 0;
//   - birth: the file's birth time (0 0 where the file system keeps none), which tells the seal
//     of an earlier file of the same inode number from the file's own;
//   - mark-sum: the checksum of the stub data (the attribute) the stub was given;
//   - data-sum, data-bytes: the checksum of the content the stub holds (CHsmStubContent) and how
//     many bytes of data (not hole) it held when it was sealed;
//   - copy-sum: the checksum of the archive copy, checked when the data comes back.
class CHsmSeal
{
public:
    enum ELayout
    {
        eLayoutNoOwner = 1,
        eLayoutChangeTime = 2,
        eLayoutContent = 3,
        eLayoutVolume = 4,
        eLayoutHandle = 5
    };
    enum EState
    {
        eStubbing,
        eComplete
    };

    ELayout layout = eLayoutContent;
    EState state = eComplete;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    struct timespec mtime = {0, 0};
    struct timespec ctime = {0, 0};
    uint64_t ref1 = 0;
    uint64_t ref2 = 0;
    uint64_t ref3 = 0;
    int64_t owner = 0;
    struct timespec birth = {0, 0};
    std::string markSum;
    std::string dataSum;
    uint64_t dataBytes = 0;
    std::string copySum;
    // The identity of the stub's file system (CHsmVolume); for a seal of an older layout, the
    // device number.
    std::string volume;
    // The stub's file handle (fifth layout; unknown in the earlier ones).
    CHsmFileHandle handle;
    // Read found the seal filed under the device number (not stored).
    bool bFiledByDevice = false;

    // <home>/HSM/seals
    static std::string Folder();
    // The seal of the file with this volume identity and inode.
    static std::string PathOf(const std::string& volume, uint64_t inode);

    // The line of the seal (fifth layout; the fourth when the handle is unknown).
    std::string Text() const;
    // Reads a seal's text; false (the record then undefined) when it does not read exactly.
    static bool Parse(const std::string& text, CHsmSeal& seal);

    // The seal of the file with this volume identity, device number and inode: the one filed
    // under the volume, else one of an older layout filed under the device number (its volume
    // then set to this one, so that a seal written back is filed under the volume). bFound false
    // (success) when there is none; an error when it cannot be read or does not read (the error
    // says which seal).
    static CZuError Read(const std::string& volume, uint64_t device, uint64_t inode, CHsmSeal& seal, bool& bFound);
    // Writes the seal under its volume and inode atomically and durably (the folder made when
    // missing, the file and the folder synced), replacing any seal there.
    CZuError Write() const;
    // Removes the seal (filed under its volume and inode, or where Read found it; none is no
    // error) and syncs the folder.
    static CZuError Remove(const CHsmSeal& seal);

    // The birth time of an open file; {0, 0} when its file system keeps none.
    static struct timespec BirthOf(int fd);
    // Whether the seal is of an earlier file that had the inode number of the file with this
    // birth time: both birth times known and different.
    bool IsOfEarlierFile(const struct timespec& fileBirth) const;
    // Whether the seal (of the fifth layout) records another file handle than the open file's
    // (CHsmFileHandle::SameFile: one file's handle in either generic form is the same): it is of
    // an earlier file of that inode number. False where either handle is unknown (the
    // seal is then judged as one of the fourth layout).
    bool HandleDiffers(int fd) const;
    // Whether the seal is of an earlier file of the inode number of the open file: by its birth
    // time (IsOfEarlierFile) or by its handle (HandleDiffers).
    bool IsOfEarlierFileThan(int fd) const;
};
