/*
 * Gives the platform half its neutral defaults: an empty description and two hooks that do
 * nothing, so derived halves override them only when needed.
 */
#include "Scan/CScanJobFileSystemPrivate.h"

CScanJobFileSystemPrivate::CScanJobFileSystemPrivate(CScanJobFileSystem* pScanJobFileSystem)
    : m_pScanJobFileSystem(pScanJobFileSystem)
{
}

CScanJobFileSystemPrivate::~CScanJobFileSystemPrivate() {}

std::string CScanJobFileSystemPrivate::AsString() const
{
    return std::string();
}

void CScanJobFileSystemPrivate::ProcessSCContentFailedFile() {}

void CScanJobFileSystemPrivate::CheckScanContentError(CZuError&) {}
