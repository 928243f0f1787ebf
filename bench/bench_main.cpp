// The benchmark binary: registers every row, runs them through Google
// Benchmark (all its flags apply), then prints the report: one table row per
// pair "ours/<row>" and "cairo/<row>" with the median CPU time of each twin
// in nanoseconds per operation and cairo's time over ours, the memset floor,
// and the long-path series in nanoseconds per segment.
//
// --skin_dump=DIR also writes the picture of every drawing row (see
// DumpPicture in BenchCommon.h).
//
// Medians are those of the repetitions (--benchmark_repetitions); a run
// without repetitions reports its single measurement. The report states the
// targets beside the figures; nothing here passes or fails on a time.
#include "BenchCommon.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// One benchmark's measurements, by its registered name.
struct Measure
{
    std::vector<double> CpuNs;     // per-repetition CPU time per operation
    std::vector<double> PxPerS;    // per-repetition px_per_s
    std::vector<double> NsPerSeg;  // per-repetition ns_per_seg
    bool HaveMedian = false;       // the aggregates below came from the library
    double MedianCpuNs = NAN, MedianPxPerS = NAN, MedianNsPerSeg = NAN;
    int64_t Repetitions = 1;
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n & 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double NsPerUnit(benchmark::TimeUnit u)
{
    switch (u)
    {
    case benchmark::kSecond:
        return 1e9;
    case benchmark::kMillisecond:
        return 1e6;
    case benchmark::kMicrosecond:
        return 1e3;
    case benchmark::kNanosecond:
        break;
    }
    return 1.0;
}

double CounterOr(const benchmark::UserCounters &c, const char *Name)
{
    auto It = c.find(Name);
    return It == c.end() ? NAN : It->second.value;
}

// The console output of the library, plus a copy of every result.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, Measure> Results;

    // Tabular counters; colour only on a terminal.
    RecordingReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run> &Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        for (const Run &R : Runs)
        {
            if (R.error_occurred)
                continue;
            Measure &M = Results[R.run_name.function_name];
            M.Repetitions = std::max<int64_t>(M.Repetitions, R.repetitions);
            double Ns = R.GetAdjustedCPUTime() * NsPerUnit(R.time_unit);
            if (R.run_type == Run::RT_Aggregate)
            {
                if (R.aggregate_name != "median")
                    continue;
                M.HaveMedian = true;
                M.MedianCpuNs = Ns;
                M.MedianPxPerS = CounterOr(R.counters, "px_per_s");
                M.MedianNsPerSeg = CounterOr(R.counters, "ns_per_seg");
            }
            else
            {
                M.CpuNs.push_back(Ns);
                M.PxPerS.push_back(CounterOr(R.counters, "px_per_s"));
                M.NsPerSeg.push_back(CounterOr(R.counters, "ns_per_seg"));
            }
        }
    }
};

struct Figures
{
    bool Found = false;
    double Ns = NAN, PxPerS = NAN, NsPerSeg = NAN;
};

Figures Get(const std::map<std::string, Measure> &Results, const std::string &Name)
{
    Figures F;
    auto It = Results.find(Name);
    if (It == Results.end())
        return F;
    const Measure &M = It->second;
    F.Found = true;
    if (M.HaveMedian)
    {
        F.Ns = M.MedianCpuNs;
        F.PxPerS = M.MedianPxPerS;
        F.NsPerSeg = M.MedianNsPerSeg;
    }
    else
    {
        F.Ns = Median(M.CpuNs);
        F.PxPerS = Median(M.PxPerS);
        F.NsPerSeg = Median(M.NsPerSeg);
    }
    return F;
}

// A row of the main table and the factor cairo's time over ours should reach
// (0: none set).
struct RowTarget
{
    const char *Key;
    double Factor;
};

