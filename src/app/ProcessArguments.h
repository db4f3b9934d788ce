#pragma once

#include <string>
#include <vector>

/** The process arguments made valid UTF-8 before the framework reads them.

    The framework turns each argument into a string by decoding it as UTF-8, sizes the string
    by the characters it decodes, then copies the raw bytes. A malformed sequence that decodes
    to 0 (such as "\xc0" followed by a letter) ends the count early while the copy goes on, past
    the end of the string's memory: one bad byte in a device name corrupted the heap. Every
    malformed sequence is replaced here by U+FFFD, so the decoded and the copied lengths agree. */
class ProcessArguments
{
public:
    ProcessArguments (int argc, const char* const* argv);

    int getCount() const noexcept { return static_cast<int> (texts.size()); }

    /** argv-style: getCount() pointers, then a null pointer; valid while this object lives. */
    const char** getValues() noexcept { return pointers.data(); }

    /** The text with every malformed UTF-8 sequence (overlong forms, surrogates, values above
        U+10FFFF, stray or missing continuation bytes) replaced by U+FFFD. */
    static std::string toValidUtf8 (const char* text);

private:
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
};
