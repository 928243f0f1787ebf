// GPath - the plug-in's 2D vector engine.
//
// Pipeline, one section each here and one chapter file (or two) each in this
// folder (README.md is their map):
//   geometry      GPointF, GRectF, GMatrix, Round
//   path model    GSeg, GPath construction (moves, lines, curves, shapes)
//   flattening    FlattenQuadratic, FlattenCubic, GPath::Flatten: every curve
//                 becomes 24 points, every figure is closed and cut into
//                 y-monotone edge chains
//   edge chains   GVector: a chain computes its crossings with every sample
//                 row once, when it is made
//   scan          GPath::Fill (4 x 4 anti-aliased or whole-pixel coverage,
//                 even-odd or non-zero), GPath::Stroke (one-pixel outline)
//   brushes       GBrush, GSolidBrush, GBlendBrush, GLinearBlendBrush,
//                 GRadialBlendBrush: colour the covered pixels of 32-bit
//                 surfaces
//
// Coordinates are doubles in pixels of the target surface, x to the right, y
// downwards; pixel row r spans y = r .. r + 1.
//
// Coordinate range. Every point of a flattened path must be finite with
// |x| <= kMaxCoord and |y| <= kMaxCoord (2^23 pixels). A path with a point
// outside that range (NaN and infinities included, also when a curve's
// samples leave it) flattens to no chains: Flatten returns false and a fill or
// stroke draws nothing. Inside the range every quarter index and truncation
// to int is exact and overflow-free.
//
// Failures: no operation throws. Operations that can fail return bool;
// drawing operations that cannot proceed draw nothing. Consistency checks are
// reported through the host's _kiv_assert with the path
// "src/common/Gdc2/Path/GPath" and a fixed line number, and execution goes on.
#ifndef GPATH_H
#define GPATH_H

#include <stddef.h>
#include <stdint.h>
#include <new>
#include "host/Host.h"

#define GPATH_API __attribute__((visibility("default")))

// Debug switches: each turns off one stage of the anti-aliased scan while it
// is non-zero; the fill still calls Start and hands every row over (with
// coverage 0 under the first three). Read on every sub-scanline (the first
// three) and at every row's hand-off (_Disable_Rops); the whole-pixel scan
// ignores them. All 0 at load; nothing in the system sets them.
GPATH_API extern char _Disable_ActiveList;  // chain activation and retirement
GPATH_API extern char _Disable_XSort;       // crossing collection
GPATH_API extern char _Disable_Alpha;       // coverage accumulation
GPATH_API extern char _Disable_Rops;        // hand-off to the brush

// Largest coordinate magnitude a flattened path may hold, in pixels.
static const double kMaxCoord = 8388608.0;

