#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The About tab: version, credits and disclaimer, the maker's home-page link and the version check. */
class AboutComponent final : public juce::Component
{
public:
    /** Uses the maker's site of the build. */
    AboutComponent();

    /** Uses another site for the link and the version check (scheme, host and port, such as a
        local test server); the build's own site otherwise. */
    explicit AboutComponent (const juce::String& makerBaseUrl);

    ~AboutComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void broughtToFront() override;

    /** Asks the maker's server for the latest released version and shows the answer. */
    void checkVersion();

    //==============================================================================
    struct VersionAnswer
    {
        juce::String message;
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon;
    };

    /** A version text read as major, minor and patch, each like atoi but saturating at the int
        range; value = major x 1000 + minor + patch / 1000. */
    struct Version
    {
        int major = 0, minor = 0, patch = 0;
        double value = 0.0;
    };
    static Version parseVersion (const juce::String& text);

    /** The answer to a version-file text; an empty one means it could not be read. */
    static VersionAnswer answerForReply (const juce::String& reply);

    /** The version file's text, or an empty text when the request fails, times out, is not answered
        with 200, or the reply is longer than a version file can be. */
    static juce::String readVersionFile (const juce::URL& versionFile, int timeoutMs);

    static constexpr int versionCheckTimeoutMs = 3000;
    static constexpr int maxVersionFileBytes = 256;

    juce::URL getHomePageUrl() const;
    juce::URL getVersionFileUrl() const;

    /** Shows the version check's answer; by default an asynchronous box with one "OK" button. */
    std::function<void (const juce::String& title, const VersionAnswer& answer)> showAnswer;

    bool hasShownCredits() const noexcept { return creditsShown; }
    const juce::Label& getVersionLabel() const noexcept { return versionLabel; }
    const juce::TextEditor& getCreditsEditor() const noexcept { return txtEditor; }
    juce::HyperlinkButton& getHomepageLink() noexcept { return homepageLink; }
    juce::TextButton& getCheckVersionButton() noexcept { return checkVersionButton; }

private:
    void writeCredits();

    juce::String makerBaseUrl;
    bool creditsShown = false;
    juce::Label versionLabel;
    juce::TextEditor txtEditor;
    juce::HyperlinkButton homepageLink;
    juce::TextButton checkVersionButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutComponent)
};
