#include "app/SingleInstanceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int maxAttempts = 8;
constexpr int strangersFileGuardMs = 2000;

bool isOwnRegularFile (const struct stat& info)
{
    return S_ISREG (info.st_mode) && info.st_uid == ::geteuid();
}

/** True when the path still names the file behind the descriptor. */
bool stillNamesFile (int fd, const char* path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat (fd, &opened) == 0 && ::lstat (path, &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
} // namespace

SingleInstanceLock::SingleInstanceLock (juce::File lockFile)
    : file (std::move (lockFile))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (handle >= 0)
        ::close (handle);
}

SingleInstanceLock::Outcome SingleInstanceLock::acquire()
{
    if (handle >= 0)
        return Outcome::acquired;

    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return Outcome::unavailable;

    const auto path = file.getFullPathName().toStdString();

    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        const auto fd = openLockFile();
        if (fd == cannotOpen)
            return Outcome::unavailable;

        if (fd == strangersFileUnopenable)
        {
            // Another user's file that we cannot even read, or a link: nobody can meet a lock on
            // it that we could ask about. The folder is ours, so replace it.
            removeStrangersFile (nullptr);
            continue;
        }

        // flock, not fcntl: it belongs to this descriptor, so nothing else in the process that
        // opens and closes the file can drop it. A read-only descriptor is enough to take it.
        if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            const auto error = errno;
            ::close (fd);

            // Whoever owns the file, a run holds it: that run is the instance.
            if (error == EWOULDBLOCK)
                return Outcome::heldByAnotherInstance;
            if (error == EINTR)
                continue;
            return Outcome::unavailable;
        }

        // A stranger's file may have been replaced between our open and our lock: only a lock on
        // the file that the name still leads to is met by the next start.
        if (! stillNamesFile (fd, path.c_str()))
        {
            ::close (fd);
            continue;
        }

        struct stat info {};
        if (::fstat (fd, &info) == 0 && isOwnRegularFile (info))
        {
            // A umask of 077 (or an older start) left it unreadable to the other user of this HOME.
            if ((info.st_mode & 0044) != 0044)
                ::fchmod (fd, (info.st_mode & 07777) | 0644);

            handle = fd;
            return Outcome::acquired;
        }

        // Another user's file (a run through sudo that kept HOME, say) that nobody holds: while
        // we hold it, no start of either user can take it, so it is replaced by one of ours.
        removeStrangersFile (&info);
        ::close (fd);
    }

    return Outcome::unavailable;
}

int SingleInstanceLock::openLockFile() const
{
    const auto path = file.getFullPathName().toStdString();

    // No following links and no blocking open: whatever stands here, we only lock a plain file.
    // Readable by others, so that a start of another user of this HOME (root's through sudo, or
    // the user's after root's) can ask whether it is held.
    auto fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);

    // flock needs no write access: a read-only disk or another user's readable file still lets
    // the starts meet on it.
    if (fd < 0 && (errno == EROFS || errno == EACCES))
        fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return (errno == EACCES || errno == EPERM || errno == ELOOP) ? strangersFileUnopenable : cannotOpen;

    struct stat info {};
    if (::fstat (fd, &info) != 0)
    {
        ::close (fd);
        return cannotOpen;
    }

    if (! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return strangersFileUnopenable;
    }

    return fd;
}

void SingleInstanceLock::removeStrangersFile (const struct stat* lockedFile) const
{
    const auto folderFd = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;

    // Two starts that both met the stranger's file must not each remove the other's new one: the
    // folder's own lock keeps the look-and-remove of one start whole.
    for (auto waited = 0; ::flock (folderFd, LOCK_EX | LOCK_NB) != 0 && waited < strangersFileGuardMs; waited += 10)
        juce::Thread::sleep (10);

    struct stat info {};
    const auto path = file.getFullPathName().toStdString();

    if (::lstat (path.c_str(), &info) == 0 && ! isOwnRegularFile (info)
        && (lockedFile == nullptr || (info.st_dev == lockedFile->st_dev && info.st_ino == lockedFile->st_ino)))
        ::unlink (path.c_str());

    ::close (folderFd);
}
