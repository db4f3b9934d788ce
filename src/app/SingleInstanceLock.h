#pragma once

#include <juce_core/juce_core.h>

/** Keeps one running instance per user: an advisory lock on a file in the user's data folder.

    The framework's own lock is one file for the whole machine, made by the first user's start;
    every other user cannot open it, and the framework then counts the lock as taken. A file of
    the user's own, beside the files the lock protects, is met by every start of that user and
    by no other user's. The lock stays held until this object goes or the process ends.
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
    int openOwnLockFile() const;
    void removeStrangersFile() const;

    juce::File file;
    int handle = -1;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};