// Memory budget. A chain's crossing table (GVector) has y2 - y1 + 10 rows of
// four doubles (anti-aliased) or y2 - y1 + 1 doubles (whole-pixel), and the
// coordinate range alone would let one chain ask for 512 MiB. So:
// - one chain's table holds at most kMaxChainRows rows (32 MiB) or
//   kMaxChainEntries entries (32 MiB); Rasterize of a larger one fails as a
//   failed allocation does (false, no table, the fill leaves it out);
// - the tables of all chains of one path hold at most kMaxPathRows rows
//   (128 MiB) or kMaxPathEntries entries (128 MiB), chains over the
//   single-chain limit not counted. Flatten counts them before it makes any
//   chain and refuses a path beyond the budget as a failed allocation: false,
//   no chain, Point null, nothing drawn.
// The tables of one flattening are one block of their exact sum (blocks of
// at most one largest chain table each, 32 MiB, when the sum exceeds it,
// so that no single request passes 32 MiB). Besides them a flattening takes
// the point and outline arrays (FlattenArrayBytes; the outline array of a
// path of up to five figures is inside the path and allocates nothing), per chain
// kChainHeapBytes (defined after GVector: the chain with its tag word in the
// path's blocks, its item in Vecs, its share of the sort's buffers), and at
// most kFlattenSlackBytes of blocks not yet filled. A segment a path makes
// takes 8 + sizeof(GSeg) + 16 bytes a point in the path's blocks, and its
// item in Segs (8 bytes in the list's chunks). The point and outline arrays
// have the size of the segments Flatten reads; when a client changed Segs,
// Flatten may first have taken and released them for the segments the path
// made.
// Storage a thread keeps. Everything the engine keeps on a thread between
// operations belongs to one record of that thread, of at most
// kThreadRecordBytes, made by the thread's first fill or gradient Start:
// the fill's working block (kept up to 1 MiB; a larger one is released when
// its fill ends), the span record being handed to Rop, the last four ramps
// and the last linear axis's turn, the last divide table's verdict, and
// after a long path (about 1000 segments or more) its full segment blocks
// (48 MiB at most) and its point array (32 MiB at most), for the thread's
// next long path (a thread without its record keeps none of it). The
// long-path storage goes back once the thread has run 256 fills without
// taking or giving back any of it; everything, the record too, at thread
// exit (for the thread that unloads the library or ends the process: at
// unload). One function gives it all back (ReleaseThreadStorage), on these
// three occasions only: a fill's end, the idle count, the thread's end.
// Paths of fewer than about 1000 segments keep nothing. The host list
// keeps its own full chunks per thread (16 MiB at most, given back after
// 1024 short lists).
// The record is reached through one thread-local pointer of the
// initial-exec model and registered for thread exit with a pthread key
// (destructor), not through thread-local objects with destructors: those
// register their destructor with an allocation that aborts the process when
// it fails, and a library loaded with dlopen may get its thread-local
// storage allocated lazily, at first access, with the same abort. The
// pointer sits in the thread's static TLS block, so no access allocates;
// pthread_setspecific reports a failure instead of aborting. When the
// record cannot be made or registered, the thread keeps nothing: each
// operation allocates what it needs, frees it when it ends, and draws the
// same pixels.
// A fill's working memory is one block of at most FillWorkBytes bytes:
// 5 x Length + 95 (21 x Length + 223 for spans up to kWindPlaneSpan pixels)
// and 116 per chain (anti-aliased), or Length + 47 and 24 per chain
// (whole-pixel), Length <= 2^26 (see Fill); an anti-aliased chain
// costs at least 10 table rows, so a path within the budget has fewer than
// 420000 chains. Flattening, filling and stroking take time linear in the
// segments, table rows and span pixels involved. A path inside 16384 x 16384
// pixels with fewer than about 250 chains per row of its height (any shape a
// GUI paints) is far inside the budget.
//
// The figures below are the budget in bytes, each an upper bound of what the
// engine allocates; callers that hold the engine to its budget (the fuzzers'
// counting allocator) read them from here. A change of the engine's
// structures that needs more changes them here.
static const int kMaxChainRows = 1 << 20;
static const int kMaxPathRows = 1 << 22;
static const int kMaxChainEntries = 1 << 22;
static const int kMaxPathEntries = 1 << 24;
// Crossing-table bytes per anti-aliased row (four doubles) and per
// whole-pixel entry (one double).
static const int kTableRowBytes = 32;
static const int kTableEntryBytes = 8;
// Points one curve segment flattens to.
static const int kCurvePoints = 24;

// Flatten's point and outline arrays for a path of the given segments:
// 16 bytes per point, at most 2 points per move, 1 per line and
// kCurvePoints - 1 per curve, 2 more for a path without a leading move;
// 4 bytes per figure plus 12. Each chain adds its GVector and its table.
inline long long FlattenArrayBytes(long long Moves, long long Lines, long long Curves)
{
    return 16 * (2 + 2 * Moves + Lines + (kCurvePoints - 1) * Curves) + 4 * (Moves + 3);
}

// A fill's working block for a span of Length pixels (<= 0: none) and
// Chains chains with a table for the fill's mode. Its parts are each
// rounded up to 16 bytes: the coverage, Length + 8 bytes; anti-aliased, the
// end counts (also the crossing plane), 4 x (Length + 8) bytes, for spans
// up to kWindPlaneSpan pixels the non-zero rule's plane of four
// sub-scanlines, 16 x (Length + 8) bytes, two arrays of chain records of
// at most kScanChainBytes bytes and one int per chain (the active chains'
// last sub-scanlines); whole-pixel, three arrays of one pointer or double
// per chain.
static const int kScanChainBytes = 56;
static const int kWindPlaneSpan = 4096;
inline long long FillWorkBytes(bool Aa, long long Length, long long Chains)
{
    long long L = Length > 0 ? Length : 0;
    const long long Wind = L <= kWindPlaneSpan ? 16 * L + 128 : 0;
    return Aa ? 5 * L + 95 + Wind + (2 * kScanChainBytes + 4) * Chains : L + 47 + 24 * Chains;
}

