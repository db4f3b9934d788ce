// libFuzzer target for the command line's option reading: any argument list must be read
// without a crash, a hang or a value outside the bounds the device set-up relies on.
//
// The input is split at NUL bytes into arguments, each made valid UTF-8 as the program's entry
// does and then into a juce::String the way the framework makes the process arguments.
// Build and run: tests/fuzz/run-command-line-fuzzer.sh BUILD_DIR [SECONDS]

#include "app/CommandLineOptions.h"
#include "app/ProcessArguments.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::StringArray arguments;
    std::string current;

    for (size_t i = 0; i <= size; ++i)
    {
        if (i == size || data[i] == 0)
        {
            const auto valid = ProcessArguments::toValidUtf8 (current.c_str());
            arguments.add (juce::String (juce::CharPointer_UTF8 (valid.c_str())));
            check (arguments.getReference (arguments.size() - 1).toStdString() == valid);
            current.clear();
        }
        else
        {
            current += static_cast<char> (data[i]);
        }
    }

    const auto options = CommandLineOptions::readTestOptions (arguments);
    const auto& s = options.setup;
    check (std::isfinite (s.sampleRate) && s.sampleRate >= 0.0);
    check (s.bufferSize >= 0);
    check (s.inputChannels.getHighestBit() < CommandLineOptions::maxChannelNumber);
    check (s.outputChannels.getHighestBit() < CommandLineOptions::maxChannelNumber);
    check (s.useDefaultInputChannels || ! s.inputChannels.isZero());
    check (s.useDefaultOutputChannels || ! s.outputChannels.isZero());
    check (options.waitMs >= 0);
    check (CommandLineOptions::getOutputFormatNames().contains (options.outputFormat));

    // Each argument through every value reader as well.
    for (const auto& a : arguments)
    {
        for (const auto base : { 2, 10 })
            if (const auto mask = CommandLineOptions::parseChannelMask (a, base))
                check (! mask->isZero() && mask->getHighestBit() < CommandLineOptions::maxChannelNumber);

        if (const auto rate = CommandLineOptions::parseSampleRate (a, 1000.0))
            check (std::isfinite (*rate) && *rate > 0.0);

        if (const auto index = CommandLineOptions::parseChannelIndex (a))
            check (index->countNumberOfSetBits() == 1);

        CommandLineOptions::parseInteger (a);
        CommandLineOptions::parseOutputFormat (a);
    }

    return 0;
}
