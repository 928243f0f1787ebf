// Whole-pixel scan and stroke: one sample per row at its centre, counts 0
// or 16; and the outline of the flattened points in the host's one-pixel
// lines.
//
// Units: rows and columns in whole pixels; crossings in pixels.
// Invariants: the same order of chains and crossings as the plain
// algorithm's host lists, so the spans are the same.
#include "GPath-Internal.h"

namespace
{

// Whole-pixel scan
// ----------------
//
// One sample per row, at its centre: the chains' x tables. Plain form: host
// lists for the waiting and active chains and a crossing list by insertion;
// here arrays in the same orders, with the same insertion rule, bounded by a
// sort of the row when the chains' order is scrambled (same list), and the
// rows above the surface passed in one step. Counts are 0 or 16; a span
// covers the pixels from xa rounded to xb rounded, both included (halves
// round up). The span handed over runs through the last column whose centre
// lies inside the bounds, so a span whose right crossing is the bounds' edge
// keeps every column its interior covers and drops the pixel at that
// crossing. The offset moves rows and columns as in the anti-aliased scan:
// columns by the whole number floor(Bounds.x1 + m[0]) - X0.

void ScanWholePixel(FillFrame &F, GBrush &Brush, GPath &Path, GVector **Wait, int Waiting,
                    GVector **Act, double *Cross)
{
    static const int kLineRowInTable = 1538;
    int Y1 = (int)floor(Path.Bounds.y1);
    int Y2 = (int)ceil(Path.Bounds.y2);
    double Lo = F.X0, Hi = F.X2;
    int S = F.Set.x - F.X0;   // coverage row entry of the span's first pixel
    int Head = 0, Active = 0;
    int VisFirst = F.FirstRowAtLeast(Y1, Y2, 0);
    int VisLast = F.FirstRowAtLeast(Y1, Y2, F.H) - 1;

    // Rows above the surface at once: the head run that the single rows
    // would take (a head whose y1 has passed blocks the rest for good), and
    // the chains whose last row lies among them dropped. No brush call comes
    // in between, so every chain's rows are as Rasterize made them.
    int y = Y1;
    if (VisFirst > Y1)
    {
        int Cur = Y1;
        while (Head < Waiting && Wait[Head]->y1 >= Cur && Wait[Head]->y1 < VisFirst)
        {
            GVector *v = Wait[Head++];
            Cur = v->y1;
            if (v->y2 >= v->y1)
                Act[Active++] = v;
        }
        int Kept = 0;
        for (int k = 0; k < Active; k++)
        {
            if (Act[k]->y2 >= VisFirst)
                Act[Kept++] = Act[k];
        }
        Active = Kept;
        y = VisFirst;
    }

    for (; y <= Y2 && y <= VisLast; y++)
    {
        bool Counting = F.Length > 0;
        if (Counting)
            memset(F.Cover, 0, (size_t)F.Length);

        while (Head < Waiting && Wait[Head]->y1 == y)
        {
            GVector *v = Wait[Head++];
            if (v->y2 >= v->y1)
                Act[Active++] = v;
        }

        // Crossings, ascending: a value not less than the last is appended,
        // any other goes before the first value strictly greater. That is a
        // stable sort of the row's crossings in active order; once the
        // insertion's moves pass a small multiple of the active count (the
        // chains' order scrambled), the rest is appended and the whole row
        // sorted at once. Equal values are the same number (a zero's sign
        // aside, which rounds alike), so any sort gives the same list.
        int n = 0;
        long long Moves = 0;
        const long long Budget = 2LL * Active + 64;
        bool Sorting = false;
        for (int k = 0; k < Active; k++)
        {
            GVector *v = Act[k];
            bool InTable = v->y1 <= y && y <= v->y2;
            GPATH_CHECK(InTable, "0", kLineRowInTable);
            if (!InTable)
                continue;
            double X = ClampCrossing(v->x[y - v->y1], Lo, Hi);
            int j = n++;
            if (!Sorting)
            {
                while (j > 0 && Cross[j - 1] > X)
                {
                    Cross[j] = Cross[j - 1];
                    j--;
                }
                Moves += n - 1 - j;
                Sorting = Moves > Budget;
            }
            Cross[j] = X;
        }
        if (Sorting)
            std::sort(Cross, Cross + n);

        if (Counting)
        {
            for (int k = 0; k + 1 < n; k += 2)
            {
                // Coverage row entries, 0 .. Width, then the span's window.
                int a = (int)(Cross[k] + 0.5 - F.X0) - S;
                int b = (int)(Cross[k + 1] + 0.5 - F.X0) - S;
                a = std::max(a, 0);
                b = std::min(b, F.Length - 1);
                if (a <= b)
                    memset(F.Cover + a, 16, (size_t)(b - a + 1));
            }
        }
        if (n >= 2)
            F.HandOff(Brush, y);

        int Kept = 0;
        for (int k = 0; k < Active; k++)
        {
            if (Act[k]->y2 != y)
                Act[Kept++] = Act[k];
        }
        Active = Kept;
    }

    // Rows below the surface hand nothing over. What remains is the check of
    // the active chains, which fails only for a chain whose rows were changed
    // during the fill: reported for each remaining row outside its table, up
    // to its retirement.
    for (int k = 0; k < Active && y <= Y2; k++)
    {
        GVector *v = Act[k];
        long long End = v->y2 >= y ? std::min(v->y2, Y2) : Y2;
        long long In = std::min(End, (long long)v->y2) - std::max((long long)y, (long long)v->y1) + 1;
        long long Out = End - y + 1 - std::max(In, 0LL);
        for (long long r = 0; r < Out; r++)
            GPATH_CHECK(false, "0", kLineRowInTable);
    }
}

}  // namespace

// Stroke
// ------
//
// The flattened points joined in array order with the surface's one-pixel
// line, in its current colour, translated through the surface's drawing
// origin; then one line from the first point to the last. Outline is not
// consulted, so consecutive figures are joined too.
void GPath::Stroke(GSurface *pDC, GBrush &, int)
{
    if (!pDC)
        return;
    if (!Point)
        Flatten();
    if (!Point)
        return;
    // A translation outside the coordinate range would push the host's line
    // arithmetic past int: such a path is not drawn.
    if (!InCoordRange(Mat.m[0]) || !InCoordRange(Mat.m[1]))
        return;

    int Ox, Oy;
    pDC->GetOrigin(Ox, Oy);
    pDC->SetOrigin(TruncSat(-Mat.m[0]), TruncSat(-Mat.m[1]));
    GPointF *P = Point;
    for (int i = 0; i + 1 < Points; i++)
        pDC->Line(TruncSat(P[i].x), TruncSat(P[i].y), TruncSat(P[i + 1].x), TruncSat(P[i + 1].y));
    if (Points >= 1)
        pDC->Line(TruncSat(P[0].x), TruncSat(P[0].y), TruncSat(P[Points - 1].x),
                  TruncSat(P[Points - 1].y));
    pDC->SetOrigin(Ox, Oy);
}

