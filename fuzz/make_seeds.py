#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the plugMain fuzz targets.

The byte format is the one plugmain_fuzzer.cpp reads: one operation byte,
then that operation's fields. The seeds are generic; each plug-in reads
parameter indices modulo its own count. Usage: make_seeds.py OUTPUT_DIR
"""
import os
import struct
import sys

INSTANTIATE, DEINSTANTIATE, SET, GET, QUERY, ZERO, FRAME, COPY, MULTI = range(9)
FAST1, FAST4, SSE2 = 0, 6, 3  # run settings: AVX2 on 1 thread, on 4 threads, SSE2 on 2 threads


def u32(v):
    return list(struct.pack('<I', v & 0xFFFFFFFF))


def fill(mode, seed):
    return [mode] + u32(seed)


def inst(slot, w, h, depth, setting=FAST4):
    return [INSTANTIATE, slot, setting, w, h, depth, 0]


def setp(slot, index, value_sel, extra=None, garbage=0):
    v = [value_sel] + (extra or [])
    return [SET, slot, index] + v + [garbage]


def set_raw(slot, index, bits):
    return setp(slot, index, 255, u32(bits))


def set_level(slot, index, byte):
    return setp(slot, index, 100, [byte])  # byte / 255


def get(slot, index, display=False):
    return [GET, slot, index, 2 if display else 0]


def frame(slot, mode=0, seed=1, setting=FAST4):
    return [FRAME, slot, setting, 5] + fill(mode, seed)


def copy(slot, count=1, flags=0, mode=0, seed=3, setting=FAST4):
    return [COPY, slot, setting, count, flags, 0x35, 1, 0, 2] + fill(mode, seed) + fill(2, seed + 1) + fill(1, seed + 2)


def multi(slot, n_in, n_out, records, in_slots, out_slots, fills, flags=0, setting=FAST4):
    """records: (bpp_sel, data_sel, shift_sel, junk) each."""
    out = [MULTI, slot, setting, flags, n_in, n_out, len(fills) - 1, len(records) - 1]
    for r in records:
        out += list(r)
    out += in_slots + out_slots
    for f in fills:
        out += fill(*f)
    return out


REC4 = lambda buf: (0, buf, 0, 1)   # 4 bytes per pixel, buffer buf, no shift, staged
REC3 = lambda buf: (1, buf, 0, 1)   # 3 bytes per pixel


def all_params(slot, values):
    ops = []
    for i, v in enumerate(values):
        ops += set_level(slot, i, v)
    return ops


seeds = {}

seeds['frames-32bit'] = (
    inst(0, 17, 19, 2) + all_params(0, [40, 200, 128, 0, 90, 30, 250]) +
    copy(0) + frame(0) + get(0, 0, True) +
    multi(0, 3, 1, [REC4(0), REC4(1), REC4(2), REC4(3)], [0, 1, 2], [3], [(0, 5), (2, 6), (3, 7), (0, 8)]) +
    multi(0, 2, 1, [REC4(0), REC4(1), REC4(2)], [0, 1], [2], [(0, 9), (0, 10), (1, 11)]) +
    multi(0, 1, 1, [REC4(0), REC4(1)], [0], [1], [(4, 12), (0, 13)]) +
    [DEINSTANTIATE, 0])

seeds['frames-24bit-switched'] = (
    inst(1, 70, 70, 1) + all_params(1, [255, 255, 255, 255, 255, 255, 255]) +
    all_params(1, [10, 60, 200, 230, 180, 250, 240]) +
    copy(1, count=3, mode=2) + frame(1, mode=3) +
    multi(1, 3, 1, [REC3(0), REC3(1), REC3(2), REC3(3)], [0, 1, 2], [3], [(2, 1), (0, 2), (3, 3), (0, 4)], setting=SSE2) +
    multi(1, 2, 1, [REC3(0), REC3(1), REC3(2)], [0, 1], [2], [(0, 5), (4, 6), (0, 7)]))

seeds['sizes-and-depths'] = (
    inst(0, 0, 5, 2) + copy(0) + frame(0) +
    inst(1, 1, 1, 1) + copy(1) + frame(1) +
    inst(2, 70, 1, 2) + copy(2) + multi(2, 1, 1, [REC4(0), REC4(1)], [0], [1], [(0, 1), (0, 2)]) +
    inst(3, 1, 70, 1) + frame(3, setting=FAST1) +
    inst(0, 9, 9, 0) + inst(0, 9, 9, 3) + [INSTANTIATE, 0, FAST4, 9, 9, 240] + u32(0xFFFFFFFF) + [0] +
    [INSTANTIATE, 0, FAST4, 9, 9, 255] + u32(2) + [0] +
    inst(0, 15, 16, 2) + multi(0, 2, 1, [REC4(0), REC4(1), REC4(2)], [0, 1], [2], [(0, 3), (1, 4), (0, 5)]) +
    inst(1, 16, 15, 2) + frame(1) + [DEINSTANTIATE, 1, DEINSTANTIATE, 2])

seeds['parameter-patterns'] = (
    inst(0, 8, 20, 2) +
    sum((setp(0, i, sel) for i, sel in enumerate([9, 10, 11, 12, 13, 14, 15])), []) +
    get(0, 0, True) + get(0, 1, True) + get(0, 2) + frame(0) +
    sum((setp(0, i, sel) for i, sel in enumerate([17, 18, 19, 20, 21, 1, 3])), []) +
    get(0, 0, True) + get(0, 3, True) + copy(0) +
    set_raw(0, 0, 0x7FC00001) + set_raw(0, 1, 0x00000003) + multi(0, 1, 1, [REC4(0), REC4(1)], [0], [1], [(0, 1), (0, 2)]) +
    setp(0, 250, 4) + get(0, 251) + setp(0, 0, 4, garbage=0xFF) + setp(0, 1, 4, garbage=0x11))

seeds['queries'] = (
    sum(([QUERY, c, i, 0, 5] for c in range(10) for i in (0, 1, 5, 6, 7)), []) +
    [QUERY, 4, 210] + u32(0xFFFFFFFF) + [3] + [QUERY, 6, 210] + u32(21) + [1] +
    [QUERY, 200] + u32(12345) + [0, 0, 0] +
    sum(([ZERO, c] for c in range(7)), []))

seeds['multi-records'] = (
    inst(0, 23, 17, 2) + all_params(0, [30, 90, 160, 200, 40, 100, 0]) +
    # no inputs, no outputs, null data, null records, absurd counts
    multi(0, 0, 1, [REC4(0)], [], [0], [(0, 1)]) +
    multi(0, 1, 0, [REC4(0)], [0], [], [(0, 1)]) +
    multi(0, 1, 1, [(0, 19, 0, 1), REC4(0)], [0], [1], [(0, 2)]) +
    multi(0, 3, 1, [REC4(0), REC4(1)], [0, 23, 0], [1], [(0, 3), (0, 4)]) +
    multi(0, 255, 255, [REC4(0), REC4(1), REC4(2)], [0, 1, 2] + [1] * 13, [2] + [0] * 15, [(0, 5), (1, 6), (0, 7)]) +
    multi(0, 2, 1, [REC4(0), REC4(1)], [0, 1], [1], [(0, 8), (0, 9)], flags=1) +
    multi(0, 1, 1, [REC4(0)], [0], [0], [(0, 10)], flags=0xFF) +
    # one buffer for every image, the same record in several slots
    multi(0, 3, 1, [REC4(0)], [0, 0, 0], [0], [(0, 11)]) +
    multi(0, 2, 1, [REC4(0), REC4(0)], [0, 1], [1], [(2, 12)]) +
    # bytes per pixel 0, 1, 2 and 5 in input slot 0
    multi(0, 2, 1, [(4, 0, 0, 0), REC4(1), REC4(2)], [0, 1], [2], [(0, 13), (0, 14), (0, 15)]) +
    multi(0, 2, 1, [(5, 0, 0, 0), REC4(1), REC4(2)], [0, 1], [2], [(0, 16), (0, 17), (0, 18)]) +
    multi(0, 2, 1, [(6, 0, 0, 0), REC4(1), REC4(2)], [0, 1], [2], [(0, 19), (0, 20), (0, 21)]) +
    multi(0, 2, 1, [(7, 0, 0, 14), (4, 1, 0, 6), REC3(2)], [0, 1], [2], [(0, 22), (0, 23), (0, 24)]) +
    # partly overlapping images
    multi(0, 3, 1, [REC4(0), (0, 0, 211, 1), (0, 0, 213, 1), REC4(1)], [0, 1, 2], [3], [(0, 25), (0, 26)]) +
    # the standard calls after code 16
    copy(0) + frame(0) + [DEINSTANTIATE, 0])

seeds['copy-arguments'] = (
    inst(2, 12, 18, 1) +
    copy(2, count=0) + copy(2, flags=1) + copy(2, flags=2) + copy(2, flags=3) + copy(2, flags=0xFF) +
    copy(2, flags=0x10) + copy(2, count=243) + copy(2, count=4, flags=0x10, mode=4) +
    [FRAME, 2, FAST1, 31] + fill(0, 1) + frame(2, mode=4))

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out_dir, name), 'wb') as f:
        f.write(bytes(b & 0xFF for b in data))
print(f'{len(seeds)} seeds written to {out_dir}')
