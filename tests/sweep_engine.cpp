// Allocation-failure sweeps of the vector engine: building each kind of
// path, flattening, the anti-aliased and whole-pixel fills under both rules
// with each brush, the stroke and a gradient's Start with many stops. Each
// scenario runs once per allocation it makes with that allocation failing
// (alloc_sweep.h), on a warm thread and on threads that have never drawn.
//
// Each run also holds the engine's count of steps skipped for lack of memory
// (StepsSkippedForMemory) to the picture: a run that draws other than the
// clean run counted a skipped step, one where nothing failed counted none,
// and where every step the armed part can skip shows in the picture, a run
// that draws the clean picture counted none either. Not so for the long
// path (a lost segment of its dense zig-zag moves an edge by less than a
// quarter-pixel row), the non-zero rule over nested figures turning the
// same way (a lost piece of the inner one leaves its inside at winding 1,
// still filled) and the stroke (it joins the flattened points; the chains
// whose loss counts are for fills).
//
// What a failed run may do: a segment that could not be made is left out
// (the others stay, in order), Flatten false leaves the path without point
// array and chains, a chain that could not be made or has no table is left
// out of the fill (the picture is then exactly that of the same segments
// flattened with memory, with those chains taken out), a fill without
// working memory or a brush whose Start failed draws nothing, a stroke
// draws all its lines or none; in every case nothing is written outside
// the shape's box or the surface.
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "GPath.h"
#include "engine_support.h"
#include "sweep_support.h"

