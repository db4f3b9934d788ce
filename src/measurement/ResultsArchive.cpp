#include "measurement/ResultsArchive.h"

#include "measurement/ApplicationDataFolder.h"
#include "measurement/CheckedFileReplacer.h"
#include "measurement/ResultXml.h"
#include "measurement/XmlFileCheck.h"

namespace
{
const char* const archiveFileName = "Log table data archive.xml";

/** "_temp" and hex digits, as juce::TemporaryFile names the file that XmlElement::writeTo writes
    before renaming it onto the archive; "_2", "_3"... follow when such a name was taken. */
bool isFrameworkTemporarySuffix (const juce::String& suffix)
{
    if (! suffix.startsWith ("_temp"))
        return false;

    const auto hex = suffix.substring (5).upToFirstOccurrenceOf ("_", false, false);
    const auto number = suffix.substring (5 + hex.length());

    return hex.isNotEmpty() && hex.containsOnly ("0123456789abcdef")
        && (number.isEmpty() || (number.length() > 1 && number.substring (1).containsOnly ("0123456789")));
}

/** Each recognises what a save puts between the archive's name and its extension. */
using TemporaryNameSuffix = bool (*) (const juce::String&);
const TemporaryNameSuffix temporaryNameSuffixes[] = { isFrameworkTemporarySuffix };

/** The bytes already read, handed to the parser as it would read them from the file. */
struct BytesSource final : juce::InputSource
{
    explicit BytesSource (const juce::MemoryBlock& b) : bytes (b) {}

    juce::InputStream* createInputStream() override { return new juce::MemoryInputStream (bytes, false); }
    juce::InputStream* createInputStreamFor (const juce::String&) override { return nullptr; }
    juce::int64 hashCode() const override { return (juce::int64) bytes.getSize(); }

    const juce::MemoryBlock& bytes;
};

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

    removeLeftoversOfSaves (archive, contents.removedLeftovers);

    if (! archive.exists())
    {
        archive.create(); // a failure is of no consequence: the first save tries again
        return LoadOutcome::missing;
    }

    juce::MemoryBlock bytes;

    if (! archive.loadFileAsData (bytes))
    {
        contents.parseError = "the file cannot be opened";
        return LoadOutcome::unreadable;
    }

    if (bytes.isEmpty())
        return LoadOutcome::empty;

    return read (bytes, contents);
}

ResultsArchive::LoadOutcome ResultsArchive::read (const juce::MemoryBlock& bytes, Contents& contents)
{
    // The framework's parser reads a file with a misspelt closing tag, a swallowed byte or a second
    // document after the first without an error, and hands over fewer rows than the file holds.
    // So the bytes are read strictly first, by expat (which also keeps deep nesting from the
    // parser's recursion), and the parsed tree must then hold every element and attribute they hold.
    const auto reading = XmlFileCheck::readStrictly (bytes);

    if (reading.problem.isNotEmpty())
    {
        contents.parseError = reading.problem;
        return LoadOutcome::unreadable;
    }

    juce::XmlDocument document (juce::String {});
    document.setInputSource (new BytesSource (bytes));
    const auto root = document.getDocumentElement();

    // The parser also carries on past faults it reports (an unknown entity, say) with a tree
    // that has lost text; such a file is unreadable too, so that it is kept whole.
    if (root == nullptr || document.getLastParseError().isNotEmpty())
    {
        contents.parseError = document.getLastParseError();

        if (contents.parseError.isEmpty())
            contents.parseError = "no XML element found";

        return LoadOutcome::unreadable;
    }

    if (! reading.isWholeIn (*root, contents.parseError))
        return LoadOutcome::unreadable;

    // What the archive's layout has no place for is not read; the file is kept before it is
    // written over, so that nothing of it is lost.
    juce::String unread; // the first such part, for the log
    const auto noteUnread = [&unread] (const juce::String& what) { if (unread.isEmpty()) unread = what; };

    if (root->getNumAttributes() > 0)
        noteUnread ("attributes of the root element");

    const auto* header = findChild (*root, "TABLE_HEADER");
    const auto* rows = findChild (*root, "ROWS");

    for (auto* child = root->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (child != header && child != rows)
            noteUnread ("an element <" + child->getTagName() + "> in the root element");

    if (header != nullptr)
    {
        contents.tableHeaderState = ResultXml::readTableHeaderState (*header);

        if (header->getNumChildElements() > 0 || ! ResultXml::readsEveryAttributeOfTableHeader (*header))
            noteUnread ("parts of <" + header->getTagName() + ">");
    }

    if (rows != nullptr)
    {
        if (rows->getNumAttributes() > 0)
            noteUnread ("attributes of <" + rows->getTagName() + ">");

        contents.rows.clear();
        contents.rows.reserve (static_cast<size_t> (rows->getNumChildElements()));

        for (auto* row = rows->getFirstChildElement(); row != nullptr; row = row->getNextElement())
        {
            contents.rows.push_back (ResultXml::resultFromXml (*row));

            if (unread.isEmpty() && (row->getNumChildElements() > 0 || ! ResultXml::readsEveryAttributeOfRow (*row)))
                noteUnread ("parts of row " + juce::String (contents.rows.size()));
        }
    }

    if (unread.isEmpty())
        return LoadOutcome::loaded;

    contents.parseError = unread;
    return LoadOutcome::loadedInPart;
}

bool ResultsArchive::isLeftoverOfASave (const juce::File& archive, const juce::String& fileName)
{
    const auto stem = archive.getFileNameWithoutExtension();
    const auto extension = archive.getFileExtension();

    if (stem.isEmpty() || fileName.length() <= stem.length() + extension.length()
        || ! fileName.startsWith (stem) || ! fileName.endsWith (extension))
        return false;

    const auto suffix = fileName.substring (stem.length(), fileName.length() - extension.length());

    for (auto isTemporarySuffix : temporaryNameSuffixes)
        if (isTemporarySuffix (suffix))
            return true;

    return false;
}

juce::File ResultsArchive::getFileBehindLinks (const juce::File& file)
{
    const auto resolved = CheckedFileReplacer::resolveLinks (file.getFullPathName());
    return resolved.isNotEmpty() ? juce::File (resolved) : file;
}

void ResultsArchive::removeLeftoversOfSaves (const juce::File& linkOrArchive, juce::Array<juce::File>& removed)
{
    // Saves write their temporary file beside the file that a link finally names.
    const auto archive = getFileBehindLinks (linkOrArchive);

    // Only plain files of the program's own temporary names: a link or a folder of such a name
    // is not one of ours.
    for (const auto& entry : juce::RangedDirectoryIterator (archive.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();

        if (isLeftoverOfASave (archive, file.getFileName()) && ! file.isSymbolicLink() && file.deleteFile())
            removed.add (file);
    }
}

juce::File ResultsArchive::moveAside (const juce::File& linkOrArchive, juce::Time now)
{
    // A link (into a synced folder, say) stays where it is: the file it names is kept aside
    // beside it, and the next save writes a new file there through the link.
    const auto archive = getFileBehindLinks (linkOrArchive);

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