// The thread's record (see "Storage a thread keeps"), made once per thread
// by its first fill or gradient Start, at most this many bytes.
static const int kThreadRecordBytes = 8192;

// A gradient brush's Start with more stops than it sorts on the stack: two
// pointers per stop.
inline long long BlendStartBytes(long long Stops)
{
    return 2 * Stops * (long long)sizeof(void *);
}

// Steps the engine left out on the calling thread because memory could not
// be had: a segment not made or not appended, a Flatten that failed, a
// chain not made or without its crossing table, a gradient's stop copy or
// Start's sorting buffers, a fill without its working block, the points of
// a curve sampled into no array. Each such step counts at least once; a
// step the engine retried with other memory and then took, and memory the
// engine only keeps for later (the thread's record, its memos and kept
// blocks) count nothing, as they change no pixel; so do refusals of the
// budget above. The count only grows (it wraps only after 2^64 steps) and
// belongs to the thread: read it before and after an operation to know
// whether that operation drew all it was asked to. Reading it never
// allocates.
GPATH_API unsigned long long StepsSkippedForMemory();

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

// A point or offset in pixels.
class GPATH_API GPointF
{
public:
    // Tolerance of point equality, per coordinate (a square, not a
    // distance); also the vertical change that flattening counts as none.
    // Read at each comparison. Initially 1e-08.
    static double Threshold;

    double x, y;

    GPointF() : x(0), y(0) {}
    GPointF(double X, double Y) : x(X), y(Y) {}
    GPointF(const GPointF &p) : x(p.x), y(p.y) {}

    GPointF &operator=(const GPointF &p)
    {
        x = p.x;
        y = p.y;
        return *this;
    }

    void Set(double X, double Y)
    {
        x = X;
        y = Y;
    }
    GPointF &Translate(double dx, double dy);
    // Turns about the origin by a radians: from +x towards +y (clockwise on
    // screen in y-down coordinates).
    GPointF &Rotate(double a);

    // |dx| < Threshold and |dy| < Threshold; a NaN equals nothing.
    bool operator==(const GPointF &p) const;
    bool operator!=(const GPointF &p) const { return !(*this == p); }
};

// An axis-aligned rectangle in doubles. X() and Y() are the plain
// differences x2 - x1 and y2 - y1. Defined is false only after the default
// constructor, so a fresh GRectF() starts a running bounding box.
class GPATH_API GRectF
{
public:
    double x1, y1, x2, y2;
    bool Defined;

    GRectF() : x1(0), y1(0), x2(0), y2(0), Defined(false) {}
    GRectF(double X1, double Y1, double X2, double Y2) : x1(X1), y1(Y1), x2(X2), y2(Y2), Defined(true) {}
    // The region's four edges as they are (no +1).
    GRectF(const GRegion &r) : x1(r.x1), y1(r.y1), x2(r.x2), y2(r.y2), Defined(true) {}
    // Copies all five fields, Defined included.
    GRectF(const GRectF &r) = default;

    // Copies the edges; Defined becomes true whatever r's flag.
    GRectF &operator=(const GRectF &r);
    // The degenerate rectangle at p.
    GRectF &operator=(const GPointF &p);

    double X() const { return x2 - x1; }
    double Y() const { return y2 - y1; }

    // Rounds away noise from the edges (Round), then orders them.
    void Normalize();
    // Clips to r; nothing when undefined. May leave the rectangle inverted.
    void Intersect(GRectF &r);
    // Grows to include p (an undefined rectangle becomes p).
    void Union(GPointF &p);
    // Grows to include r, normalising r in place first (an undefined
    // rectangle is assigned r unchanged).
    void Union(GRectF &r);
    // p inside or on the border.
    bool Overlap(GPointF &p);
    // The rectangles share at least one border point.
    bool Overlap(GRectF &r);
    void Offset(double dx, double dy);
    // Moves all four edges inwards by dx and dy.
    void Size(double dx, double dy);
    // "%f,%f,%f,%f" of x1, y1, x2, y2 in one static buffer (overwritten by
    // the next call; not thread-safe). The buffer holds the text of any four
    // doubles in full (-DBL_MAX included), and the write is bounded anyway.
    char *Describe();
};

