/*
 * Builds a page with a version label, a read-only text, a link and a button that compares the
 * running version with a text file on a web server. The constructor fixes the base address, from
 * which both the link and the version file's address are made. The long text is written on the
 * first broughtToFront(), and creditsShown keeps later calls from writing it again. A click runs
 * checkVersion(), which passes the text from readVersionFile() through answerForReply() and on to
 * the replaceable showAnswer. The request runs on the calling thread, so the page does not respond
 * until it ends.
 */
#include "gui/AboutComponent.h"

#include <cmath>
#include <limits>

namespace
{
// Shown in the label and also parsed for the comparison, so it has to keep the form
// major.minor.patch.
const juce::String applicationVersion (VEMLO_VERSION_STRING);
// Starts with a slash because makerBaseUrl is stored without one at its end.
const juce::String versionFilePath ("/product_versions/Vemlo_Utility.txt");

// What this build is made with, and by whom.
const char* const creditsText =
    "\n\n"
    "Programming: Quillmoor Audio\n"
    "Testing: Quillmoor Audio\n"
    "\n"
    "Audio devices are reached through ALSA and the JACK Audio Connection Kit.\n"
    "\n"
    "This software uses the code libraries below, besides the system libraries of the computer it runs on; "
    "their rights belong to the holders named. All other code is copyright (c) 2026 Quillmoor Audio.\n"
    "\xe2\x80\xa2 JUCE 7 framework, copyright (c) 2022 Raw Material Software Limited, used under the GNU General Public "
    "License version 3\n"
    "\xe2\x80\xa2 JACK Audio Connection Kit client library, copyright (c) 2000-2021 Paul Davis, Grame and the JACK "
    "developers, used under the GNU Lesser General Public License version 2.1\n"
    "\n"
    "Embedded fonts\n"
    "\xe2\x80\xa2 Open Sans, designed by Steve Matteson, copyright (c) 2010-2011 Google Corporation, Apache License "
    "version 2.0\n"
    "\xe2\x80\xa2 Russo One, designed by Jovanny Lemonad, copyright (c) 2011-2012 Jovanny Lemonad, SIL Open Font "
    "License version 1.1\n"
    "\n";

// The heading before this text has no line break after it: the first break ends the heading's
// line, the second leaves a blank one.
const char* const disclaimerText =
    "\n\n"
    "This software is provided by Quillmoor Audio \"as is\" and you use it at your own risk. Quillmoor Audio "
    "makes no warranties as to performance, merchantability or fitness for a particular purpose, nor any other "
    "warranties, whether express or implied. No oral or written communication from Quillmoor Audio, nor "
    "information it provides, creates a warranty. Under no circumstances shall Quillmoor Audio or its "
    "contributors be liable for direct, indirect, special, incidental or consequential damages resulting from "
    "the use, misuse or inability to use this software, even if Quillmoor Audio has been advised of the "
    "possibility of such damages. These exclusions and limitations may not apply in all jurisdictions, and you "
    "may have additional rights.";

/** Reads like atoi (white space, an optional sign, digits; 0 without digits), but a digit run
    beyond the int range stays at the range's end instead of being undefined. */
int readLikeAtoi (const juce::String& text)
{
    // The closing null byte is neither white space, sign nor digit, so the loops below stop at it
    // without a length check.
    auto p = text.toRawUTF8();

    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;

    // Only one sign is taken: "+-5" stops at the second sign and gives 0.
    const auto negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    // The largest magnitude allowed on the sign's side: 2147483648 when negative, otherwise
    // 2147483647. The cast comes before the minus because the negated lowest int does not fit an
    // int.
    const auto limit = negative ? -(juce::int64) std::numeric_limits<int>::min()
                                : (juce::int64) std::numeric_limits<int>::max();
    juce::int64 value = 0;

    // Clamping after every digit keeps value within the limit, so the next multiplication by ten
    // cannot overflow 64 bits, however long the run is. "99999999999" ends as 2147483647.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin (limit, value * 10 + (*p - '0'));

    return (int) (negative ? -value : value);
}

void showVersionBox (const juce::String& title, const AboutComponent::VersionAnswer& answer)
{
    // Returns at once while the box stays open; no callback is needed, as the single button leaves
    // nothing to decide.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (answer.icon)
                                      .withTitle (title)
                                      .withMessage (answer.message)
                                      .withButton ("OK"),
                                  nullptr);
}
} // namespace

AboutComponent::AboutComponent()
    : AboutComponent (VEMLO_MAKER_BASE_URL)
{
}

