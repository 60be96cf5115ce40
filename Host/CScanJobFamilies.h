#pragma once

// Every job family of the scan engine. Register() enters each family's job types in the job-type
// table (CScanJobTypeTable); a program that creates jobs calls it once before it builds its first
// job factory (the host does, and so does every test program). Further calls do nothing.
//
// An explicit call rather than a static object in each family: the families are static libraries,
// and the linker leaves out an object file that nothing refers to, registration and all.
class CScanJobFamilies
{
public:
    static void Register();
};
