#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

/** Keeps one running instance per user: an advisory lock on a file in the user's data folder.

    The framework's own lock is one file for the whole machine, made by the first user's start;
    every other user cannot open it, and the framework then counts the lock as taken. A file of
    the user's own, beside the files the lock protects, is met by every start of that user and
    by no other user's. A start of root that kept the user's HOME (sudo -E) meets the same file:
    a file that any run holds is never removed, and one of another owner is replaced only when
    nobody holds it. The lock stays held until this object goes or the process ends.
*/
class SingleInstanceLock final
{
public:
    enum class Outcome
    {
        acquired,
        heldByAnotherInstance,
        unavailable   // no lock file could be made here (no folder, a read-only disk, no locks)
    };

    explicit SingleInstanceLock (juce::File lockFile);
    ~SingleInstanceLock();

    /** Takes the lock without waiting; once acquired, later calls just say so. */
    Outcome acquire();

    const juce::File& getFile() const { return file; }

private:
    static constexpr int cannotOpen = -1;
    static constexpr int strangersFileUnopenable = -2;

    /** A descriptor of the plain file at the lock's path (made when missing), or one of the two
        failures above. */
    int openLockFile() const;

    /** Removes the file at the lock's path when it is not our own: any such file when
        lockedFile is null, else only the one it describes (which we hold). */
    void removeStrangersFile (const struct stat* lockedFile) const;

    juce::File file;
    int handle = -1;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};