// makerBaseUrl has to be declared before homepageLink in the class: members are initialised in
// that order, and the link's initialiser calls getHomePageUrl(), which reads it.
AboutComponent::AboutComponent (const juce::String& baseUrl)
    : makerBaseUrl (baseUrl.trimCharactersAtEnd ("/")),
      versionLabel ({}, juce::translate ("Version")),
      txtEditor ("txtEditor"),
      homepageLink (getHomePageUrl().getDomain(), getHomePageUrl())
{
    showAnswer = showVersionBox;

    addAndMakeVisible (versionLabel);
    versionLabel.setText ("Version " + applicationVersion, juce::dontSendNotification);

    addAndMakeVisible (txtEditor);
    txtEditor.setMultiLine (true, true);
    // Read-only stops the user's typing, but writeCredits() can still insert text from code.
    txtEditor.setReadOnly (true);
    txtEditor.setCaretVisible (false);
    txtEditor.setPopupMenuEnabled (false);
    txtEditor.setLineSpacing (1.1f);
    txtEditor.setBorder (juce::BorderSize<int> (10));
    txtEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff000000));

    addAndMakeVisible (homepageLink);
    homepageLink.setTooltip (getHomePageUrl().toString (false));
    homepageLink.setColour (juce::HyperlinkButton::textColourId, juce::Colours::lightblue);

    addAndMakeVisible (checkVersionButton);
    checkVersionButton.setButtonText ("Check Version");
    checkVersionButton.onClick = [this] { checkVersion(); };

    homepageLink.setFont (juce::Font ("Open Sans", 14.0f, juce::Font::plain), false, juce::Justification::horizontallyCentred);
    // resized() measures the label's text in this font, so a later change of font or text needs a
    // new layout.
    versionLabel.setFont (juce::Font ("Open Sans", 16.0f, juce::Font::plain));
}

AboutComponent::~AboutComponent() = default;

juce::URL AboutComponent::getHomePageUrl() const
{
    return juce::URL (makerBaseUrl);
}

juce::URL AboutComponent::getVersionFileUrl() const
{
    return juce::URL (makerBaseUrl + versionFilePath);
}

//==============================================================================
void AboutComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff303030));
}

void AboutComponent::resized()
{
    // Half-way values go to the even neighbour.
    const auto nearest = [] (double x) { return (int) std::nearbyint (x); };
    const auto w = getWidth();
    const auto h = getHeight();

    const auto top = nearest (h * 0.0133);
    const auto gap = nearest (h * 0.025);
    const auto linkHeight = nearest (h * 0.04);
    const auto marginX = nearest (w * 0.05);

    const auto border = versionLabel.getBorderSize();
    // Rounded up, since a fraction of a pixel too little would leave the text short of room; the
    // label's own border comes on top.
    const auto labelWidth = (int) std::ceil (versionLabel.getFont().getStringWidthFloat (versionLabel.getText()))
                            + border.getLeftAndRight();

    versionLabel.setBounds (marginX, top, labelWidth, 24);
    checkVersionButton.setBounds (marginX + labelWidth + 10, top, 100, 24);

    // The text takes what is left between the top row and the link. For 600 x 400: top 5, gap 10,
    // link height 16, so linkTop is 376, editorTop 49 and the text 317 high.
    const auto linkTop = h - linkHeight - 8;
    const auto editorTop = top + 2 * gap + 24;
    txtEditor.setBounds (marginX, editorTop, nearest (w * 0.9), linkTop - gap - editorTop);
    homepageLink.setBounds (0, linkTop, w, linkHeight);
}

void AboutComponent::broughtToFront()
{
    if (! creditsShown)
        writeCredits();
}