// A transform record of six doubles; m[0], m[1] are the x and y translation
// applied by Fill and Stroke. All zero after construction.
class GPATH_API GMatrix
{
public:
    double m[6];

    GMatrix();
};

// Snaps v to the nearest integer when it lies within 1e-07 of it; every other
// value (NaN, and values whose nearest integer does not fit an int,
// included) is left unchanged.
GPATH_API void Round(double &v);

// ---------------------------------------------------------------------------
// Path model
// ---------------------------------------------------------------------------

enum GSegType
{
    SegMove = 0,   // Point[0]: start of a new figure
    SegLine = 1,   // Point[0]: end of the line
    SegQuad = 2,   // Point[0]: control, Point[1]: end
    SegCubic = 3,  // Point[0], Point[1]: controls, Point[2]: end
};

// One segment. It starts where the segment before it ends.
//
// Storage. A segment that a path makes (MoveTo, LineTo, the curves and the
// shapes) lives in blocks the path owns, its points in the same block, so
// appending costs no allocation; the path destroys it when it is removed (DeleteSeg,
// Empty, the path's destructor). Such a segment must not outlive its path;
// delete on it (after taking it out of Segs) runs its destructor and leaves
// the memory to the path. A segment made with new (GSeg(t) allocates Point
// with new[]) and inserted into Segs by a client is deleted by the path as
// before. An array a client puts in Point is released with array delete.
//
// Ownership is the segment's own record: Lent is the array a path lent the
// segment (its points in the path's blocks), which the segment
// never releases; every other Point is the segment's own and the destructor
// releases it. GSeg(t) lends nothing (Lent null), wherever the segment lies:
// on the heap, on the stack or inside another object.
class GPATH_API GSeg
{
public:
    GSegType Type;
    int Points;       // 1, 1, 2, 3 by Type; 0 for any other type
    GPointF *Point;   // owned unless it is Lent; null when Points is 0

    GSeg(GSegType t);
    ~GSeg();

    GSeg(const GSeg &) = delete;
    GSeg &operator=(const GSeg &) = delete;

    GPointF *First();  // &Point[0], or null
    GPointF *Last();   // &Point[Points - 1], or null

    // new and delete through a tag word before the object, so that delete
    // tells a segment of the path's blocks (memory left to the path) from
    // one of the heap.
    static void *operator new(size_t n);
    static void *operator new(size_t n, const std::nothrow_t &) noexcept;
    static void *operator new(size_t, void *p) noexcept { return p; }
    static void operator delete(void *p) noexcept;
    static void operator delete(void *p, const std::nothrow_t &) noexcept;
    static void operator delete(void *, void *) noexcept {}

private:
    friend struct GPathStore;
    // A segment in its path's blocks: its n points at Pts, in the same
    // block, lent by the path.
    GSeg(GSegType t, int n, GPointF *Pts) : Type(t), Points(n), Point(Pts), Lent(Pts) {}

    GPointF *Lent;    // the path's points lent to this segment; null: none
};

class GVector;
class GBrush;
class GFont;
struct GPathBlock;   // a storage block of a path (GPath-02-PathModel.cpp)
struct GPathStore;   // the path's storage and flattening internals (GPath-02-PathModel.cpp)

// A vector path: segments, and the flattened form that filling and stroking
// use. The path owns its segments, chains and arrays.
//
// State: unflattened (Point null) or flattened. Fill and Stroke flatten on
// first use; the flattened form stays until Unflatten, Empty or destruction,
// also when segments are added afterwards.
class GPATH_API GPath
{
public:
    List<GSeg> Segs;       // segments in drawing order; owned
    List<GVector> Vecs;    // edge chains of the flattened form, ascending top; owned
    GRectF Bounds;         // bounds of the flattened form; grows, never reset
    bool Aa;               // anti-aliased (4 x 4 grid) or whole-pixel fill
    int FillRule;          // 0 even-odd, 1 non-zero winding; set by the client
    GMatrix Mat;           // m[0], m[1]: offset of the path on the surface
    int Points;            // points in Point; 0 while unflattened
    int *Outline;          // figure ends of the flattened form; owned
    GPointF *Point;        // flattened points; owned

    GPath(bool aa = true);
    virtual ~GPath();

