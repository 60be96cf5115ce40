#pragma once

// Hand-written settings a job reads as numbers but that are none are left out (their defaults
// are used): the run says so on standard error, each once.
class CHostLeftOutSettings
{
public:
    // Before the job: the settings whose names mark them as numbers.
    static void WarnBeforeTheJob(const char* program);
    // After the job, before its summary: the others the job read and left out.
    static void WarnOfThoseRead(const char* program);
};
