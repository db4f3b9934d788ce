#include "app/ProcessArguments.h"

namespace
{
constexpr const char* replacementCharacter = "\xef\xbf\xbd";

bool isContinuation (unsigned char c) { return (c & 0xc0) == 0x80; }

/** Length of the well-formed sequence at s (RFC 3629), or 0 when it is malformed. */
int getSequenceLength (const unsigned char* s)
{
    const auto c = s[0];

    if (c < 0x80)
        return 1;

    if (c >= 0xc2 && c <= 0xdf)
        return isContinuation (s[1]) ? 2 : 0;

    if (c >= 0xe0 && c <= 0xef)
    {
        // No overlong forms (E0 80-9F) and no surrogates (ED A0-BF).
        const auto low = (c == 0xe0) ? 0xa0 : 0x80;
        const auto high = (c == 0xed) ? 0x9f : 0xbf;
        return (s[1] >= low && s[1] <= high && isContinuation (s[2])) ? 3 : 0;
    }

    if (c >= 0xf0 && c <= 0xf4)
    {
        // No overlong forms (F0 80-8F) and nothing above U+10FFFF (F4 90-BF).
        const auto low = (c == 0xf0) ? 0x90 : 0x80;
        const auto high = (c == 0xf4) ? 0x8f : 0xbf;
        return (s[1] >= low && s[1] <= high && isContinuation (s[2]) && isContinuation (s[3])) ? 4 : 0;
    }

    return 0;
}
} // namespace

ProcessArguments::ProcessArguments (int argc, const char* const* argv)
{
    for (int i = 0; i < argc; ++i)
        texts.push_back (toValidUtf8 (argv[i] != nullptr ? argv[i] : ""));

    for (const auto& text : texts)
        pointers.push_back (text.c_str());

    pointers.push_back (nullptr);
}

std::string ProcessArguments::toValidUtf8 (const char* text)
{
    std::string result;
    const auto* s = reinterpret_cast<const unsigned char*> (text);

    // A NUL ends the text, and continuation checks stop at it, so nothing is read beyond it.
    while (*s != 0)
    {
        if (const auto length = getSequenceLength (s); length > 0)
        {
            result.append (reinterpret_cast<const char*> (s), static_cast<size_t> (length));
            s += length;
        }
        else
        {
            result += replacementCharacter;
            ++s;
        }
    }

    return result;
}
