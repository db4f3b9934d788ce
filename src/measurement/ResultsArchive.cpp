#include "measurement/ResultsArchive.h"

#include "measurement/ApplicationDataFolder.h"
#include "measurement/CheckedFileReplacer.h"
#include "measurement/ResultXml.h"

namespace
{
const char* const archiveFileName = "Log table data archive.xml";

/** First child whose tag equals tag ignoring case (hasTagName asserts on a case-only difference). */
const juce::XmlElement* findChild (const juce::XmlElement& parent, const char* tag)
{
    for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;

    return nullptr;
}
} // namespace

juce::File ResultsArchive::getDefaultFile()
{
    return getApplicationDataFolder().getChildFile (archiveFileName);
}

ResultsArchive::LoadOutcome ResultsArchive::load (const juce::File& archive, Contents& contents)
{
    if (archive == juce::File() || archive.isDirectory())
        return LoadOutcome::notAFile;

    if (! archive.exists())
    {
        archive.create(); // a failure is of no consequence: the first save tries again
        return LoadOutcome::missing;
    }

    if (archive.getSize() == 0)
        return LoadOutcome::empty;

    juce::XmlDocument document (archive);
    const auto root = document.getDocumentElement();

    // The framework's parser carries on past some faults (an unknown entity, say) and returns a
    // tree that has lost text; such a file is treated as unreadable too, so that it is kept whole.
    if (root == nullptr || document.getLastParseError().isNotEmpty())
    {
        contents.parseError = document.getLastParseError();

        if (contents.parseError.isEmpty())
            contents.parseError = "no XML element found";

        return LoadOutcome::unreadable;
    }

    if (auto* header = findChild (*root, "TABLE_HEADER"))
        contents.tableHeaderState = ResultXml::readTableHeaderState (*header);

    if (auto* rows = findChild (*root, "ROWS"))
    {
        contents.rows.clear();
        contents.rows.reserve (static_cast<size_t> (rows->getNumChildElements()));

        for (auto* row = rows->getFirstChildElement(); row != nullptr; row = row->getNextElement())
            if (! row->isTextElement())
                contents.rows.push_back (ResultXml::resultFromXml (*row));
    }

    return LoadOutcome::loaded;
}

juce::File ResultsArchive::moveAside (const juce::File& archive, juce::Time now)
{
    const auto stem = archive.getFileNameWithoutExtension() + " (unreadable "
                      + now.formatted ("%Y-%m-%d %H-%M-%S") + ")";
    const auto extension = archive.getFileExtension();
    const auto folder = archive.getParentDirectory();

    auto target = folder.getChildFile (stem + extension);

    for (int number = 2; target.exists(); ++number)
        target = folder.getChildFile (stem + " " + juce::String (number) + extension);

    return archive.moveFileTo (target) ? target : juce::File();
}

juce::Result ResultsArchive::write (const juce::File& archive, const juce::String& tableHeaderState,
                                    const std::vector<VemloResult>& rows)
{
    if (archive == juce::File())
        return juce::Result::fail ("No archive file");

    // Every byte is checked before the old archive goes: the framework's writeTo misses a short write.
    juce::MemoryOutputStream text;
    ResultXml::createXml (rows, rootTag, tableHeaderState).writeTo (text, juce::XmlElement::TextFormat());
    return CheckedFileReplacer::replace (archive, text.getData(), text.getDataSize());
}