void AboutComponent::writeCredits()
{
    const auto headingFont = juce::Font (juce::Font::getDefaultSansSerifFontName(), 20.0f, juce::Font::bold);
    const auto bodyFont = juce::Font (juce::Font::getDefaultSansSerifFontName(), 15.0f, juce::Font::plain);
    const juce::Colour headingColour (0xff42a2cb);
    const juce::Colour bodyColour (0xffe0e0e0);

    struct Run
    {
        // Refers to one of the two local fonts above, which outlive the array.
        const juce::Font& font;
        juce::Colour colour;
        juce::String text;
    };

    // The credits hold multi-byte UTF-8 characters, so the encoding is named; a plain char pointer
    // would be taken as ASCII.
    const Run runs[] = {
        { headingFont, headingColour, "Credits" },
        { bodyFont, bodyColour, juce::String (juce::CharPointer_UTF8 (creditsText)) },
        { headingFont, headingColour, "\n\nDisclaimer" },
        { bodyFont, bodyColour, juce::String (juce::CharPointer_UTF8 (disclaimerText)) },
    };

    txtEditor.clear();

    for (const auto& run : runs)
    {
        // Font and colour apply to text inserted afterwards, so they are set before each run and
        // leave the earlier runs as they are.
        txtEditor.setFont (run.font);
        txtEditor.setColour (juce::TextEditor::textColourId, run.colour);
        txtEditor.insertTextAtCaret (run.text);
    }

    txtEditor.setCaretPosition (0);

    // Placing the caret scrolls only far enough to show it, a few pixels short of the top.
    for (auto* child : txtEditor.getChildren())
        if (auto* view = dynamic_cast<juce::Viewport*> (child))
            view->setViewPosition (0, 0);

    creditsShown = true;
}

//==============================================================================
AboutComponent::Version AboutComponent::parseVersion (const juce::String& text)
{
    // "2.5.13" gives 2, 5 and 13, value 2005.013. The patch is whatever follows the last dot, and
    // the minor needs two dots: "2.5" gives 2, 0 and 5.
    Version v;
    v.major = readLikeAtoi (text.upToFirstOccurrenceOf (".", false, false));

    const auto afterFirstDot = text.fromFirstOccurrenceOf (".", false, false);
    if (afterFirstDot.contains ("."))
        v.minor = readLikeAtoi (afterFirstDot.upToFirstOccurrenceOf (".", false, false));

    v.patch = readLikeAtoi (text.fromLastOccurrenceOf (".", false, false));
    // The double factor keeps a saturated major from overflowing int. Values sort like versions as
    // long as minor and patch stay below 1000.
    v.value = v.major * 1000.0 + v.minor + v.patch / 1000.0;
    return v;
}

AboutComponent::VersionAnswer AboutComponent::answerForReply (const juce::String& reply)
{
    // A reply of nothing but white space is as empty as no reply.
    if (reply.trim().isEmpty())
        return { "Couldn't retrieve version details from website", juce::MessageBoxIconType::WarningIcon };

    // A line break at the end of the file does not matter, as number reading stops at the first
    // character that is not a digit.
    const auto latest = parseVersion (reply);
    const auto ours = parseVersion (applicationVersion);

    // Equality is decided on the whole numbers, so rounding in value cannot affect it; value only
    // settles the order, such as 1005.0 for 1.5.0 against 1004.002 for 1.4.2.
    if (latest.major == ours.major && latest.minor == ours.minor && latest.patch == ours.patch)
        return { "Application is up to date", juce::MessageBoxIconType::InfoIcon };

    if (latest.value > ours.value)
        return { "Newer version of application is available from website\n(url at bottom of this page)",
                 juce::MessageBoxIconType::WarningIcon };

    return { "This version of the application han't been released yet", juce::MessageBoxIconType::WarningIcon };
}

juce::String AboutComponent::readVersionFile (const juce::URL& versionFile, int timeoutMs)
{
    // The message thread waits for this: a time-out bounds the connection and a stalled reply, and
    // only a short 200 reply is a version file (an error page is not).
    int statusCode = 0;
    const auto stream = versionFile.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                           .withConnectionTimeoutMs (timeoutMs)
                                                           .withStatusCode (&statusCode));

    if (stream == nullptr || statusCode != 200)
        return {};

    // The extra byte tells a reply of exactly 256 bytes, which is accepted, from a longer one: at
    // 257 reading stops and the reply is refused, without fetching the rest.
    char buffer[maxVersionFileBytes + 1];
    int total = 0;

    while (total < (int) sizeof (buffer))
    {
        // One read may deliver less than asked for, so reading goes on until the end, an error or
        // a full buffer.
        const auto numRead = stream->read (buffer + total, (int) sizeof (buffer) - total);
        if (numRead <= 0)
            break;
        total += numRead;
    }

    if (total > maxVersionFileBytes)
        return {};

    // A version file saved with a byte-order mark is UTF-8 without it, or UTF-16.
    return juce::String::createStringFromData (buffer, total);
}

void AboutComponent::checkVersion()
{
    const auto reply = readVersionFile (getVersionFileUrl(), versionCheckTimeoutMs);
    // A failed request arrives here as an empty text and is answered with a warning. A replacement
    // for showAnswer has to be callable, as an empty std::function throws.
    showAnswer ("Version check", answerForReply (reply));
}
