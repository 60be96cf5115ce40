#pragma once
#include <string>

#include "Platform/Storage/SMVolSnapInfo.h"

// The snapshot client's live mount of backed-up volume images. Stand-in: the image of archive
// file N is the folder "<agent home>/LiveMount/images/<N>" (one volume; a file "volumes" in it
// holding a number scripts that many volumes). Mounting copies the image to
// "<agent home>/LiveMount/mounts/<job>_<N>" (the mount path); unmounting removes that copy. Every
// call is journaled for the record's job ("QDSnapClientAPI::<call> <archive file> ...") and the
// job's "fail" script makes it fail.
class QDSnapClientAPI
{
public:
    static std::string ImageFolder(int64_t llArchiveFileId);

    // The volumes of the archive file's image (none when there is no image).
    bool getVolumeSnaps(SMVolSnapInfo& info);
    // Mounts the image; afterwards the one volume's mount path is the copy.
    bool mountVolumes(SMVolSnapInfo& info);
    // Non-zero on success.
    int unmountVolumes(SMVolSnapInfo& info);
};
