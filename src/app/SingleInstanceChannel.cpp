#include "app/SingleInstanceChannel.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr size_t maxMessageBytes = 65536;
constexpr int ioTimeoutMs = 2000;

/** A folder only this user can enter: $XDG_RUNTIME_DIR when it is usable, else one of our own. */
juce::File getPrivateRuntimeFolder()
{
    if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
    {
        struct stat info {};
        if (::stat (runtime, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid()
            && (info.st_mode & 077) == 0)
            return juce::File (juce::CharPointer_UTF8 (runtime));
    }

    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("vemlo-utility-" + juce::String (static_cast<int> (::getuid())));
    ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);

    struct stat info {};
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode)
        || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return {};

    return folder;
}

bool makeAddress (const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName().toStdString();
    if (path.empty() || path.size() >= sizeof (address.sun_path))
        return false;

    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}
} // namespace

//==============================================================================
class SingleInstanceChannel::Listener final : public juce::Thread
{
public:
    Listener (int socketToUse, juce::File fileToRemove, MessageHandler handlerToUse)
        : juce::Thread ("Single instance listener"),
          socketFd (socketToUse), socketFile (std::move (fileToRemove)), handler (std::move (handlerToUse))
    {
    }

    ~Listener() override
    {
        signalThreadShouldExit();
        ::shutdown (socketFd, SHUT_RDWR);
        stopThread (3000);
        ::close (socketFd);
        socketFile.deleteFile();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd pfd { socketFd, POLLIN, 0 };
            if (::poll (&pfd, 1, 200) <= 0)
                continue;

            const auto client = ::accept (socketFd, nullptr, nullptr);
            if (client < 0)
                continue;

            auto message = readMessage (client);
            ::close (client);

            juce::MessageManager::callAsync ([h = handler, message]
            {
                if (h != nullptr)
                    h (message);
            });
        }
    }

private:
    static juce::String readMessage (int client)
    {
        juce::MemoryBlock data;
        char buffer[4096];

        while (data.getSize() < maxMessageBytes)
        {
            pollfd pfd { client, POLLIN, 0 };
            if (::poll (&pfd, 1, ioTimeoutMs) <= 0)
                break;

            const auto n = ::read (client, buffer, sizeof (buffer));
            if (n <= 0)
                break;

            data.append (buffer, static_cast<size_t> (n));
        }

        return juce::String::fromUTF8 (static_cast<const char*> (data.getData()),
                                       static_cast<int> (juce::jmin (data.getSize(), maxMessageBytes)));
    }

    int socketFd;
    juce::File socketFile;
    MessageHandler handler;
};

//==============================================================================
SingleInstanceChannel::SingleInstanceChannel (const juce::String& applicationName)
    : name (applicationName)
{
}

SingleInstanceChannel::~SingleInstanceChannel() = default;

juce::File SingleInstanceChannel::getSocketFile() const
{
    const auto folder = getPrivateRuntimeFolder();
    if (folder == juce::File())
        return {};

    return folder.getChildFile (juce::File::createLegalFileName (name).replaceCharacter (' ', '-') + ".instance");
}

bool SingleInstanceChannel::startListening (MessageHandler handler)
{
    const auto file = getSocketFile();
    sockaddr_un address;
    if (! makeAddress (file, address))
        return false;

    const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;

    // We hold the single-instance lock, so any socket left here belongs to a run that died.
    ::unlink (address.sun_path);

    if (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 || ::listen (fd, 4) != 0)
    {
        ::close (fd);
        return false;
    }

    listener = std::make_unique<Listener> (fd, file, std::move (handler));
    listener->startThread();
    return true;
}

bool SingleInstanceChannel::sendToRunningInstance (const juce::String& message) const
{
    sockaddr_un address;
    if (! makeAddress (getSocketFile(), address))
        return false;

    const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;

    auto delivered = false;

    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
    {
        const auto bytes = message.toStdString();
        size_t written = 0;

        while (written < bytes.size())
        {
            const auto n = ::send (fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            written += static_cast<size_t> (n);
        }

        delivered = written == bytes.size();
    }

    ::close (fd);
    return delivered;
}