    GPath(const GPath &) = delete;
    GPath &operator=(const GPath &) = delete;

    // The coordinate form closes the current figure first; the point form
    // does not.
    void MoveTo(double x, double y);
    void MoveTo(GPointF &p);
    void LineTo(double x, double y);
    void LineTo(GPointF &p);
    void QuadBezierTo(double cx, double cy, double px, double py);
    void QuadBezierTo(GPointF &c, GPointF &p);
    void CubicBezierTo(double c1x, double c1y, double c2x, double c2y, double px, double py);
    void CubicBezierTo(GPointF &c1, GPointF &c2, GPointF &p);

    // Closed shapes, each started with MoveTo(x, y) (so the path is closed
    // first). Arguments are taken as they come: nothing is reordered or
    // clamped.
    void Rectangle(double x1, double y1, double x2, double y2);
    void Rectangle(GPointF &a, GPointF &b);
    void RoundRect(GRectF &r, double radius);
    void Circle(double cx, double cy, double radius);
    void Circle(GPointF &c, double radius);
    void Ellipse(double cx, double cy, double rx, double ry);
    void Ellipse(GPointF &c, double rx, double ry);

    // Always false; the path is unchanged.
    bool Text(GFont *font, double x, double y, char *utf8, int len);

    int Segments();
    // Removes and destroys the segment at position i; nothing outside the list.
    void DeleteSeg(int i);
    // The current figure ends where it starts. The current figure starts at
    // the last move; in a path without a move, at the first segment's first
    // point. False for an empty path.
    bool IsClosed();
    // Appends a line back to the current figure's first point unless closed.
    void Close();
    // Unflatten, then destroy every segment. Bounds, Aa, FillRule, Mat stay.
    void Empty();
    // Copies all six doubles into Mat; segments unchanged.
    void Transform(GMatrix &m);

    // Builds the flattened form (discarding any previous one). False when an
    // array cannot be allocated or the path leaves the coordinate range; then
    // no chain is made and the path stays unflattened (Point null). A path
    // whose first segment is not a move starts at that segment's first point.
    bool Flatten();
    // Discards the flattened form; Bounds is kept.
    void Unflatten();

    // Fills the path into the surface through the brush, flattening it
    // first if needed: anti-aliased on a 4 x 4 grid per pixel when Aa, else
    // one sample at each row's centre; even-odd, or non-zero winding when
    // FillRule is 1; moved on the surface by Mat.m[0], Mat.m[1].
    //
    // Protocol:
    //   1. b.Start once, with Pixel and Cover null and Bits, Length, x and
    //      MemEnd set (MemEnd: row H - 1 plus W * Bits / 8; null for a
    //      surface without pixel memory). Start is called also when no row
    //      of the path lies on the surface. false ends the fill.
    //   2. b.Rop once per pixel row of the path whose surface row exists, top
    //      to bottom: anti-aliased, every row from the path's first to its
    //      last sub-scanline, rows without coverage included; whole-pixel,
    //      the rows with at least two crossings. y is the row in path
    //      coordinates (surface row trunc(y + m[1])).
    // The span is the same for every row: pixel 0 is the path's first
    // surface column (0 when the path starts left of the surface), x that
    // pixel's column in path coordinates, Cover[i] the count (0..16) of
    // pixel i. Length runs through a last column, cut at the surface's right
    // edge (W - 1): anti-aliased, the last column that can hold coverage;
    // whole-pixel, the last column whose centre lies inside Bounds, path
    // column ceil(Bounds.x2 - 0.5) - 1 moved like the pixels (by m[0] when
    // that is a whole number), which leaves out the pixel at a span's right
    // crossing at Bounds.x2. A path wholly left or right of the surface
    // gives Length <= 0.
    //
    // Draws nothing and calls no brush operation when there is no graphics
    // device (reported: "0"), s is null, the path cannot be flattened,
    // Mat.m[0], Mat.m[1] or Bounds is not finite or beyond kMaxCoord, the
    // span would exceed 2^26 pixels, or working memory cannot be had.
    // Surfaces of any depth are scanned; the brushes colour 32-bit ones only.
    // Writes nothing in the path but its chains' CurX (non-zero rule: the
    // crossing of each chain's last active sub-scanline).
    void Fill(GSurface *s, GBrush &b);
    // Joins the flattened points (flattening first if needed), in array
    // order, with the surface's one-pixel lines in its current colour, then
    // the first point with the last; coordinates truncate toward zero. The
    // drawing origin is set to (trunc(-m[0]), trunc(-m[1])) for the lines and
    // restored afterwards. The brush and the width are not used. Draws
    // nothing, origin untouched, when s is null, the path cannot be
    // flattened, or the translation is not finite or beyond kMaxCoord.
    void Stroke(GSurface *s, GBrush &b, int width);

private:
    friend struct GPathStore;
    // Flatten's outline array for Moves moves (Moves + 3 ends): OutlineFirst
    // when it fits, else new (null when no memory can be had).
    int *NewOutline(int Moves);
    GPathBlock *SegBlocks;   // the segments this path made, with their points
    GPathBlock *VecBlocks;   // the chains of the flattened form
    GPathBlock *TableBlocks; // the crossing tables of the flattened form
    // The point budget and the moves of the segments this path appended
    // (Flatten's guess; a client may have changed Segs since, so Flatten
    // checks it against the segments it reads). Valid false after DeleteSeg.
    long long MadePoints;
    int MadeMoves;
    bool MadeValid;
    // The flattened point array when it came from the thread's spare one
    // (a long path's), and its room in points; null otherwise.
    GPointF *ThreadPoints;
    size_t ThreadPointsCap;
    // The first segment and chain blocks, inside the path: a shape of a
    // painter (up to nine segments, four chains) allocates nothing for them.
    alignas(16) unsigned char SegFirst[640];
    alignas(16) unsigned char VecFirst[608];
    // The outline array of a path of up to five figures (moves + 3 ends),
    // inside the path: a painter's shape allocates nothing for it.
    int OutlineFirst[8];
};

