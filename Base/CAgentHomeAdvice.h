#pragma once
#include <string>

#include "Base/CZuError.h"

// What a person is told to do about an agent home a program cannot use, the same words from every
// program of the agent (skerro, skerro-admin): the home, the user the program runs as and
// SKERRO_HOME are named, and each sentence ends with what to do then ("run the job again"). When
// the home, or the folder in it that refused the program, belongs to another account, that is
// said first: the advice never asks to open another account's folders.
class CAgentHomeAdvice
{
public:
    // How the item that failed was used.
    enum EUse
    {
        eRead,  // read or looked up
        eWrite  // made or written
    };

    // program: "skerro"; again: "run the job again".
    CAgentHomeAdvice(const std::string& program, const std::string& again);

    // For an item `path` that could not be used so: the agent home, a folder on the way to it, or an
    // item right in the home; empty for an item elsewhere.
    std::string ForItem(const std::string& path, EUse use) const;
    // For an item elsewhere in the agent home (or anywhere): make its folder readable or writable
    // by the user the program runs as.
    std::string ForFolder(const std::string& folder, EUse use) const;
    // For an item anywhere that refused its use: the item itself where its folder lets the
    // program through to it and the item alone refuses (a file of another's that only its owner may
    // read), its folder otherwise.
    std::string ForRefused(const std::string& path, EUse use) const;
    // For an agent home that is not a folder, that lies on a read-only file system, or that does not
    // exist (a command that only reads or removes makes none).
    std::string NotAFolder() const;
    // For something that is not a folder where the agent keeps a folder of its home (a file at the
    // place of a subclient's results folder).
    std::string NotAFolderAt(const std::string& path) const;
    std::string ReadOnly() const;
    // For a write refused for want of space in folder: free space on its file system.
    std::string ForFullFileSystem(const std::string& folder) const;
    std::string Missing() const;
    // For an item of the agent home that an error names as one the system refused (EAdvice
    // eItemRead, eItemWritten: the innermost such item the error carries whose answer is one of
    // these): a full file system gets the advice to free space on the file system of the item's
    // folder; something that is not a folder where the agent keeps a folder of its home gets
    // NotAFolderAt; permission denied or a read-only file system gets the advice about the item
    // (ForItem, ForFolder, ForRefused). Empty when the error names no such item.
    std::string For(const CZuError& error) const;

private:
    // For an item in the agent home while the home, or a folder in it on the way to the item,
    // belongs to another account than the one the program runs as: to run as that account or use
    // a home of one's own, never to open that account's folders to others; empty otherwise (and
    // for root, who is refused nothing for want of ownership).
    std::string ForOtherAccount(const std::string& path) const;

    std::string m_program;
    std::string m_again;
};
