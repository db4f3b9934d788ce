// The results store at 10,000 and 20,000 rows: load, save, sort, CSV of all rows and adding one
// result (which sorts and saves). Every operation must grow linearly (n log n for sorting), and a
// save must cost no more than three times the framework's own writeTo of the finished tree.
// Adding the 64 rows of one per-channel test to 10,000 rows together must beat adding them one by
// one (a sort and a save each) at least tenfold.

#include "measurement/LogTableData.h"

#include "BenchRows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int smallRows = 10000, largeRows = 20000;
constexpr int repetitions = 7;
constexpr int testInputs = 64;
constexpr int oneByOneRepetitions = 3; // seconds per iteration

juce::File benchFolder()
{
    static const juce::File folder = BenchRows::makeFolder ("vemlo-results-bench");
    return folder;
}

using BenchRows::makeRows;

const std::vector<VemloResult>& rowsFor (int count)
{
    static std::map<int, std::vector<VemloResult>> cache;
    auto& rows = cache[count];

    if (rows.empty())
        rows = makeRows (count);

    return rows;
}

/** The file a benchmark's store writes, removed first so that making the store loads nothing. */
juce::File archiveFor (int count)
{
    auto file = benchFolder().getChildFile ("archive-" + juce::String (count) + ".xml");
    file.deleteFile();
    return file;
}

/** An archive of count rows on disk, written once. */
juce::File preparedArchive (int count)
{
    const auto file = benchFolder().getChildFile ("prepared-" + juce::String (count) + ".xml");

    if (! file.existsAsFile())
    {
        LogTableData store (file);
        store.rows = rowsFor (count);
        store.save();
    }

    return file;
}

const char* const headerState = "<TABLELAYOUT sortedCol=\"1\" sortForwards=\"0\"><COLUMN id=\"1\" visible=\"1\" width=\"121\"/></TABLELAYOUT>";

//==============================================================================
void load (benchmark::State& state)
{
    const auto file = preparedArchive (static_cast<int> (state.range (0)));

    for (auto _ : state)
    {
        LogTableData store (file);
        benchmark::DoNotOptimize (store.rows.data());
    }
}

void save (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    LogTableData store (archiveFor (count));
    store.rows = rowsFor (count);
    store.tableHeaderState = headerState;

    for (auto _ : state)
        store.save();
}

/** The baseline: the framework writing the same tree, already built. The tree is made afresh
    before each write (untimed), so that it lies in memory as the one a save writes. */
void frameworkWriteTo (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    const auto file = archiveFor (count);
    const auto& rows = rowsFor (count);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto tree = std::make_unique<juce::XmlElement> (LogTableData::createXml (rows, "Log_Table_Data_Archive", headerState));
        state.ResumeTiming();

        benchmark::DoNotOptimize (tree->writeTo (file, juce::XmlElement::TextFormat()));

        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}

/** Building (and freeing) the tree alone: the part of a save that is the program's own. */
void createXml (benchmark::State& state)
{
    const auto& rows = rowsFor (static_cast<int> (state.range (0)));

    for (auto _ : state)
    {
        auto tree = LogTableData::createXml (rows, "Log_Table_Data_Archive", headerState);
        benchmark::DoNotOptimize (tree.getFirstChildElement());
    }
}

void sortBy (benchmark::State& state, int columnId)
{
    // Rows as a store holds them after loading its archive, in the archive's order.
    LogTableData store (preparedArchive (static_cast<int> (state.range (0))));
    const auto rows = store.rows;

    for (auto _ : state)
    {
        state.PauseTiming();
        store.rows = rows;
        state.ResumeTiming();

        store.sort (columnId, true);
        benchmark::DoNotOptimize (store.rows.data());
    }
}

void sortByDevice (benchmark::State& state)      { sortBy (state, 3); }
void sortByReturnLevel (benchmark::State& state) { sortBy (state, 20); }

void csvOfAllRows (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    LogTableData store (archiveFor (count));
    store.rows = rowsFor (count);

    for (auto _ : state)
    {
        auto csv = store.toCsv();
        benchmark::DoNotOptimize (csv.getCharPointer().getAddress());
    }
}

void addOneResult (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    LogTableData store (archiveFor (count));
    store.rows = rowsFor (count);
    store.tableHeaderState = headerState;
    store.sort (1, false);

    auto newest = rowsFor (count).front();
    newest.dateTime = juce::Time (2000000000000LL);
    newest.notes = "the newest measurement";

    for (auto _ : state)
    {
        store.addResult (newest); // sorts all rows and saves the whole archive

        state.PauseTiming();
        store.rows.erase (store.rows.begin());
        state.ResumeTiming();
    }
}

/** The rows of one per-channel test with testInputs inputs, all newer than the store's rows. */
std::vector<VemloResult> rowsOfOneTest()
{
    auto rows = makeRows (testInputs);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        rows[i].dateTime = juce::Time (2000000000000LL);
        rows[i].activeInput = "Input " + juce::String (static_cast<int> (i) + 1);
    }

    return rows;
}

void addTestRows (benchmark::State& state, bool together)
{
    const auto count = static_cast<int> (state.range (0));
    LogTableData store (archiveFor (count));
    store.rows = rowsFor (count);
    store.tableHeaderState = headerState;
    store.sort (1, false);

    const auto added = rowsOfOneTest();

    for (auto _ : state)
    {
        if (together)
        {
            store.addResults (added);
        }
        else
        {
            for (const auto& row : added)
                store.addResult (row);
        }

        state.PauseTiming();
        store.rows.erase (store.rows.begin(), store.rows.begin() + testInputs); // newest first
        state.ResumeTiming();
    }
}