namespace
{

const int kW = 48, kH = 40;
// Every shape below lies inside this box of pixels.
const int kShapeBox[4] = {1, 1, 46, 38};

enum Kind
{
    kLines,
    kQuads,
    kCubics,
    kRect,
    kRoundRect,
    kCircle,
    kEllipse,
    kLong,
    kFigures
};

// Segments of the long path: beyond what the engine keeps inside the path,
// so that its blocks and point array come from the thread's kept storage.
const int kLongSegments = 3000;

void Build(GPath &p, Kind k)
{
    switch (k)
    {
    case kLines:
        p.MoveTo(24.0, 2.0);
        p.LineTo(30.5, 36.0);
        p.LineTo(3.0, 14.25);
        p.LineTo(45.0, 14.0);
        p.LineTo(17.5, 36.5);
        p.LineTo(24.0, 2.0);
        break;
    case kQuads:
        p.MoveTo(3.0, 30.0);
        p.QuadBezierTo(24.0, -20.0, 45.0, 30.0);
        p.QuadBezierTo(24.0, 45.0, 3.0, 30.0);
        break;
    case kCubics:
        p.MoveTo(3.0, 20.0);
        p.CubicBezierTo(10.0, -10.0, 38.0, 50.0, 45.0, 20.0);
        p.CubicBezierTo(38.0, 42.0, 10.0, 2.0, 3.0, 20.0);
        break;
    case kRect:
        p.Rectangle(2.5, 3.25, 44.75, 37.5);
        break;
    case kRoundRect:
    {
        GRectF r(2.0, 2.0, 45.0, 37.0);
        p.RoundRect(r, 6.0);
        break;
    }
    case kCircle:
        p.Circle(24.0, 20.0, 17.5);
        break;
    case kEllipse:
        p.Ellipse(24.0, 20.0, 21.0, 12.5);
        break;
    case kLong:
        p.MoveTo(2.0, 2.0);
        for (int i = 1; i <= kLongSegments; i++)
            p.LineTo(i % 2 ? 45.0 : 3.0, 2.0 + 35.0 * i / kLongSegments);
        p.LineTo(2.0, 37.0);
        break;
    case kFigures:
    {
        // A rounded frame and a circle inside it, both the same way round:
        // the rules differ inside the circle.
        GRectF r(2.0, 2.0, 45.0, 37.0);
        p.RoundRect(r, 5.0);
        p.Circle(24.0, 20.0, 10.0);
        p.Rectangle(30.0, 4.0, 40.0, 12.0);
        break;
    }
    }
}

enum BrushKind
{
    kSolid,
    kLinear,
    kRadial
};

GBlendStop kStops[3] = {{0.0, 0xFF2040E0}, {0.5, 0x80F0C020}, {1.0, 0xFF10A010}};

// Fills p with a brush of the kind; the brush is made inside the armed part
// (a gradient copies its stops).
void FillWith(GPath &p, GSurface *s, BrushKind b)
{
    switch (b)
    {
    case kSolid:
    {
        GSolidBrush Brush(0xC0306090);
        p.Fill(s, Brush);
        break;
    }
    case kLinear:
    {
        GPointF a(4.0, 3.0), z(40.0, 35.0);
        GLinearBlendBrush Brush(a, z, 3, kStops);
        p.Fill(s, Brush);
        break;
    }
    case kRadial:
    {
        GPointF c(24.0, 20.0), rim(4.0, 2.0);
        GRadialBlendBrush Brush(c, rim, 3, kStops);
        p.Fill(s, Brush);
        break;
    }
    }
}

// Copies every segment of Src onto Dst with the point forms (which close
// nothing), so that Dst holds exactly Src's segments.
void CopySegments(GPath &Src, GPath &Dst)
{
    for (GSeg *g = Src.Segs.First(); g; g = Src.Segs.Next())
        switch (g->Type)
        {
        case SegMove: Dst.MoveTo(g->Point[0]); break;
        case SegLine: Dst.LineTo(g->Point[0]); break;
        case SegQuad: Dst.QuadBezierTo(g->Point[0], g->Point[1]); break;
        case SegCubic: Dst.CubicBezierTo(g->Point[0], g->Point[1], g->Point[2]); break;
        }
}

bool SameSegment(GSeg *a, GSeg *b)
{
    if (a->Type != b->Type || a->Points != b->Points)
        return false;
    for (int i = 0; i < a->Points; i++)
        if (a->Point[i].x != b->Point[i].x || a->Point[i].y != b->Point[i].y)
            return false;
    return true;
}

// True when Part's segments are Whole's with some left out, in order.
bool SegmentsLeftOut(GPath &Part, GPath &Whole)
{
    GSeg *w = Whole.Segs.First();
    for (GSeg *g = Part.Segs.First(); g; g = Part.Segs.Next())
    {
        while (w && !SameSegment(g, w))
            w = Whole.Segs.Next();
        if (!w)
            return false;
        w = Whole.Segs.Next();
    }
    return true;
}

bool HasTable(GVector *v, bool Aa)
{
    return Aa ? v->aax != 0 : v->x != 0;
}

// A chain by what makes it: direction, points (their values) and rows.
struct ChainKey
{
    bool Up;
    int Points;
    double x0, y0, x1, y1;
    bool operator<(const ChainKey &o) const
    {
        return std::tie(Up, Points, x0, y0, x1, y1) < std::tie(o.Up, o.Points, o.x0, o.y0, o.x1, o.y1);
    }
};

ChainKey KeyOf(GVector *v)
{
    return {v->Up, v->Points, v->Point[0].x, v->Point[0].y, v->Point[v->Points - 1].x, v->Point[v->Points - 1].y};
}

bool SameChain(GVector *a, GVector *b)
{
    if (a->Up != b->Up || a->Points != b->Points)
        return false;
    for (int i = 0; i < a->Points; i++)
        if (a->Point[i].x != b->Point[i].x || a->Point[i].y != b->Point[i].y)
            return false;
    return true;
}

// Clean is a flattening of the same segments as Failed, made with memory.
// Takes out of Clean's fill every chain that Failed lacks or holds without
// a crossing table (its table pointer set to null: the memory stays with
// the path), so that Clean then fills as Failed should. Empty, or the
// problem: a chain of Failed that Clean does not have.
std::string LeaveOutMissingChains(GPath &Failed, GPath &Clean, bool Aa)
{
    std::map<ChainKey, std::vector<GVector *>> Unmatched;
    for (GVector *v = Clean.Vecs.First(); v; v = Clean.Vecs.Next())
        Unmatched[KeyOf(v)].push_back(v);
    std::vector<GVector *> Out;
    for (GVector *v = Failed.Vecs.First(); v; v = Failed.Vecs.Next())
    {
        std::vector<GVector *> &Same = Unmatched[KeyOf(v)];
        auto m = std::find_if(Same.begin(), Same.end(), [v](GVector *c) { return SameChain(v, c); });
        if (m == Same.end())
            return "a chain that a flattening with memory does not make";
        if (!HasTable(v, Aa))
            Out.push_back(*m);
        Same.erase(m);
    }
    for (auto &e : Unmatched)
        Out.insert(Out.end(), e.second.begin(), e.second.end());
    for (GVector *c : Out)
    {
        c->aax = 0;
        c->x = 0;
    }
    return "";
}

// The picture of a fill whose path may have lost chains: nothing drawn, or
// what the path's segments filled with memory give with the lost chains
// left out.
void CheckLostChains(SweepRun &r, GPath &Failed, bool Aa, int Rule, BrushKind b)
{
    SweepCanvas Untouched(kW, kH), Expected(kW, kH);
    GPath Clean(Aa);
    Clean.FillRule = Rule;
    CopySegments(Failed, Clean);
    if (!Clean.Flatten())
    {
        r.Problem("the failed run's segments do not flatten with memory");
        return;
    }
    std::string Why = LeaveOutMissingChains(Failed, Clean, Aa);
    if (!Why.empty())
    {
        r.Problem(Why);
        return;
    }
    FillWith(Clean, Expected.Surface(), b);
    if (r.Pixels != Untouched.Pixels() && r.Pixels != Expected.Pixels())
        r.Problem("the fill drew more than nothing and other than its path without the lost chains");
}

// Building: the segments that could be made; each kind then filled with
// memory, which must stay inside the shape's box.
SweepScenario BuildScenario(Kind k)
{
    return [k](SweepRun &r) {
        SweepCanvas c(kW, kH);
        GPath p(true);
        r.WatchSkips(StepsSkippedForMemory, k != kLong);
        r.Arm();
        Build(p, k);
        r.Disarm();
        int Made = p.Segments();
        {
            GPath Clean(true);
            Build(Clean, k);
            r.Check(SegmentsLeftOut(p, Clean), "segments that a clean build does not make, or out of order");
            r.Check(r.Failed > 0 || Made == Clean.Segments(), "a segment missing without a failure");
        }
        GSolidBrush b(0xFF204060);
        p.Fill(c.Surface(), b);
        c.Finish(r, kShapeBox);
    };
}

// Flattening alone: false leaves no point array and no chains; true has
// points. The fill afterwards (with memory) stays inside the box.
SweepScenario FlattenScenario(Kind k)
{
    return [k](SweepRun &r) {
        SweepCanvas c(kW, kH);
        GPath p(true);
        Build(p, k);
        r.WatchSkips(StepsSkippedForMemory, true);
        r.Arm();
        bool Ok = p.Flatten();
        r.Disarm();
        if (!Ok)
        {
            r.Check(p.Point == 0, "Flatten false, yet a point array");
            r.Check(p.Vecs.GetItems() == 0, "Flatten false, yet chains");
            r.Check(r.Failed > 0, "Flatten false with memory");
            GSolidBrush b(0xFF204060);
            p.Fill(c.Surface(), b);
            c.Finish(r, kShapeBox);
            return;
        }
        r.Check(p.Points > 0 && p.Point != 0, "Flatten true without points");
        // The fill (with memory) of what this flattening made must leave out
        // exactly the chains it lost.
        FillWith(p, c.Surface(), kSolid);
        c.Finish(r, kShapeBox);
        CheckLostChains(r, p, true, 0, kSolid);
    };
}

// A whole fill: building, flattening, the brush and the scan.
SweepScenario FillScenario(Kind k, bool Aa, int Rule, BrushKind b)
{
    return [=](SweepRun &r) {
        SweepCanvas c(kW, kH);
        GPath p(Aa);
        p.FillRule = Rule;
        r.WatchSkips(StepsSkippedForMemory, k != kLong && Rule == 0);
        r.Arm();
        Build(p, k);
        FillWith(p, c.Surface(), b);
        r.Disarm();
        c.Finish(r, kShapeBox);
        CheckLostChains(r, p, Aa, Rule, b);
    };
}

// The outline: the surface's lines between the flattened points.
SweepScenario StrokeScenario(Kind k)
{
    return [k](SweepRun &r) {
        SweepCanvas c(kW, kH);
        c.Surface()->Colour(0xFF102030, 32);
        GPath p(true);
        r.WatchSkips(StepsSkippedForMemory, false);
        r.Arm();
        Build(p, k);
        {
            GSolidBrush b(0xFF000000);
            p.Stroke(c.Surface(), b, 1);
        }
        r.Disarm();
        c.Finish(r, kShapeBox);
        // The lines join the flattened points: all of them (as the same
        // segments stroked with memory give) or none.
        SweepCanvas Untouched(kW, kH), Expected(kW, kH);
        Expected.Surface()->Colour(0xFF102030, 32);
        GPath Clean(true);
        CopySegments(p, Clean);
        GSolidBrush b(0xFF000000);
        Clean.Stroke(Expected.Surface(), b, 1);
        if (r.Pixels != Untouched.Pixels() && r.Pixels != Expected.Pixels())
            r.Problem("the stroke drew more than nothing and other than its path's lines");
    };
}

// A chain's crossing table, anti-aliased or whole-pixel: Rasterize false
// leaves no table (and in anti-aliased mode no active sub-scanlines); true
// gives the table a clean chain computes.
SweepScenario RasterizeScenario(bool Aa)
{
    return [Aa](SweepRun &r) {
        static GPointF Pts[3] = {GPointF(3.0, 2.5), GPointF(20.0, 17.25), GPointF(41.5, 37.0)};
        GVector v;
        v.Up = false;
        v.Points = 3;
        v.Point = Pts;
        r.WatchSkips(StepsSkippedForMemory, true);
        r.Arm();
        bool Ok = v.Rasterize(Aa);
        r.Disarm();
        GVector Clean;
        Clean.Up = false;
        Clean.Points = 3;
        Clean.Point = Pts;
        r.Check(Clean.Rasterize(Aa), "a clean chain does not rasterize");
        if (!Ok)
        {
            r.Check(r.Failed > 0, "Rasterize false with memory");
            r.Check(!v.aax && !v.x, "Rasterize false, yet a table");
            if (Aa)
                r.Check(v.aay1 == -1 && v.aay2 == -1, "Rasterize false, yet active sub-scanlines");
            r.Pixels.assign(1, 0);
            return;
        }
        r.Check(v.y1 == Clean.y1 && v.y2 == Clean.y2 && v.aay1 == Clean.aay1 && v.aay2 == Clean.aay2,
                "Rasterize true, yet other rows than a clean chain's");
        size_t n = Aa ? (size_t)(Clean.y2 - Clean.y1 + 10) * 4 : (size_t)(Clean.y2 - Clean.y1 + 1);
        const double *t = Aa ? v.aax : v.x, *c = Aa ? Clean.aax : Clean.x;
        r.Check(t && c && memcmp(t, c, n * sizeof(double)) == 0, "Rasterize true, yet a table unlike a clean one");
        r.Pixels.assign(1, 1);
    };
}

// A gradient of many stops (more than Start sorts on the stack): the copy of
// the stops and Start's sorting buffers. Start true must give the ramp a
// clean brush gives; false only when something failed. The ramp is part of
// the picture, then the brush fills the frame.
const int kManyStops = 300;

template <class Brush> Brush *MakeMany(GBlendStop *Stops);
template <> GLinearBlendBrush *MakeMany<GLinearBlendBrush>(GBlendStop *Stops)
{
    GPointF a(2.0, 2.0), z(44.0, 38.0);
    return new (std::nothrow) GLinearBlendBrush(a, z, kManyStops, Stops);
}
template <> GRadialBlendBrush *MakeMany<GRadialBlendBrush>(GBlendStop *Stops)
{
    return new (std::nothrow) GRadialBlendBrush(GPointF(24.0, 20.0), GPointF(2.0, 2.0), kManyStops, Stops);
}

template <class Brush> SweepScenario StartScenario()
{
    return [](SweepRun &r) {
        static GBlendStop Stops[kManyStops];
        for (int i = 0; i < kManyStops; i++)
        {
            // Out of order, so that the sort has work.
            int j = (i * 7) % kManyStops;
            Stops[i].Pos = j / (double)(kManyStops - 1);
            Stops[i].Colour = 0xFF000000u | (uint32_t)(j * 0x010305u & 0xFFFFFF);
        }
        SweepCanvas c(kW, kH);
        GPath p(true);
        Build(p, kRoundRect);
        GBrush::GRopArgs a;
        memset(&a, 0, sizeof a);
        a.Bits = 32;
        a.Length = kW;
        a.MemEnd = c.G.Row(kH - 1) + kW * 4;
        a.Surface = c.Surface();
        // The fill's own Start redoes what a failed Start before it left
        // undone: that failure counts and need not show.
        r.WatchSkips(StepsSkippedForMemory, false);
        r.Arm();
        Brush *b = MakeMany<Brush>(Stops);
        bool Started = b && b->Start(a);
        if (b)
            p.Fill(c.Surface(), *b);
        r.Disarm();
        // Without the brush object (the scenario's own new failed) the fill
        // is missing for no fault of the engine's.
        if (!b)
            r.SkipsWatched = false;
        Brush *Clean = MakeMany<Brush>(Stops);
        bool CleanStarted = Clean->Start(a);
        r.Check(CleanStarted, "a clean brush does not start");
        if (b && Started)
            r.Check(memcmp(b->Lut, Clean->Lut, sizeof b->Lut) == 0, "Start true, yet a ramp unlike a clean one");
        if (!Started)
            r.Check(r.Failed > 0, "Start false with memory");
        if (b && !Started)
            r.Check(r.Skipped > 0, "Start false, yet no step counted as skipped");
        c.Finish(r, kShapeBox);
        if (b)
            r.Pixels.insert(r.Pixels.end(), b->Lut, b->Lut + 256);
        delete Clean;
        delete b;
    };
}

const char *KindName(Kind k)
{
    static const char *const n[] = {"Lines", "Quads", "Cubics", "Rect", "RoundRect", "Circle", "Ellipse", "Long",
                                    "Figures"};
    return n[k];
}

std::vector<SweepCase> EngineCases()
{
    std::vector<SweepCase> v;
    for (int k = kLines; k <= kFigures; k++)
        v.push_back({std::string("Build") + KindName((Kind)k), BuildScenario((Kind)k)});
    v.push_back({"FlattenFigures", FlattenScenario(kFigures)});
    v.push_back({"FlattenLong", FlattenScenario(kLong)});
    v.push_back({"RasterizeAa", RasterizeScenario(true)});
    v.push_back({"RasterizeWholePixel", RasterizeScenario(false)});
    static const char *const Brushes[] = {"Solid", "Linear", "Radial"};
    for (int Aa = 1; Aa >= 0; Aa--)
        for (int Rule = 0; Rule <= 1; Rule++)
            for (int b = kSolid; b <= kRadial; b++)
            {
                std::string Name = std::string("Fill") + (Aa ? "Aa" : "WholePixel") + (Rule ? "NonZero" : "EvenOdd") +
                                   Brushes[b];
                v.push_back({Name, FillScenario(kFigures, Aa != 0, Rule, (BrushKind)b)});
            }
    v.push_back({"FillAaLongSolid", FillScenario(kLong, true, 0, kSolid)});
    v.push_back({"StrokeCubics", StrokeScenario(kCubics)});
    v.push_back({"StrokeLong", StrokeScenario(kLong)});
    v.push_back({"StartManyStopsLinear", StartScenario<GLinearBlendBrush>()});
    v.push_back({"StartManyStopsRadial", StartScenario<GRadialBlendBrush>()});
    return v;
}

const std::vector<SweepCase> &Cases()
{
    static const std::vector<SweepCase> c = EngineCases();
    return c;
}

class EngineSweep : public NoReportsTest, public ::testing::WithParamInterface<std::tuple<int, bool>>
{
};

TEST_P(EngineSweep, SurvivesEveryFailedAllocation)
{
    const SweepCase &c = Cases()[(size_t)std::get<0>(GetParam())];
    bool Fresh = std::get<1>(GetParam());
    SweepCaseAndReport(c, Fresh);
}

INSTANTIATE_TEST_SUITE_P(, EngineSweep,
                         ::testing::Combine(::testing::Range(0, (int)Cases().size()), ::testing::Bool()),
                         SweepCaseTestName<Cases>);

} // namespace
