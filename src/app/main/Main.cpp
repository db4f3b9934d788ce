#include "app/OutputFileWriter.h"
#include "app/ProcessArguments.h"
#include "app/VemloUtilityApplication.h"

#include <csignal>

JUCE_CREATE_APPLICATION_DEFINE (VemloUtilityApplication)

int main (int argc, char* argv[])
{
    // The framework miscounts an argument with a malformed UTF-8 sequence and overruns the heap;
    // it reads the arguments for the whole run, so the cleaned copy outlives it.
    static ProcessArguments arguments (argc, argv);

    // A file-size limit (ulimit -f) must fail a write as a full disk does (EFBIG), which every
    // writer reports, rather than end the program in the middle of a save.
    std::signal (SIGXFSZ, SIG_IGN);

    // Before the program opens anything of its own: "-op /dev/fd/N" may name only these.
    OutputFileWriter::rememberInheritedDescriptors();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (arguments.getCount(), arguments.getValues());
}
