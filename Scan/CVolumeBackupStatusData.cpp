/*
 * Starts a volume's status record with zeroed values and a default-constructed reference time.
 */
#include "Scan/CVolumeBackupStatusData.h"

CVolumeBackupStatusData::CVolumeBackupStatusData()
    : LastUsn(0), RefTime(), LastGoodUsn(0), FullUsn(0), m_ullReserved(0)
{
}