const RowTarget kRows[] = {
    {"fill/roundrect_75x23", 3.5},
    {"fill/circle_r10_44x44", 0},
    {"fill/circle_r100_224x224", 4},
    {"fill/circle_r500_1024x1024", 2.2},
    {"fill/star1000_evenodd_512x512", 20},
    {"fill/star1000_nonzero_512x512", 20},
    {"flatten/roundrect_75x23", 0},
    {"flatten_chains/roundrect_75x23", 0},
    {"face/linear_75x23", 5.5},
    {"face/radial_75x23", 10},
    {"square/solid_512x512", 1.0},
    {"square/linear_512x512", 0},
    {"square/radial_512x512", 0},
    {"gel/DrawBtn_75x23", 6.5},
    {"gel/FillGel_80x20", 3.2},
    {"paint/GButton_75x23", 6.5},
    {"paint/GCombo_100x22", 6.5},
    {"paint/GListColumn_80x20", 3},
};

const char *kCircle500 = "fill/circle_r500_1024x1024";
const char *kMemset = "floor/memset_1024x1024";

// The other floors, each beside the row it bounds: the circle's full runs
// stored row by row, and the squares' surface cleared at once.
struct FloorRow
{
    const char *Floor, *Row;
};
const FloorRow kFloors[] = {
    {"floor/rows_circle_r500_1024x1024", "fill/circle_r500_1024x1024"},
    {"floor/memset_512x512", "square/solid_512x512"},
};
const double kMemsetFactor = 1.25;

// Series: cairo / ours at least kSeriesFactor at every N, and ours ns/seg at
// the largest N at most kSeriesFlat times that at the smallest.
const double kSeriesFactor = 1;
const double kSeriesFlat = 1.15;

std::string Num(double v, const char *Format = "%.0f")
{
    if (!isfinite(v))
        return "-";
    char Buf[64];
    snprintf(Buf, sizeof Buf, Format, v);
    return Buf;
}

std::string Ratio(double v)
{
    return Num(v, "%.2fx");
}

