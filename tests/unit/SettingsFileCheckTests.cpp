/*
 * Checks that a settings file nested too deeply for JUCE's recursive XML parser is caught before a
 * juce::PropertiesFile reads it. The settings tests write a file into a temporary folder, pass the
 * options through SettingsFileCheck::makeSafeToOpen, build the PropertiesFile from what comes
 * back, and then look at the log, the values and the files left in the folder. The nesting tests
 * take XmlFileCheck::isSafeToParse by itself and compare its verdict with the depth of the tree
 * the parser builds from the same text.
 */
#include "app/SettingsFileCheck.h"
#include "app/VemloUtilityApplication.h"
#include "measurement/SettingsFileSaver.h"
#include "measurement/XmlFileCheck.h"
#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

using namespace results_test;

namespace
{
juce::String nested (const juce::String& open, const juce::String& close, int depth)
{
    return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth);
}

/** The settings options of the program, in a folder of the test's own. */
juce::PropertiesFile::Options optionsIn (const TemporaryFolder& folder)
{
    auto options = VemloUtilityApplication::getSettingsOptions();
    // An absolute path takes the place of the parent folder when JUCE joins the two, so
    // getDefaultFile() ends up inside the test's folder and the user's real settings stay
    // untouched.
    options.folderName = folder.folder.getFullPathName();
    return options;
}

juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

TEST (SettingsFileCheck, ADeeplyNestedFileIsMovedAsideAndTheSettingsReadAsEmpty)
{
    TemporaryFolder folder;
    const auto options = optionsIn (folder);
    const auto settingsFile = options.getDefaultFile();
    const auto deep = "<?xml version=\"1.0\"?>\n<PROPERTIES>" + nested ("<VALUE>", "</VALUE>", 100000) + "</PROPERTIES>";
    ASSERT_TRUE (settingsFile.replaceWithData (deep.toRawUTF8(), deep.getNumBytesAsUTF8()));

    CapturingLogger log;
    // The check has to run first: the PropertiesFile constructor reads the file at once, and the
    // parser goes one call deeper for each of the 100001 levels.
    juce::PropertiesFile settings (SettingsFileCheck::makeSafeToOpen (options));
    EXPECT_EQ (settings.getAllProperties().size(), 0);
    EXPECT_TRUE (log.messages.joinIntoString ("\n").contains ("nested too deeply")) << log.messages.joinIntoString ("\n");

    // The new settings are saved where they belong, and the deep file is kept whole beside them.
    settings.setValue ("RestoreLastAudioDevice", true);
    EXPECT_TRUE (SettingsFileSaver::saveIfNeeded (settings));
    EXPECT_TRUE (juce::PropertiesFile (options).getBoolValue ("RestoreLastAudioDevice"));

    const auto files = filesIn (folder.folder);
    ASSERT_EQ (files.size(), 2);
    const auto kept = files[0] == settingsFile ? files[1] : files[0];
    EXPECT_TRUE (kept.getFileName().startsWith ("Vemlo Utility (unreadable ")) << kept.getFileName();
    EXPECT_TRUE (kept.getFileName().endsWith (").settings")) << kept.getFileName();
    EXPECT_TRUE (kept.loadFileAsString() == deep);
}

TEST (SettingsFileCheck, ADeeplyNestedFileThatCannotBeMovedIsNeitherReadNorOverwritten)
{
    // A name so long that the moved-aside name would not fit in a file name.
    TemporaryFolder folder;
    auto options = optionsIn (folder);
    // With the suffix .settings the name has 235 + 9 = 244 characters and fits the usual limit of
    // 255. The text " (unreadable " and the closing bracket add 14, which makes 258 before
    // anything is put between them.
    options.applicationName = juce::String::repeatedString ("x", 235);
    const auto settingsFile = options.getDefaultFile();
    const auto deep = nested ("<a>", "</a>", 100000);
    ASSERT_TRUE (settingsFile.appendText (deep));

    CapturingLogger log;
    {
        // The inner scope matters: the PropertiesFile destructor also tries to save pending
        // changes, so the checks after the scope cover that second attempt too.
        juce::PropertiesFile settings (SettingsFileCheck::makeSafeToOpen (options));
        EXPECT_EQ (settings.getAllProperties().size(), 0);
        settings.setValue ("ExtendedMode", true);
        EXPECT_FALSE (SettingsFileSaver::saveIfNeeded (settings));
    }

    EXPECT_TRUE (settingsFile.loadFileAsString() == deep);
    EXPECT_EQ (filesIn (folder.folder).size(), 1);
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findDirectories), 0);
}

TEST (SettingsFileCheck, AGoodFileIsReadAsItStands)
{
    TemporaryFolder folder;
    const auto options = optionsIn (folder);
    {
        juce::PropertiesFile settings (options);
        settings.setValue ("ExtendedMode", true);
        juce::XmlElement window ("Application");
        window.setAttribute ("WindowWidth", 900);
        settings.setValue ("Application", &window);
        ASSERT_TRUE (SettingsFileSaver::saveIfNeeded (settings));
    }

    const auto before = options.getDefaultFile().loadFileAsString();
    CapturingLogger log;
    juce::PropertiesFile settings (SettingsFileCheck::makeSafeToOpen (options));
    EXPECT_TRUE (settings.getBoolValue ("ExtendedMode"));
    EXPECT_EQ (settings.getXmlValue ("Application")->getIntAttribute ("WindowWidth"), 900);
    EXPECT_EQ (filesIn (folder.folder).size(), 1);
    EXPECT_EQ (options.getDefaultFile().loadFileAsString(), before);
    EXPECT_TRUE (log.messages.isEmpty());
}

