// The results table at 10,000 rows, as the user meets it.
//
// A header click must cost no more than its parts, measured in the same run, plus 10 %: two sorts
// of the store (the header listener's and the list's), one archive save and one paint of the
// visible rows. Scrolling one page must repaint only the rows on screen, within one 60 Hz frame.

#include "gui/TableComponent.h"
#include "gui/VemloLookAndFeel.h"
#include "measurement/LogTableData.h"

#include "BenchRows.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int numRows = 10000;
constexpr int repetitions = 7;
constexpr int tableWidth = 822, tableHeight = 405;   // the table on a Log tab of the smallest window
constexpr double clickAllowance = 1.10;
constexpr double frameSeconds = 0.016;

juce::File benchFolder()
{
    static const juce::File folder = BenchRows::makeFolder ("vemlo-table-bench");
    return folder;
}

using BenchRows::makeRows;

/** The table counting the rows it paints. */
class CountingTable final : public TableComponent
{
public:
    using TableComponent::TableComponent;

    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override
    {
        ++rowsPainted;
        TableComponent::paintRowBackground (g, row, width, height, selected);
    }

    int rowsPainted = 0;
};

/** A store of numRows rows with its archive, and the table over it, as the Log tab has them. */
struct Fixture
{
    Fixture()
        : store (benchFolder().getChildFile ("archive.xml")),
          image (juce::Image::ARGB, tableWidth, tableHeight, true)
    {
        store.rows = makeRows (numRows);
        table = std::make_unique<CountingTable> (store);
        table->setSize (tableWidth, tableHeight);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        settle();
    }

    ~Fixture() { table.reset(); }

    juce::TableHeaderComponent& header() { return table->tableListBox.getHeader(); }

    /** Delivers the header's pending notifications: runs the message loop until a message posted
        after them has arrived. */
    static void settle()
    {
        bool delivered = false;
        juce::MessageManager::callAsync ([&delivered] { delivered = true; });

        while (! delivered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
    }

    /** What the screen would show: the header and the rows in view. */
    void paint()
    {
        juce::Graphics g (image);
        table->paintEntireComponent (g, false);
    }

    LogTableData store;
    std::unique_ptr<CountingTable> table;
    juce::Image image;
};

std::unique_ptr<Fixture> theFixture;

Fixture& fixture()
{
    if (theFixture == nullptr)
        theFixture = std::make_unique<Fixture>();

    return *theFixture;
}

//==============================================================================
double secondsFor (const std::function<void()>& work)
{
    const auto start = juce::Time::getHighResolutionTicks();
    work();
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
}

double medianOf (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}

/** A click on a header, everything it sets off and the repaint that follows, against its parts
    done directly (the same sorts in the same sequence, one save, one paint). The two alternate,
    so that a busy machine slows both alike. The benchmark's time is the click's. */
void headerClick (benchmark::State& state)
{
    auto& f = fixture();
    const auto columnId = static_cast<int> (state.range (0));
    f.header().setSortColumnId (1, false);
    f.settle();

    std::vector<double> clicks, parts;
    bool forwards = false;

    for (auto _ : state)
    {
        // Both start from the same order: sorted the other way round.
        const auto click = secondsFor ([&]
        {
            f.header().columnClicked (columnId, {});
            f.settle();
            f.paint();
        });
        forwards = f.header().isSortedForwards();

        f.store.sort (columnId, ! forwards);
        const auto direct = secondsFor ([&]
        {
            f.store.sort (columnId, forwards);
            f.store.sort (columnId, forwards);
            f.store.save();
            f.paint();
        });

        state.SetIterationTime (click);
        clicks.push_back (click);
        parts.push_back (direct);
    }

    state.counters["click_ms"] = medianOf (clicks) * 1.0e3;
    state.counters["parts_ms"] = medianOf (parts) * 1.0e3;
}

/** One page further down (wrapping to the top at the end), then the repaint. */
void scrollOnePage (benchmark::State& state)
{
    auto& f = fixture();
    auto* viewport = f.table->tableListBox.getViewport();
    const auto page = viewport->getViewHeight();
    const auto end = viewport->getViewedComponent()->getHeight() - page;
    int y = 0;
    f.table->rowsPainted = 0;

    for (auto _ : state)
    {
        y = y + page > end ? 0 : y + page;
        viewport->setViewPosition (0, y);
        f.paint();
    }

    state.counters["rows_painted"] = benchmark::Counter (static_cast<double> (f.table->rowsPainted),
                                                         benchmark::Counter::kAvgIterations);
    state.counters["rows_in_view"] = std::ceil (static_cast<double> (page) / f.table->tableListBox.getRowHeight()) + 1;
}

//==============================================================================
/** Prints as usual and keeps every repetition's wall time per iteration and its counters. */
class RecordingReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;

            const auto name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            seconds[name].push_back (run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit));

            for (const auto& [counter, value] : run.counters)
                counterRuns[name + ":" + counter].push_back (value.value);
        }
    }

    double median (const std::string& name) const
    {
        const auto found = seconds.find (name);

        if (found == seconds.end() || found->second.empty())
            return 0.0;

        return medianOf (found->second);
    }

    /** The median over the repetitions of a counter. */
    double counter (const std::string& name) const
    {
        const auto found = counterRuns.find (name);
        return found == counterRuns.end() ? 0.0 : medianOf (found->second);
    }

    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::vector<double>> counterRuns;
};

bool printClick (const RecordingReporter& reporter, const char* what, int columnId)
{
    const auto name = "HeaderClick/" + std::to_string (columnId);
    const auto click = reporter.counter (name + ":click_ms") * 1.0e-3;
    const auto parts = reporter.counter (name + ":parts_ms") * 1.0e-3;

    if (click <= 0.0 || parts <= 0.0)
        return true; // filtered out

    const auto ratio = click / parts;
    const bool ok = ratio <= clickAllowance;
    std::printf ("Header click on %-16s %8.3f ms, its parts %8.3f ms: x%.3f (limit %.2f) %s\n", what,
                 click * 1.0e3, parts * 1.0e3, ratio, clickAllowance, ok ? "ok" : "MISSED");
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto lookAndFeel = std::make_unique<Gui::VemloLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    for (const int columnId : { 3, 20 })
        benchmark::RegisterBenchmark ("HeaderClick", headerClick)->Arg (columnId)->Iterations (15)
            ->Repetitions (repetitions)->Unit (benchmark::kMillisecond)->UseManualTime();

    benchmark::RegisterBenchmark ("ScrollOnePage", scrollOnePage)
        ->Repetitions (repetitions)->Unit (benchmark::kMillisecond)->UseRealTime();

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nResults table of %d rows, median of %d runs (folder %s):\n", numRows, repetitions,
                 benchFolder().getFullPathName().toRawUTF8());

    bool ok = printClick (reporter, "Device", 3);
    ok = printClick (reporter, "Return Level", 20) && ok;

    if (const auto page = reporter.median ("ScrollOnePage"); page > 0.0)
    {
        const auto painted = reporter.counter ("ScrollOnePage:rows_painted");
        const auto inView = reporter.counter ("ScrollOnePage:rows_in_view");
        const bool pageOk = page <= frameSeconds && painted <= inView;
        std::printf ("Scrolling one page %8.3f ms (limit %.0f ms), %.1f rows painted of %.0f in view %s\n",
                     page * 1.0e3, frameSeconds * 1.0e3, painted, inView, pageOk ? "ok" : "MISSED");
        ok = ok && pageOk;
    }

    theFixture.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    benchFolder().deleteRecursively();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
