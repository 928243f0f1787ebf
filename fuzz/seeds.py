#!/usr/bin/env python3
"""Writes the named seeds of fuzz/corpus: one input per class of bad input
and per fuzz finding, in the fuzzers' own encodings.

    fuzz/seeds.py            writes fuzz/corpus/fuzz_path/*.seed and fuzz_raw/*.seed

Inputs that long runs reported are kept as they were found, named
found-*.seed (fuzz_path: wide-span fills held to the fill budget, tall
chains and curves flattened again and again, fills skipped for lack of work
on a tall surface with wide row padding; fuzz_raw: a whole-pixel curve
at the coordinate range's edge); the unnamed files are inputs the fuzzers
added for their coverage.

fuzz_path reads its program through libFuzzer's FuzzedDataProvider, which
takes integers from the end of the input: the encoder below collects the
bytes in the order the program consumes them and writes them reversed. The
operation numbers and value encodings mirror fuzz/fuzz_path.cpp and
Decoder in fuzz/FuzzCommon.h; a change there needs a change here.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# kHostile in FuzzCommon.h, in order.
HOSTILE = [
    'nan', '-nan', 'inf', '-inf',
    1e300, -1e300, 'max', '-max', 1e308, -1e308,
    2147483647.5, 2147483648.0, -2147483648.0, -2147483648.5, -2147483649.0, 2147483647.0, 4294967296.0,
    536870912.0, -536870912.0, 536870911.75, -536870912.25, 536870912.25,
    32767.99999, 32768.0, -32768.0, -32768.00001, 32768.00001,
    8191.0, 8192.0, 32767.0, 65535.0, 65536.0, 65536.5,
    8388608.0, -8388608.0, 8388608.5, -8388608.25, 8388607.75, 4194304.0, 16777216.0,
    5e-324, -5e-324, 1e-300, '-0', 1e-8, -1e-8, 2e-8, 0.125, 0.1249, 0.12499999, -0.125, 0.5, -0.5,
    1e12, -1e12, -7e8, 3e7, 1e7, -1.0, 0.0, 1.0,
]

# Operation numbers of Program::Step.
MOVE, MOVE_PT, LINE, LINE_PT, QUAD, CUBIC, RECT, ROUNDRECT, CIRCLE, ELLIPSE, CLOSE = range(11)
DELETE, GENERATE, EMPTY, TRANSFORM, FLATTEN, UNFLATTEN, FILL = 11, 12, 13, 14, 15, 16, 17
STROKE, RULE, NEWPATH, TEXT, CHAIN, GEOMETRY, CURVES, INVARIANTS, SURFACE = 20, 21, 22, 23, 24, 25, 26, 27, 28
# Index into kDims of fuzz_path.cpp.
DIMS = [(0, 0), (1, 0), (0, 1), (-1, 5), (1, 1), (2, 2), (3, 1), (7, 5), (5, 7), (16, 16), (17, 9), (31, 33),
        (64, 48), (64, 48), (64, 48), (100, 3), (1, 100000), (100000, 1), (8191, 1), (8192, 1), (32767, 1),
        (32768, 2), (65535, 1), (65536, 1), (255, 256), (4096, 4096)]


class Program:
    def __init__(self):
        self.vals = []

    def data(self):
        return bytes(reversed(self.vals))

    # FuzzedDataProvider primitives.
    def byte(self, v):
        self.vals.append(v & 0xFF)

    def int_range(self, lo, hi, v):
        span, r = hi - lo, v - lo
        assert 0 <= r <= span, (lo, hi, v)
        n, off = 0, 0
        while off < 32 and (span >> off) > 0:
            n, off = n + 1, off + 8
        for k in reversed(range(n)):
            self.vals.append((r >> (8 * k)) & 0xFF)

    def bool(self, b):
        self.byte(1 if b else 0)

    def u32(self, v):
        self.int_range(0, 0xFFFFFFFF, v)

    def u64(self, v):
        for k in reversed(range(8)):
            self.vals.append((v >> (8 * k)) & 0xFF)

    # Decoder values.
    def coord(self, v):
        if isinstance(v, str) or (v in HOSTILE and not (float(v).is_integer() and -16 <= v <= 80)):
            self.byte(HOSTILE.index(v))
        elif float(v).is_integer() and -16 <= v <= 80:
            self.byte(64)
            self.int_range(-16, 80, int(v))
        elif (v * 8).is_integer() and -16 <= v <= 80:
            self.byte(129)
            self.int_range(-128, 640, int(v * 8))
        else:
            self.byte(250)
            self.u64(struct.unpack('<Q', struct.pack('<d', v))[0])

    def point(self, x, y):
        self.coord(x)
        self.coord(y)

    def radius(self, r):
        if isinstance(r, str) or (r in HOSTILE and not ((r * 4).is_integer() and 0 <= r <= 40)):
            self.byte(HOSTILE.index(r))
        else:
            self.byte(100)
            self.int_range(0, 160, int(r * 4))

    def colour(self, c):
        self.u32(c)
        self.bool(False)

    # Operations.
    def op(self, k):
        self.byte(k)

    def move(self, x, y):
        self.op(MOVE)
        self.point(x, y)

    def line(self, x, y):
        self.op(LINE)
        self.point(x, y)

    def quad(self, cx, cy, x, y):
        self.op(QUAD)
        self.point(cx, cy)
        self.point(x, y)
        self.bool(True)

    def cubic(self, a, b, c):
        self.op(CUBIC)
        self.point(*a)
        self.point(*b)
        self.point(*c)
        self.bool(True)

    def rect(self, x1, y1, x2, y2):
        self.op(RECT)
        self.point(x1, y1)
        self.point(x2, y2)
        self.bool(True)

    def roundrect(self, x1, y1, x2, y2, r):
        self.op(ROUNDRECT)
        self.point(x1, y1)
        self.point(x2, y2)
        self.radius(r)

    def circle(self, x, y, r):
        self.op(CIRCLE)
        self.point(x, y)
        self.radius(r)
        self.bool(True)

    def close(self):
        self.op(CLOSE)

    def translate(self, dx, dy):
        self.op(TRANSFORM)
        for i in range(6):
            self.bool(i < 2)
            if i < 2:
                self.coord(dx if i == 0 else dy)
        self.bool(False)

    def flatten(self):
        self.op(FLATTEN)

    def new_path(self, aa):
        self.op(NEWPATH)
        self.bool(True)
        self.bool(aa)

    def rule(self, r):
        self.op(RULE)
        self.int_range(0, 3, [0, 1, 2, -1].index(r))

    def fill_solid(self, colour=0xFF3366CC):
        self.op(FILL)
        self.int_range(0, 3, 1)
        self.colour(colour)
        self.int_range(0, 63, 1)

    def fill_checking(self, start_result=True):
        self.op(FILL)
        self.int_range(0, 3, 0)
        self.int_range(0, 63, 1)
        self.bool(start_result)

    def fill_gradient(self, radial, stops, a=(0, 0), b=(0, 40)):
        """stops: list of (pos, colour); pos a float, or 'last' for the previous one."""
        self.op(FILL)
        self.int_range(0, 3, 3 if radial else 2)
        self.bool(False)
        self.int_range(0, 300, len(stops))
        for pos, colour in stops:
            if pos == 'last':
                self.int_range(0, 3, 1)
            elif not isinstance(pos, str) and (pos * 256).is_integer() and -64 <= pos * 256 <= 320:
                self.int_range(0, 3, 2)
                self.int_range(-64, 320, int(pos * 256))
            else:
                self.int_range(0, 3, 3)
                self.coord(pos)
            self.colour(colour)
        self.point(*a)
        self.point(*b)
        self.bool(False)
        self.int_range(0, 7, 1)
        self.int_range(0, 63, 1)

    def stroke(self):
        self.op(STROKE)
        self.colour(0xFF102030)
        self.bool(True)
        self.int_range(-3, 3, 0)
        self.int_range(-3, 3, 0)
        self.int_range(-2, 4, 1)

    def generate(self, kind, exp, x0, y0, step64, amp):
        self.op(GENERATE)
        self.int_range(0, 5, kind)
        self.int_range(0, 17, exp)
        self.int_range(0, 15, 0)
        self.coord(x0)
        self.coord(y0)
        self.int_range(-64, 64, step64)
        self.radius(amp)

    def surface(self, dim, bits=32, pad=0, flush_end=True):
        self.op(SURFACE)
        self.int_range(0, len(DIMS) - 1, dim)
        if DIMS[dim] == (4096, 4096):
            self.byte(0xFF)
        self.int_range(0, 6, [32, 32, 32, 32, 24, 16, 8].index(bits))
        self.int_range(0, 6, [0, 0, 4, 12, 1, 3, 64].index(pad))
        self.u32(12345)
        self.bool(flush_end)


def square(p, x=1, y=1, s=4):
    p.move(x, y)
    p.line(x + s, y)
    p.line(x + s, y + s)
    p.line(x, y + s)
    p.close()


def path_seeds():
    seeds = {}

    def seed(name, build):
        p = Program()
        build(p)
        seeds[name] = p.data()

    # NaN in each slot: the whole path is refused, whichever slot holds it.
    def nan_in(slot):
        def build(p):
            p.move('nan' if slot == 'move' else 1, 1)
            p.line('nan' if slot == 'line' else 6, 1)
            p.quad(8, 'nan' if slot == 'quad control' else 3, 6, 5)
            p.cubic((5, 6), ('nan' if slot == 'cubic second control' else 3, 6), (1, 5))
            p.line(1, 'nan' if slot == 'last before close' else 4)
            p.close()
            p.fill_solid()
            p.stroke()
        return build

    for slot in ['move', 'line', 'quad control', 'cubic second control', 'last before close']:
        seed('nan in ' + slot, nan_in(slot))

    def corners(v):
        def build(p):
            p.move(1, 1)
            p.line(v, 1)
            p.line(v, v)
            p.line(1, v)
            p.close()
            p.fill_solid()
            p.flatten()
            p.stroke()
        return build

    for name, v in [('inf', 'inf'), ('minus inf', '-inf'), ('1e300', 1e300), ('dbl max', 'max'),
                    ('lround gives 2^31', 2147483647.5), ('2^31', 2147483648.0), ('below int min', -2147483649.0),
                    ('x4 leaves int', 536870912.25), ('x65536 leaves int', 32768.00001),
                    ('range edge', 8388608.0), ('past range edge', 8388608.5), ('16-bit edge', 32768.0)]:
        seed('corner at ' + name, corners(v))

    seed('dx overflows', lambda p: (p.move('-max', 1), p.line('max', 3), p.line(0, 5), p.fill_solid()))
    seed('cubic control 1e308', lambda p: (p.move(1, 1), p.cubic((1e308, 1), (1, 1e308), (5, 5)), p.fill_solid()))
    seed('denormal edge', lambda p: (p.move(1, 1), p.line(6, 1e-300), p.line(6, 5), p.line(5e-324, 5),
                                      p.fill_solid()))
    seed('zero area', lambda p: (p.move(2, 2), p.line(2, 2), p.line(2, 2), p.move(1, 1), p.line(3, 3),
                                 p.line(5, 5), p.move(1, 2), p.line(6, 2), p.fill_solid(), p.stroke()))
    seed('line first', lambda p: (p.line(5, 1), p.line(5, 4), p.line(1, 4), p.fill_solid(), p.stroke()))
    seed('moves and closes only', lambda p: (p.move(1, 1), p.move(2, 2), p.close(), p.close(), p.line(4, 4),
                                             p.fill_solid()))
    seed('far outside', lambda p: (square(p, 1e12, 1, 5), square(p, 1, -7e8, 5), p.fill_solid()))
    seed('radius hostile', lambda p: (p.roundrect(1, 1, 6, 4, -1.0), p.roundrect(1, 1, 6, 4, 'nan'),
                                      p.roundrect(1, 1, 6, 4, 1e300), p.circle(3, 3, 'inf'), p.fill_solid()))
    seed('radius larger than half the side', lambda p: (p.roundrect(1, 1, 6, 4, 20), p.fill_solid()))
    seed('translation nan', lambda p: (square(p), p.translate('nan', 0), p.fill_solid(), p.stroke()))
    seed('translation beyond range', lambda p: (square(p), p.translate(1e12, -1e12), p.fill_solid(), p.stroke()))
    seed('translation quarter', lambda p: (square(p), p.translate(0.25, -0.5), p.rule(1), p.fill_solid()))
    seed('start refused', lambda p: (square(p), p.fill_checking(False)))
    seed('stops hostile', lambda p: (square(p, 0, 0, 6),
                                     p.fill_gradient(False, [('nan', 0xFF0000FF), ('last', 0xFF00FF00),
                                                             (1.0, 0x80FF0000), ('inf', 0xFF000000), (0.5, 0)]),
                                     p.fill_gradient(True, [(0.5, 0xFFFFFFFF), ('last', 0xFF000000)], (3, 3), (3, 3))))
    seed('stops many', lambda p: (square(p, 0, 0, 6),
                                  p.fill_gradient(False, [(((i * 37) % 300) / 256.0 - 0.25, 0xFF000000 | i * 997)
                                                          for i in range(300)])))
    for dim in range(len(DIMS)):
        for bits in ([32, 24, 16, 8] if DIMS[dim] == (7, 5) else [32]):
            w, h = DIMS[dim]
            seed('surface %dx%d %d-bit' % (w, h, bits),
                 lambda p, dim=dim, bits=bits: (p.surface(dim, bits, 4 if bits == 32 else 1, dim % 2 == 0),
                                                square(p, 0.5, 0.5, 70), p.fill_solid(), p.new_path(False),
                                                square(p, 0.5, 0.5, 70), p.fill_solid(), p.stroke()))

    # Findings: crossing tables sized by the full height of a chain.
    seed('finding range-tall chains', lambda p: (p.move(0, -8388608.0), p.line(1, 8388608.0),
                                                 p.line(2, -8388608.0), p.fill_solid()))
    # Findings: crossings of many chains reordered between sub-scanlines.
    # Sized to fit one input's work (fuzz_path.cpp, kMaxWork) with a
    # linear reordering; a quadratic one takes minutes.
    seed('finding stacked curves', lambda p: (p.surface(12), p.generate(5, 12, 10, 10, 32, 20), p.fill_solid()))
    seed('finding dense teeth', lambda p: (p.surface(12), p.generate(0, 13, 10, 10, 1, 20), p.fill_solid()))
    # Findings: whole-pixel crossings inserted into the middle of the row.
    seed('finding whole-pixel stacked curves', lambda p: (p.surface(12), p.new_path(False),
                                                          p.generate(5, 12, 10, 10, 32, 20), p.fill_solid()))
    return seeds


def raw_seeds():
    def rec(tag, *pts):
        return bytes([tag]) + b''.join(struct.pack('<hh', x, y) for x, y in pts)

    seeds = {}
    # flags: bit 0 rule, bit 1 whole-pixel, bits 2-4 scale, bits 5-6 brush, bit 7 start-flush
    solid, linear, radial = 1 << 5, 2 << 5, 3 << 5
    scale = {1 / 16: 0, 1 / 64: 1, 1 / 1024: 2, 0.25: 3, 1: 4, 8: 5, 256: 6, 512: 7}
    sq = rec(0, (16, 16)) + rec(1, (96, 16)) + rec(1, (96, 72)) + rec(5, (16, 72))
    seeds['square sixteenths'] = bytes([solid | scale[1 / 16] << 2]) + sq
    seeds['square whole-pixel'] = bytes([2 | linear | scale[1 / 16] << 2]) + sq
    star = rec(0, (56, 4)) + rec(1, (90, 76)) + rec(1, (4, 30)) + rec(1, (108, 30)) + rec(5, (22, 76))
    seeds['star non-zero'] = bytes([1 | radial | scale[1 / 16] << 2 | 0x80]) + star
    curves = rec(0, (8, 60)) + rec(2, (40, -40), (80, 60)) + rec(3, (100, 0), (120, 100), (8, 60))
    seeds['curves'] = bytes([solid | scale[1 / 16] << 2]) + curves
    tall = rec(0, (0, -32768)) + rec(1, (1, 32767)) + rec(5, (2, -32768))
    seeds['finding range-tall chains'] = bytes([solid | scale[256] << 2]) + tall
    seeds['beyond the range'] = bytes([solid | scale[512] << 2]) + tall
    return seeds


def main():
    for target, seeds in [('fuzz_path', path_seeds()), ('fuzz_raw', raw_seeds())]:
        folder = os.path.join(HERE, 'corpus', target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name.replace(' ', '-') + '.seed'), 'wb') as f:
                f.write(data)


if __name__ == '__main__':
    main()
