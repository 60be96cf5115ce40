#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The one folder that holds all state of the agent's stand-in services:
//
//   <home>/settings.ini              agent settings (every section)
//   <home>/JobResults/               job-results root (subclient and job folders)
//   <home>/Temp/                     the agent's own temporary folder
//   <home>/Log/                      log files
//   <home>/Server/                   management-server fixtures
//   <home>/Jobs/<job id>/            job-manager journal and scripted answers of one job
//
// SKERRO_HOME relocates it; the default is /var/opt/skerro for root and ~/.skerro otherwise.
class CAgentHome
{
public:
    static std::string Root();
    static std::string SettingsFile();
    static std::string JobResultsRoot();
    static std::string TempDirectory();
    static std::string LogDirectory();
    static std::string ServerDirectory();
    static std::string JobDirectory(int64_t jobId);

    // The agent home must be named by an absolute path and, when it exists, be a folder of root
    // or the agent's own account that neither its group nor others can write to, below folders
    // that nobody else can change (CTrustedPath; it holds settings, job tokens and plug-ins):
    // Win32 87 / Win32 5 / ENOTDIR with the reason otherwise. A symbolic link in place of the home
    // is refused (Win32 5), for reading as for writing, naming the folder it leads to. A home that does not exist yet is
    // judged by the folder it would be made in. EnsureFolder refuses to make anything in a
    // refused home.
    // The home is the folder of the agent's files alone: the root folder is refused by whatever name
    // leads to it ("/", "/.", "/usr/.."; confirmed or not), and so is a folder that holds other files
    // and none of an agent home's (settings.ini, Server, JobResults, ...), unless kConfirmVariable
    // names it (Win32 87, saying what it holds and how to confirm it). An empty folder is a home to
    // be.
    static CZuError CheckRoot();
    // The environment variable that confirms a folder holding other files as the agent home: its
    // value is that folder, as SKERRO_HOME names it.
    static constexpr const char* kConfirmVariable = "SKERRO_HOME_CONFIRMED";
    // What every program's help says of the agent home and of the folder it may be (lines of at
    // most 100 characters, each ending in a line feed).
    static const char* HelpText();

    // Where the agent home is, for a person to read: the folder, and whether SKERRO_HOME names it
    // or it is the default (SKERRO_HOME unset or empty).
    static std::string Named();
    // "the agent home <folder> does not exist (<how it is named>)" when nothing is there (a tool
    // that keeps data in the home then makes none); empty when something is.
    static std::string Missing();
    // Named, then "none yet" when the folder does not exist, and the reason when CheckRoot
    // refuses it. Looks only; makes nothing.
    static std::string Describe();

    // Creates the folder and its missing parents with mode 0750 (never group/world writable).
    // An existing symbolic link, or a non-folder, in place of any component created here or of
    // the final folder is refused (Win32 error 5 / errno ENOTDIR), as is a final folder that is
    // writable by others or owned by another user (root excepted).
    static CZuError EnsureFolder(const std::string& path);
    // The folders EnsureFolder made in this process, in the order it made them (a parent before
    // its sub-folders): what a run that fails may take back when it is left empty.
    static std::vector<std::string> FoldersMade();
};
