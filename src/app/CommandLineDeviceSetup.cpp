/*
 * Applies the requested set-up to the device manager, retrying on failure, and then decides
 * whether the run goes on to a test. After activation the requests for information are answered
 * first, and each ends the run without a test. Otherwise the set-up is read back from the manager
 * and checked for buffer size and active channels, since a device may settle on other values than
 * those asked for. Messages and return codes leave through the console functions, while the
 * returned value tells the caller how to proceed; the run is never ended here.
 */
#include "app/CommandLineDeviceSetup.h"

#include "app/DeviceTypeOrder.h"

namespace
{
constexpr int deviceSetupErrorCode = 2;
// A warning carries code 0, so a later attempt that succeeds leaves the run with a successful
// return code.
constexpr int retriedAttemptCode = 0;

// The caller supplies the format, so whole buffer sizes and rates with one decimal share this
// code. An empty array gives an empty text.
template <typename Number, typename Format>
juce::String joinNumbers (const juce::Array<Number>& numbers, Format format)
{
    juce::StringArray texts;
    for (const auto n : numbers)
        texts.add (format (n));

    return texts.joinIntoString (", ");
}
} // namespace

CommandLineDeviceSetup::Next CommandLineDeviceSetup::apply (juce::AudioDeviceManager& manager,
                                                            const CommandLineOptions::TestOptions& options,
                                                            const Console& console)
{
    // A failed attempt is only a warning while another one may still succeed.
    juce::String error { "not attempted" };
    // The starting text is not empty, so at least one attempt is made, and the first empty error
    // stops the loop. If two attempts fail and the third succeeds, two warnings are printed and
    // the run continues.
    for (int attempt = 1; error.isNotEmpty() && attempt <= maxAttempts; ++attempt)
    {
        // False means the set-up is not recorded as the user's own choice of device.
        error = manager.setAudioDeviceSetup (options.setup, false);

        if (error.isNotEmpty())
            console.printError ("Device setup failed. " + error + (attempt < maxAttempts ? " (will re-attempt)" : ""),
                                retriedAttemptCode);
    }

    // Fetched after the last attempt, because applying a set-up may replace the device object.
    auto* device = manager.getCurrentAudioDevice();
    if (error.isNotEmpty() || device == nullptr)
    {
        // This sets code 2; the failed attempts above, the last one included, reported code 0.
        console.printError ("Device has not been activated correctly", deviceSetupErrorCode);
        return Next::endRun;
    }

    if (options.listBuffers)
        console.printLine ("Available buffer sizes: "
                           + joinNumbers (device->getAvailableBufferSizes(), [] (int n) { return juce::String (n); }));

    if (options.listRates)
        console.printLine ("Available sample rates: "
                           + joinNumbers (device->getAvailableSampleRates(), [] (double r) { return juce::String (r, 1); }));

    // Both listings can be printed in one run before it ends.
    if (options.listBuffers || options.listRates)
        return Next::endRun;

    if (options.controlPanel)
    {
        // ALSA and JACK devices have no panel: saying a request was sent would be untrue.
        if (! device->hasControlPanel())
        {
            console.printError ("Device has no control panel", deviceSetupErrorCode);
            return Next::endRun;
        }

        device->showControlPanel();
        console.printLine ("Request to open device control panel has been sent");
        return Next::endRun;
    }

    const auto actual = manager.getAudioDeviceSetup();
    const auto requestedBufferSize = options.setup.bufferSize;

    // A size below 1 means that none was requested, so there is nothing to compare. A request for
    // 256 that ends up as 480 stops the run, as the test would not measure what was asked for.
    if (requestedBufferSize >= 1 && actual.bufferSize != requestedBufferSize)
    {
        if (manager.getCurrentAudioDeviceType() == DeviceTypeOrder::preferredTypeName)
            console.printError ("Configured buffer size does not match request (ASIO buffer size should be changed "
                                "from device control panel)",
                                deviceSetupErrorCode);
        else
            console.printError ("Configured buffer size does not match request", deviceSetupErrorCode);

        return Next::endRun;
    }

    // Each set bit is one active channel, and the test needs at least one in each direction.
    const auto numInputs = actual.inputChannels.countNumberOfSetBits();
    const auto numOutputs = actual.outputChannels.countNumberOfSetBits();

    if (numInputs == 0)
    {
        console.printError (numOutputs > 0 ? "No input channels are activated" : "No input or output channels are activated",
                            deviceSetupErrorCode);
        return Next::endRunAfterZeroDelay;
    }

    if (numOutputs == 0)
    {
        console.printError ("No output channels are activated", deviceSetupErrorCode);
        return Next::endRunAfterZeroDelay;
    }

    return Next::startTest;
}