// ---------------------------------------------------------------------------
// Flattening
// ---------------------------------------------------------------------------

// Write n >= 1 samples of the curve at t = k / (n - 1) to out[0 .. n-1] by
// forward differences. A null out is first allocated (n points, array
// delete by the caller); still null: nothing written. p0 may be out[0].
GPATH_API void FlattenQuadratic(GPointF *&out, GPointF &p0, GPointF &p1, GPointF &p2, int n);
GPATH_API void FlattenCubic(GPointF *&out, GPointF &p0, GPointF &p1, GPointF &p2, GPointF &p3, int n);

// ---------------------------------------------------------------------------
// Edge chains
// ---------------------------------------------------------------------------

// One y-monotone edge chain of a flattened path, with its crossings.
//
// Sub-scanline i lies at y = i / 4 (row i >> 2, position i & 3). The quarter
// index of v is Q(v) = trunc((v + 0.125 + 1e-8) * 4).
//
// Crossings lie on each segment's line, extended past its ends where a
// sample row falls just outside the segment, so they can lie outside Bounds
// (far outside for a nearly horizontal segment): clamp them before any
// conversion to int. Every stored crossing is finite.
class GPATH_API GVector
{
public:
    bool Up;          // points stored in decreasing y (top point is the last)
    int Points;       // >= 2; set by the creator
    GPointF *Point;   // into the owning path's point array; not owned
    GRectF Bounds;    // of the points; made by Rasterize
    int y1, y2;       // pixel rows of the crossing table; -1 before Rasterize
    double *x;        // whole-pixel: crossing at row centre r + 0.5, entry r - y1; owned
    double CurX;      // fill scratch (non-zero rule): crossing on the current sub-scanline
    int aay1;         // first active sub-scanline; -1 before Rasterize
    int aay2;         // active on aay1 <= i < aay2; -1 before Rasterize
    double *aax;      // anti-aliased: (y2 - y1 + 10) rows of 4 crossings; owned

    GVector();
    ~GVector();

    GVector(const GVector &) = delete;
    GVector &operator=(const GVector &) = delete;

    // Computes Bounds and the crossing table for the mode; false when the
    // table could not be allocated. Also false, with nothing allocated and
    // Bounds undefined, unless Point holds Points >= 2 points inside the
    // coordinate range. A second call replaces the table (allocated with
    // new[] and owned, also by a chain of a path).
    bool Rasterize(bool Aa);

