#pragma once
#include <cstdint>
#include <memory>
#include <string>

// The previous job's dir change as the evaluators see it: a presence lookup by source path and
// kind, and the match of a folder (or file) the scan found with the one recorded at its path.
// Implementations answer concurrent lookups from every scan thread while the dir-change
// writers flush records into the same index: the evaluators take no lock around them.
class IDirChange
{
public:
    enum EKind
    {
        eKindFolder = 1,
        eKindOther = 2
    };

    // A folder the scan found, against the previous record of its path.
    enum EFolderMatch
    {
        eFolderNew,       // no folder recorded there
        eFolderSame,      // the folder recorded there (or one recorded without its identity)
        eFolderReplaced   // another folder than the one recorded there (its identity differs)
    };

    virtual ~IDirChange() {}
    // True when the previous dir change records the path with this kind.
    virtual bool IsPresent(const std::string& strSourcePath, int nKind) const = 0;
    // Matches the folder found at the path (its device and inode numbers) with the previous
    // record of the path. From a replaced folder on, IsBelowReplacedFolder is true for every path
    // below it: what moved there with the folder keeps its times, and its paths may all be
    // recorded. The scan delivers a folder before anything below it, so it asks this first.
    // Without identities (this default): presence only.
    virtual EFolderMatch MatchFolder(const std::string& strSourcePath, uint64_t /*ullDevice*/, uint64_t /*ullInode*/)
    {
        return IsPresent(strSourcePath, eKindFolder) ? eFolderSame : eFolderNew;
    }
    virtual bool IsBelowReplacedFolder(const std::string& /*strSourcePath*/) const { return false; }
    // Matches an item other than a folder (its device and inode numbers, and its size) with the
    // previous record of its path, in the same answers: eFolderReplaced when the record keeps
    // another identity (a file put there by a rename keeps its older times) or, beside the same
    // identity, another size (a file rewritten in place with its older times put back). Without
    // identities (this default, or a record that keeps none): presence only; a record that keeps
    // no size (an image of an older version) is judged by its identity alone.
    virtual EFolderMatch MatchFile(const std::string& strSourcePath, uint64_t /*ullDevice*/, uint64_t /*ullInode*/,
                                   uint64_t /*ullSize*/)
    {
        return IsPresent(strSourcePath, eKindOther) ? eFolderSame : eFolderNew;
    }
};

typedef std::shared_ptr<IDirChange> IDirChangePtr;