void PrintReport(const std::map<std::string, Measure> &Results)
{
    int64_t Reps = 1;
    for (const auto &It : Results)
        Reps = std::max(Reps, It.second.Repetitions);

    printf("\n## Report\n\n");
    printf("CPU time per operation in ns, median of %lld repetition%s; cairo / ours > 1 means ours is faster.\n\n",
           (long long)Reps, Reps == 1 ? "" : "s");
    printf("| Row | ours ns | cairo ns | cairo / ours | ours Mpx/s | cairo Mpx/s | target | met |\n");
    printf("|---|---:|---:|---:|---:|---:|---:|---|\n");
    for (const RowTarget &Row : kRows)
    {
        Figures Ours = Get(Results, std::string("ours/") + Row.Key);
        Figures Cairo = Get(Results, std::string("cairo/") + Row.Key);
        if (!Ours.Found && !Cairo.Found)
            continue;
        double Lead = Cairo.Ns / Ours.Ns;
        std::string Target = Row.Factor > 0 ? ">= " + Num(Row.Factor, "%gx") : "-";
        const char *Met = Row.Factor > 0 && isfinite(Lead) ? (Lead >= Row.Factor ? "yes" : "no") : "-";
        printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", Row.Key, Num(Ours.Ns).c_str(), Num(Cairo.Ns).c_str(),
               Ratio(Lead).c_str(), Num(Ours.PxPerS / 1e6, "%.1f").c_str(), Num(Cairo.PxPerS / 1e6, "%.1f").c_str(),
               Target.c_str(), Met);
    }

    Figures Circle = Get(Results, std::string("ours/") + kCircle500);
    Figures Floor = Get(Results, kMemset);
    if (Floor.Found)
    {
        double Over = Circle.Ns / Floor.Ns;
        printf("\n| Floor | ns | ours circle r500 ns | ours / floor | target | met |\n");
        printf("|---|---:|---:|---:|---:|---|\n");
        printf("| %s | %s | %s | %s | <= %s | %s |\n", kMemset, Num(Floor.Ns).c_str(), Num(Circle.Ns).c_str(),
               Ratio(Over).c_str(), Num(kMemsetFactor, "%gx").c_str(),
               isfinite(Over) ? (Over <= kMemsetFactor ? "yes" : "no") : "-");
    }
    bool Header = false;
    for (const FloorRow &f : kFloors)
    {
        Figures Bound = Get(Results, f.Floor);
        if (!Bound.Found)
            continue;
        if (!Header)
        {
            printf("\n| Floor | ns | row | ours ns | ours / floor | cairo ns | cairo / floor |\n");
            printf("|---|---:|---|---:|---:|---:|---:|\n");
            Header = true;
        }
        Figures Ours = Get(Results, std::string("ours/") + f.Row);
        Figures Cairo = Get(Results, std::string("cairo/") + f.Row);
        printf("| %s | %s | %s | %s | %s | %s | %s |\n", f.Floor, Num(Bound.Ns).c_str(), f.Row, Num(Ours.Ns).c_str(),
               Ratio(Ours.Ns / Bound.Ns).c_str(), Num(Cairo.Ns).c_str(), Ratio(Cairo.Ns / Bound.Ns).c_str());
    }

    // The series, by segment count (the number after the last '_').
    std::vector<std::pair<long, std::string>> Series;
    for (const auto &It : Results)
    {
        const std::string &Name = It.first;
        if (Name.rfind("ours/series/", 0) != 0)
            continue;
        size_t Cut = Name.rfind('_');
        if (Cut == std::string::npos)
            continue;
        Series.push_back({atol(Name.c_str() + Cut + 1), Name.substr(5)});
    }
    std::sort(Series.begin(), Series.end());
    if (!Series.empty())
    {
        printf("\n| Series | segments | ours ns/seg | cairo ns/seg | cairo / ours | target | met |\n");
        printf("|---|---:|---:|---:|---:|---:|---|\n");
        double First = NAN, Last = NAN;
        for (const auto &S : Series)
        {
            Figures Ours = Get(Results, "ours/" + S.second);
            Figures Cairo = Get(Results, "cairo/" + S.second);
            double Lead = Cairo.Ns / Ours.Ns;
            printf("| %s | %ld | %s | %s | %s | >= %s | %s |\n", S.second.c_str(), S.first,
                   Num(Ours.NsPerSeg, "%.1f").c_str(), Num(Cairo.NsPerSeg, "%.1f").c_str(), Ratio(Lead).c_str(),
                   Num(kSeriesFactor, "%gx").c_str(), isfinite(Lead) ? (Lead >= kSeriesFactor ? "yes" : "no") : "-");
            if (!isfinite(First))
                First = Ours.NsPerSeg;
            Last = Ours.NsPerSeg;
        }
        double Growth = Last / First;
        printf("\nours ns/seg at %ld segments over ns/seg at %ld segments: %s (flat is 1.00x; target <= %s: %s)\n",
               Series.back().first, Series.front().first, Ratio(Growth).c_str(), Num(kSeriesFlat, "%gx").c_str(),
               isfinite(Growth) ? (Growth <= kSeriesFlat ? "yes" : "no") : "-");
    }
}

// Takes --skin_dump=DIR out of the arguments (Google Benchmark refuses flags
// it does not know) and hands DIR to the picture dump.
void TakeDumpFlag(int &argc, char **argv)
{
    const char *Flag = "--skin_dump=";
    size_t Len = strlen(Flag);
    int Out = 1;
    for (int i = 1; i < argc; i++)
    {
        if (strncmp(argv[i], Flag, Len) == 0)
            SetDumpDir(argv[i] + Len);
        else
            argv[Out++] = argv[i];
    }
    argc = Out;
    argv[argc] = nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    TakeDumpFlag(argc, argv);
    RegisterShapeRows();
    RegisterBrushRows();
    RegisterPainterRows();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();
    PrintReport(Reporter.Results);
    ReleasePainterRows();
    return 0;
}