void addTestRowsTogether (benchmark::State& state) { addTestRows (state, true); }
void addTestRowsOneByOne (benchmark::State& state) { addTestRows (state, false); }

//==============================================================================
/** Prints as usual and keeps every repetition's wall time per iteration, for the medians. */
class RecordingReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
            if (! run.error_occurred && run.run_type == Run::RT_Iteration)
                seconds[run.run_name.function_name + "/" + run.run_name.args]
                    .push_back (run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit));
    }

    double median (const std::string& name) const
    {
        const auto found = seconds.find (name);

        if (found == seconds.end() || found->second.empty())
            return 0.0;

        auto values = found->second;
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    size_t count (const std::string& name) const
    {
        const auto found = seconds.find (name);
        return found == seconds.end() ? 0 : found->second.size();
    }

    std::map<std::string, std::vector<double>> seconds;
};

bool printScaling (const RecordingReporter& reporter, const char* what, const std::string& name, double limit)
{
    const auto small = reporter.median (name + "/" + std::to_string (smallRows));
    const auto large = reporter.median (name + "/" + std::to_string (largeRows));

    if (small <= 0.0 || large <= 0.0)
        return true; // filtered out

    const auto ratio = large / small;
    const bool ok = ratio <= limit;
    std::printf ("%-28s %9.3f ms %9.3f ms   x%.2f (limit %.1f) %s\n", what, small * 1.0e3, large * 1.0e3,
                 ratio, limit, ok ? "ok" : "MISSED");
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    const std::pair<const char*, void (*) (benchmark::State&)> benchmarks[] = {
        { "Load", load },
        { "Save", save },
        { "FrameworkWriteTo", frameworkWriteTo },
        { "CreateXml", createXml },
        { "SortByDevice", sortByDevice },
        { "SortByReturnLevel", sortByReturnLevel },
        { "CsvOfAllRows", csvOfAllRows },
        { "AddOneResult", addOneResult },
    };

    for (const auto& [name, function] : benchmarks)
        benchmark::RegisterBenchmark (name, function)
            ->Arg (smallRows)->Arg (largeRows)
            ->Repetitions (repetitions)->Unit (benchmark::kMillisecond)->UseRealTime();

    // The row-by-row baseline is slow: at 10,000 rows only, and fewer times.
    benchmark::RegisterBenchmark ("AddTestRowsTogether", addTestRowsTogether)
        ->Arg (smallRows)->Repetitions (repetitions)->Unit (benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark ("AddTestRowsOneByOne", addTestRowsOneByOne)
        ->Arg (smallRows)->Repetitions (oneByOneRepetitions)->Unit (benchmark::kMillisecond)->UseRealTime();

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nResults store, median of %d runs (folder %s):\n", repetitions,
                 benchFolder().getFullPathName().toRawUTF8());
    std::printf ("%-28s %12s %12s   20k/10k\n", "", "10,000 rows", "20,000 rows");

    bool ok = printScaling (reporter, "Load", "Load", 2.3);
    ok = printScaling (reporter, "Save", "Save", 2.3) && ok;
    ok = printScaling (reporter, "Framework writeTo", "FrameworkWriteTo", 2.3) && ok;
    ok = printScaling (reporter, "Sort by device name", "SortByDevice", 2.5) && ok;
    ok = printScaling (reporter, "Sort by return level", "SortByReturnLevel", 2.5) && ok;
    ok = printScaling (reporter, "CSV of all rows", "CsvOfAllRows", 2.3) && ok;
    ok = printScaling (reporter, "Add one result", "AddOneResult", 2.3) && ok;

    const auto saveTime = reporter.median ("Save/" + std::to_string (smallRows));
    const auto writeTime = reporter.median ("FrameworkWriteTo/" + std::to_string (smallRows));

    if (saveTime > 0.0 && writeTime > 0.0)
    {
        const auto ratio = saveTime / writeTime;
        const bool saveOk = ratio <= 3.0;
        std::printf ("Save of %d rows %.3f ms, framework writeTo of the same tree %.3f ms: x%.2f (limit 3.0) %s\n",
                     smallRows, saveTime * 1.0e3, writeTime * 1.0e3, ratio, saveOk ? "ok" : "MISSED");
        ok = ok && saveOk;

        if (const auto buildTime = reporter.median ("CreateXml/" + std::to_string (smallRows)); buildTime > 0.0)
            std::printf ("  of which building and freeing the tree %.3f ms (x%.2f of writeTo)\n",
                         buildTime * 1.0e3, buildTime / writeTime);
    }

    const auto together = reporter.median ("AddTestRowsTogether/" + std::to_string (smallRows));
    const auto oneByOne = reporter.median ("AddTestRowsOneByOne/" + std::to_string (smallRows));

    if (together > 0.0 && oneByOne > 0.0)
    {
        const auto speedUp = oneByOne / together;
        const bool addOk = speedUp >= 10.0;
        std::printf ("Adding a test's %d rows at %d rows: together %.3f ms, one by one %.3f ms (median of %d): "
                     "x%.1f faster (limit 10.0) %s\n",
                     testInputs, smallRows, together * 1.0e3, oneByOne * 1.0e3, oneByOneRepetitions, speedUp,
                     addOk ? "ok" : "MISSED");
        ok = ok && addOk;
    }

    benchFolder().deleteRecursively();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
