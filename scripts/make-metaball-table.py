#!/usr/bin/env python3
"""Writes demo/metaballtable.cpp: the marching-cubes triangle table of the metaball scene.

Corner b of a cell is the sample (b & 1, b >> 1 & 1, b >> 2 & 1); edges are numbered by axis
(x: 0-3, y: 4-7, z: 8-11) as in the scene. Each group of inside corners connected by cube edges
is cut off by one polygon through the midpoints of its cut edges, traced face by face, wound so
its normal points toward the outside corners and split into a fan. Cases with more than four
inside corners take the reversed triangles of their complement, so ambiguous faces are always
resolved by separating the inside corners. The eight hand-picked rows below keep the split the
show has always used.
"""
import itertools
import sys

EDGES = [  # (axis, di, dj, dk)
    (0, 0, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1), (0, 0, 1, 1),
    (1, 0, 0, 0), (1, 1, 0, 0), (1, 0, 0, 1), (1, 1, 0, 1),
    (2, 0, 0, 0), (2, 1, 0, 0), (2, 0, 1, 0), (2, 1, 1, 0),
]

FIXED = {
    1: [(0, 4, 8)],
    3: [(4, 9, 5), (4, 8, 9)],
    7: [(1, 10, 8), (1, 8, 5), (5, 8, 9)],
    15: [(9, 11, 10), (8, 9, 10)],
    23: [(5, 1, 9), (6, 2, 10), (2, 1, 10), (9, 1, 2)],
    60: [],
    105: [],
    127: [(3, 7, 11)],
    128: [(3, 11, 7)],
    254: [(0, 8, 4)],
}


def corner_pos(b):
    return (b & 1, b >> 1 & 1, b >> 2 & 1)


def edge_corners(e):
    a, di, dj, dk = EDGES[e]
    c0 = di + 2 * dj + 4 * dk
    return c0, c0 + (1 << a)


def midpoint(e):
    c0, c1 = edge_corners(e)
    p, q = corner_pos(c0), corner_pos(c1)
    return tuple((p[i] + q[i]) / 2 for i in range(3))


def sub(a, b):
    return tuple(a[i] - b[i] for i in range(3))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def outward(e, case):
    c0, c1 = edge_corners(e)
    inside, outside = (c0, c1) if case >> c0 & 1 else (c1, c0)
    return sub(corner_pos(outside), corner_pos(inside))


def faces():
    out = []
    for axis in range(3):
        for side in (0, 1):
            out.append([b for b in range(8) if corner_pos(b)[axis] == side])
    return out


def groups(case):
    inside = [b for b in range(8) if case >> b & 1]
    seen, out = set(), []
    for start in inside:
        if start in seen:
            continue
        group, stack = set(), [start]
        while stack:
            b = stack.pop()
            if b in group:
                continue
            group.add(b)
            for a in range(3):
                n = b ^ (1 << a)
                if case >> n & 1 and n not in group:
                    stack.append(n)
        seen |= group
        out.append(group)
    return out


def polygon(case, group):
    cut = [e for e in range(12)
           if len(set(edge_corners(e)) & group) == 1 and not all(case >> c & 1 for c in edge_corners(e))]
    links = {e: [] for e in cut}
    for face in faces():
        on = [e for e in cut if set(edge_corners(e)) <= set(face)]
        assert len(on) in (0, 2), (case, group, on)
        if on:
            links[on[0]].append(on[1])
            links[on[1]].append(on[0])
    loop, prev = [cut[0]], None
    while True:
        nxt = [e for e in links[loop[-1]] if e != prev][0] if prev is not None else links[loop[-1]][0]
        if nxt == loop[0]:
            break
        prev = loop[-1]
        loop.append(nxt)
    assert sorted(loop) == sorted(cut), (case, loop, cut)
    return loop


def normal(tri):
    p = [midpoint(e) for e in tri]
    return cross(sub(p[1], p[0]), sub(p[2], p[0]))


def strict(tri, case):
    # The normal leans toward the outside corner of each of the three edges.
    n = normal(tri)
    return all(dot(n, outward(e, case)) > 0 for e in tri)


def loose(tri, case):
    # The normal leans toward the outside corners of the three edges taken together.
    n = normal(tri)
    return dot(n, tuple(sum(outward(e, case)[i] for e in tri) for i in range(3))) > 0


def splits(ring):
    # Every triangulation of a ring: the side (first, last) lies in one triangle (first, k, last).
    if len(ring) < 3:
        yield []
        return
    for k in range(len(ring) - 2, 0, -1):
        for left in splits(ring[:k + 1]):
            for right in splits(ring[k:]):
                yield left + [(ring[0], ring[k], ring[-1])] + right


def triangulate(loop, case):
    rings = []
    for loop_ in (loop, loop[::-1]):
        for s in range(len(loop_)):
            rings.append(loop_[s:] + loop_[:s])
    for test in (strict, loose):
        for ring in rings:
            for tris in splits(ring):
                if all(test(t, case) for t in tris):
                    return tris
    raise AssertionError(("no split", case, loop))


def row(case):
    if case in FIXED:
        return FIXED[case]
    n = bin(case).count("1")
    if n in (0, 8):
        return []
    if n > 4:
        return [(a, c, b) for (a, b, c) in row(255 ^ case)]
    gs = groups(case)
    if n == 4 and len(gs) > 1:
        return []
    tris = []
    for g in gs:
        tris += triangulate(polygon(case, g), case)
    return tris


def main():
    rows = [row(c) for c in range(256)]
    assert max(len(r) for r in rows) <= 4
    out = sys.stdout
    out.write("// Generated by scripts/make-metaball-table.py; the metaball tests check every row.\n")
    out.write('#include "metaball.h"\n\n')
    out.write("// clang-format off\n")
    out.write("const signed char gMetaballTriangles[256][12] = {\n")
    for c, r in enumerate(rows):
        cells = [e for t in r for e in t] + [-1] * (12 - 3 * len(r))
        out.write("    {" + ", ".join("%d" % v for v in cells) + "}, // %d\n" % c)
    out.write("};\n")
    out.write("// clang-format on\n")


if __name__ == "__main__":
    main()