//==============================================================================
/** Depth of the tree the framework's parser makes of a file holding the text (safe to parse at
    these depths), or -1 when it gives up (having descended all the same). */
int parsedDepth (const juce::String& text)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("nested.xml");
    file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto root = juce::parseXML (file);
    int deepest = root != nullptr ? 0 : -1;

    std::vector<std::pair<const juce::XmlElement*, int>> pending;

    // An explicit stack walks the tree without recursion. The root is level 1, and since JUCE
    // holds text as child elements too, text in the innermost element adds one level.
    if (root != nullptr)
        pending.push_back ({ root.get(), 1 });

    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, depth);

        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            pending.push_back ({ child, depth + 1 });
    }

    return deepest;
}

struct NestingCase
{
    // Also becomes the test's name, so it may hold only letters, digits and underscores and must
    // be unique in the table.
    const char* label;
    std::function<juce::String (int depth)> make;
};

void PrintTo (const NestingCase& nestingCase, std::ostream* os)
{
    *os << nestingCase.label;
}

// No form states what the parser makes of it; parsedDepth() finds out. The number is not the depth
// in every form: FlatSiblings with 10 gives 20 children side by side, a tree of depth 2.
const NestingCase nestingCases[] = {
    { "Plain", [] (int n) { return nested ("<a>", "</a>", n); } },
    { "WithAttributesAndEntities", [] (int n) { return nested ("<VALUE name=\"a&amp;b&#233;\" val='x&lt;&#x41;'>\r\n  ", "</VALUE>\r\n", n); } },
    { "ClosingTagsOfOtherNames", [] (int n) { return nested ("<a>", "</b>", n); } },
    { "NeverClosed", [] (int n) { return juce::String::repeatedString ("<a>", n); } },
    { "CommentsAndInstructionsBetween", [] (int n) { return nested ("<!-- c --><?p x?><a >", "<!-- </a> --></a>", n); } },
    { "CharacterDataBetween", [] (int n) { return nested ("<a><![CDATA[</a>]]>", "text</a>", n); } },
    { "SpaceAfterTheLessThan", [] (int n) { return nested ("< a>", "</a>", n); } },
    { "InstructionsBeforeElements", [] (int n) { return nested ("<a> <?p?> <?q?>\n", "</a><?r?>", n); } },
    { "FlatSiblings", [] (int n) { return "<r>" + juce::String::repeatedString ("<a/><b x=\"/>\"></b>", n) + "</r>"; } },
    { "UnknownEntitiesInValues", [] (int n) { return nested ("<a x=\"&e;\" y='&#65;&#x42;&AMP;'>", "</a>", n); } },
    { "AnEntitySpanningTags", [] (int n) { return nested ("<a x=\"&y\"></a></a>;\">", "</a>", n); } },
    { "QuotedTagEnds", [] (int n) { return nested ("<a x=\"/>\" y='</a>'>", "</a>", n); } },
    { "AfterADeclarationAndAByteOrderMark", [] (int n) { return juce::String (juce::CharPointer_UTF8 ("\xef\xbb\xbf<?xml version=\"1.0\"?>")) + nested ("<a>", "</a>", n); } },
};

class XmlNesting : public ::testing::TestWithParam<NestingCase> {};

TEST_P (XmlNesting, TheScanAgreesWithTheParsersOwnDepth)
{
    // Two of the depths sit either side of the limit. The margin of 2 below it leaves room for
    // levels a form adds by itself, such as text.
    for (int depth : { 10, XmlFileCheck::maximumDepth - 2, XmlFileCheck::maximumDepth + 10 })
    {
        const auto text = GetParam().make (depth);
        const juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        const auto parsed = parsedDepth (text);
        // When the parser gives up there is no tree to measure, so the requested depth is used: an
        // unreadable text of maximumDepth + 10 levels must be refused, while FlatSiblings with the
        // same number has a parsed depth of 2 and must pass.
        EXPECT_EQ (XmlFileCheck::isSafeToParse (bytes), (parsed >= 0 ? parsed : depth) <= XmlFileCheck::maximumDepth)
            << depth << " levels, parsed as " << parsed;
    }
}

INSTANTIATE_TEST_SUITE_P (Forms, XmlNesting, ::testing::ValuesIn (nestingCases),
                          [] (const ::testing::TestParamInfo<NestingCase>& caseInfo) { return std::string (caseInfo.param.label); });

TEST (XmlNesting, WhatTheParserCannotReadIsRefused)
{
    for (const char* text : { "<a><?" "?>>",
                              "<a>CDATA[x\xff<< ]]>\xc3?<?;-?><!--;>\xff<\xa9 -->", // read past its end
                              "<a x=\"caf\xe9\"/>",
                              "<PROPERTIES>\r\n  <?x y?>\r\n  <!-- -->text</PROPERTIES>",
                              "<!DOCTYPE r [<!ENTITY e \"<a><a>\">]><r>&e;</r>",
                              "<r>&e;<a></a></r>",
                              "<r x=\"&#x\"/>" })
        EXPECT_FALSE (XmlFileCheck::isSafeToParse (juce::MemoryBlock (text, std::strlen (text)))) << text;

    const auto utf16 = juce::String (nested ("<a>", "</a>", 1000));
    juce::MemoryOutputStream out;
    // writeShort() is little-endian, so the mark becomes the bytes ff fe and each character after
    // it takes two bytes: UTF-16, which the scan must refuse.
    out.writeShort ((short) 0xfeff);
    for (auto c : utf16)
        out.writeShort ((short) c);

    EXPECT_FALSE (XmlFileCheck::isSafeToParse (out.getMemoryBlock()));
}
} // namespace
