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
        const auto fd = openOwnLockFile();
        if (fd < 0)
            return Outcome::unavailable;

        // flock, not fcntl: it belongs to this descriptor, so nothing else in the process that
        // opens and closes the file can drop it.
        if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            const auto error = errno;
            ::close (fd);

            if (error == EWOULDBLOCK)
                return Outcome::heldByAnotherInstance;
            if (error == EINTR)
                continue;
            return Outcome::unavailable;
        }

        // A stranger's file may have been replaced between our open and our lock: only a lock on
        // the file that the name still leads to is met by the next start.
        if (stillNamesFile (fd, path.c_str()))
        {
            handle = fd;
            return Outcome::acquired;
        }

        ::close (fd);
    }

    return Outcome::unavailable;
}

int SingleInstanceLock::openOwnLockFile() const
{
    const auto path = file.getFullPathName().toStdString();

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // No following links and no blocking open: whatever stands here, we only lock a plain
        // file of our own.
        auto fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);

        // flock needs no write access: a read-only disk or file still lets the starts meet on it.
        if (fd < 0 && (errno == EROFS || errno == EACCES))
            fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

        if (fd >= 0)
        {
            struct stat info {};
            if (::fstat (fd, &info) == 0 && isOwnRegularFile (info))
                return fd;

            ::close (fd);
        }
        else if (errno != EACCES && errno != EPERM && errno != ELOOP)
        {
            return -1;
        }

        // Someone else's file (a run through sudo that kept HOME, say) or a link: not a lock that
        // every start of ours can take. The folder is ours, so replace it.
        if (attempt == 0)
            removeStrangersFile();
    }

    return -1;
}

void SingleInstanceLock::removeStrangersFile() const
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
    if (::lstat (path.c_str(), &info) == 0 && ! isOwnRegularFile (info))
        ::unlink (path.c_str());

    ::close (folderFd);
}