    // As for GSeg: a chain that Flatten makes lives in its path's blocks and
    // its table in the path's table block; delete on it (after taking it out
    // of Vecs) leaves that memory to the path. A table a client puts into x
    // or aax is released by the chain with array delete, as is a chain made
    // with new and inserted into Vecs by the path that owns it. A table
    // that Flatten made is never released by a client: to take it out of
    // a chain, set the pointer to null (the memory stays with the path).
    static void *operator new(size_t n);
    static void *operator new(size_t n, const std::nothrow_t &) noexcept;
    static void *operator new(size_t, void *p) noexcept { return p; }
    static void operator delete(void *p) noexcept;
    static void operator delete(void *p, const std::nothrow_t &) noexcept;
    static void operator delete(void *, void *) noexcept {}

private:
    friend struct GPathStore;
    double *PathTable;   // the table given from the path's block; never released by the chain
    bool InPath;         // the chain lives in its path's blocks
    int PathShare;       // the doubles of the path's table block Flatten set aside for it
};

// Heap of a flattening per chain, and for blocks not yet filled (see the
// memory budget above): the chain and its tag word, rounded, in the path's
// blocks; its item in Vecs (past the list's first chunk of 152 bytes, which
// the slack covers, its chunks take less than three pointers an item); two
// pointers of the sort.
static const long long kChainHeapBytes = (long long)sizeof(GVector) + 16 + 5 * (long long)sizeof(void *);
static const long long kFlattenSlackBytes = 256 * 1024;

// -1 when a's top (Bounds.y1) is above b's, +1 otherwise; never 0.
GPATH_API int VectCompareY(GVector *a, GVector *b, int);
// -1 when a's anti-aliased crossing on sub-scanline i is left of b's, else +1
// (also +1 when either table does not cover i's row).
GPATH_API int VectCompareX(GVector *a, GVector *b, int i);

// ---------------------------------------------------------------------------
// Brushes
// ---------------------------------------------------------------------------

// GBrush - colours the pixels a fill covers, one pixel row at a time.
//
// Per fill: Start(args) once, with Pixel and Cover null and Bits, Length, x
// and MemEnd set; false cancels the fill. Then Rop(args) once per pixel row
// that exists on the surface, always with the same Length. Cover[i] is a
// coverage count 0..16, not an alpha; pixel i is 4 bytes B, G, R, A at
// Pixel + 4*i. A brush only reads args and leaves pixels with count 0
// untouched. 32-bit surfaces only.
class GPATH_API GBrush
{
public:
    struct GRopArgs
    {
        uint8_t *Pixel;     // first pixel of the span in surface memory
        uint8_t *MemEnd;    // one past the surface's pixel memory
        uint8_t *Cover;     // Length coverage counts, 0..16
        int Bits;           // bits per pixel of the surface
        int Length;         // pixels in the span; the same for every row
        int x;              // path column of pixel 0 (surface column - offset)
        int y;              // path row of the span
        GSurface *Surface;  // the surface being filled
    };

    // Coverage count c -> alpha c * 255 / 16 (entries 17..64 unused).
    uint8_t AlphaLut[65];

    GBrush();
    virtual bool Start(GRopArgs &a);
    virtual void Rop(GRopArgs &a) = 0;
    virtual int Alpha();
    virtual ~GBrush();

    void MakeAlphaLut();

private:
    friend class GPath;
    friend class GSolidBrush;
    friend class GLinearBlendBrush;
    friend class GRadialBlendBrush;

    // True only inside GPath::Fill, from just after a successful Start to
    // the fill's end, for a brush whose class is exactly one of the
    // engine's own: its Rop then takes the per-fill state that the fill
    // derived after Start (device table, blend verdicts, set-up of the
    // colour or geometry) instead of deriving it per row. Every other Rop,
    // a client's direct call included, derives it as it goes.
    bool InFill;

    // Derives the per-fill state of the engine's own brush classes and sets
    // InFill; leaves any other brush as it is.
    static void BeginFill(GBrush &b, const GRopArgs &a);
    static void EndFill(GBrush &b);
};

// One opaque-or-not colour 0xAARRGGBB, premultiplied per span.
class GPATH_API GSolidBrush : public GBrush
{
public:
    uint32_t Colour;

    GSolidBrush(uint32_t c);
    ~GSolidBrush() override;

