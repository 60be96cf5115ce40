#include "CLoopVolume.h"

bool CLoopVolume::Make(size_t megabytes)
{
    return CLoopDevice::MakeImage(m_image, (long long)megabytes << 20) && CLoopDevice::Run({CLoopDevice::kMkfs, "-q", "-F", m_image});
}

bool CLoopVolume::Mount()
{
    if (!m_loop.Attach(m_image))
        return false;
    m_bMounted = CLoopDevice::Run({CLoopDevice::kMount, m_loop.Device(), m_mountPoint});
    return m_bMounted;
}

void CLoopVolume::Unmount()
{
    if (m_bMounted)
        CLoopDevice::Run({CLoopDevice::kUmount, m_mountPoint});
    m_bMounted = false;
    m_loop.Detach();
}