    void Rop(GRopArgs &a) override;
    int Alpha() override;

private:
    friend class GBrush;
    friend class GPath;
    // Per-fill state (valid while InFill): the device's divide table, the
    // premultiplied colour word and whether the eight-pixel blends apply.
    const uint8_t *FillDiv;
    uint32_t FillFull;
    bool FillBlend8;

    // For a fill's rows on a surface of Bits bits: true, with the per-fill
    // state, when b is of exactly this class and inside the fill (InFill) on
    // a 32-bit surface, so that the fill may colour its rows as Rop would
    // without calling it; false otherwise.
    static bool TakeFillState(GBrush &b, int Bits, const uint8_t *&Div, uint32_t &Full, bool &Blend8);
};

// A colour stop: position along the gradient (0 start, 1 end) and colour.
struct GBlendStop
{
    double Pos;
    uint32_t Colour;
};

// 1 when a->Pos > b->Pos, else -1 (equal and NaN positions included).
GPATH_API int StopCompare(GBlendStop *a, GBlendStop *b, int);

// A gradient brush: owns a copy of its stops and expands them into a
// 256-entry ramp at every Start. Abstract.
class GPATH_API GBlendBrush : public GBrush
{
public:
    int StopCount;
    GBlendStop *Stops;   // owned; null without stops
    uint32_t Lut[256];   // ramp: entry i is the colour at position i / 256
    double Base, IncX, IncY;
    GPointF Pt[2];

    GBlendBrush(int Count, GBlendStop *Stop);
    ~GBlendBrush() override;

    GBlendBrush(const GBlendBrush &) = delete;
    GBlendBrush &operator=(const GBlendBrush &) = delete;

    // Replaces the stops by a copy of Stop[0 .. Count-1].
    void SetStops(int Count, GBlendStop *Stop);
    // Builds the ramp; false (ramp unchanged) with fewer than two stops.
    bool Start(GRopArgs &a) override;
};

// Linear gradient from Pt[0] (position 0) to Pt[1] (position 1).
class GPATH_API GLinearBlendBrush : public GBlendBrush
{
public:
    GLinearBlendBrush(GPointF &a, GPointF &b, int Count, GBlendStop *Stop);

    bool Start(GRopArgs &a) override;
    void Rop(GRopArgs &a) override;

private:
    friend class GBrush;
    friend class GPath;
    // Per-fill state (valid while InFill): the filling thread's record of
    // the span being handed over, the divide table, the 16.16 step per
    // pixel, whether the eight-pixel blends apply and whether a fully
    // covered opaque entry replaces the pixel's colour.
    const void *FillHandOff;
    const uint8_t *FillDiv;
    int64_t FillStep;
    bool FillBlend8;
    bool FillReplace;

    // For a fill's rows on a surface of Bits bits: true, with the ramp, the
    // divide table, the position formula and the eight-pixel verdict, when b
    // is of exactly this class and inside the fill (InFill) on a 32-bit
    // surface with a step of 0 per pixel (one colour per row), so that the
    // fill may colour its rows as Rop would without calling it; false
    // otherwise.
    static bool TakeFillState(GBrush &b, int Bits, const uint32_t *&Ramp, const uint8_t *&Div, double &Base,
                              double &IncX, double &IncY, bool &Blend8);
};

// Radial gradient about Pt[0] (position 0) with Pt[1] on the rim (position 1).
class GPATH_API GRadialBlendBrush : public GBlendBrush
{
public:
    GRadialBlendBrush(GPointF center, GPointF rim, int Count, GBlendStop *Stop);

    void Rop(GRopArgs &a) override;

private:
    friend class GBrush;
    // Per-fill state (valid while InFill): the filling thread's record of
    // the span being handed over, the divide table, the distance per ramp
    // entry, the squared offset below which every index is a skipped entry,
    // the first entry not skipped, and the blend verdicts.
    const void *FillHandOff;
    const uint8_t *FillDiv;
    double FillScale;
    double FillClearSq;
    uint32_t FillVisible;
    bool FillBlend8;
    bool FillReplace;
    // The span's x and Length at the fill's start and its first column's
    // whole-pixel offset from the centre.
    double FillOffX;
    int FillX, FillLength;
    // The rows may take the eight-pixel span walk of the processor's wide
    // registers without the per-row checks of the radius and the columns
    // (a 32-bit surface, the columns in the exact double range).
    bool FillWide;
};

#endif
