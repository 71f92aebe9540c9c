#!/usr/bin/env python3
"""Writes the seeds of fuzz_bus_message: D-Bus messages in their wire form
(little endian, protocol 1) as the plug-in receives them, each a file.

    fuzz/make-bus-message-seeds.py fuzz/corpus/bus_message
"""
import os
import struct
import sys

def sig_split(sig):
    """complete types of a signature"""
    out, i = [], 0
    while i < len(sig):
        j = end(sig, i); out.append(sig[i:j]); i = j
    return out

def end(sig, i):
    c = sig[i]
    if c == 'a': return end(sig, i + 1)
    if c in '({':
        close = ')' if c == '(' else '}'
        depth, j = 0, i
        while True:
            if sig[j] in '({': depth += 1
            elif sig[j] in ')}': depth -= 1
            j += 1
            if depth == 0: return j
    return i + 1

ALIGN = {'y':1,'b':4,'n':2,'q':2,'i':4,'u':4,'x':8,'t':8,'d':8,'s':4,'o':4,'g':1,'a':4,'(':8,'{':8,'v':1,'h':4}
FMT = {'y':'B','b':'I','n':'h','q':'H','i':'i','u':'I','x':'q','t':'Q','d':'d','h':'I'}

class W:
    def __init__(self): self.b = bytearray()
    def pad(self, n):
        while len(self.b) % n: self.b.append(0)
    def put(self, t, v):
        c = t[0]
        self.pad(ALIGN[c])
        if c in FMT: self.b += struct.pack('<' + FMT[c], v)
        elif c in 'so':
            e = v.encode(); self.b += struct.pack('<I', len(e)) + e + b'\0'
        elif c == 'g':
            e = v.encode(); self.b += bytes([len(e)]) + e + b'\0'
        elif c == 'v':
            s, val = v; self.put('g', s); self.put(s, val)
        elif c == '(':
            for mt, mv in zip(sig_split(t[1:-1]), v): self.put(mt, mv)
        elif c == '{':
            k, val = sig_split(t[1:-1]); self.put(k, v[0]); self.put(val, v[1])
        elif c == 'a':
            et = t[1:]
            at = len(self.b); self.b += b'\0\0\0\0'
            self.pad(ALIGN[et[0]])
            start = len(self.b)
            for item in v: self.put(et, item)
            struct.pack_into('<I', self.b, at, len(self.b) - start)

def message(mtype, fields, sig, values, serial=1):
    body = W()
    for t, v in zip(sig_split(sig), values): body.put(t, v)
    h = W()
    h.b += struct.pack('<cBBBII', b'l', mtype, 0, 1, len(body.b), serial)
    fl = [(code, val) for code, val in fields]
    if sig: fl.append((8, ('g', sig)))
    h.put('a(yv)', fl)
    h.pad(8)
    return bytes(h.b + body.b)

def signal(path, iface, member, sig, values):
    return message(4, [(1, ('o', path)), (2, ('s', iface)), (3, ('s', member))], sig, values)

def reply(sig, values):
    return message(2, [(5, ('u', 1))], sig, values)

PORTAL = ('/org/freedesktop/portal/desktop', 'org.freedesktop.portal.Location', 'LocationUpdated')
SESSION = '/org/freedesktop/portal/desktop/session/1_2/t1'
seeds = {
    'portal-location': signal(*PORTAL, 'oa{sv}', [SESSION, [
        ('Latitude', ('d', 52.52)), ('Longitude', ('d', 13.405)), ('Altitude', ('d', 34.0)),
        ('Accuracy', ('d', 12.0)), ('Speed', ('d', 1.5)), ('Heading', ('d', 270.0)),
        ('Timestamp', ('(tt)', (1700000000, 250000))), ('Description', ('s', 'a street'))]]),
    'portal-location-extra-values': signal(*PORTAL, 'oa{sv}', [SESSION, [
        ('Latitude', ('d', 1.0)), ('Extra', ('aay', [b'\x01' * 64, b'\x02' * 64])),
        ('Nested', ('v', ('v', ('d', 2.0)))), ('Flag', ('b', 1))]]),
    'client-location-updated': signal('/org/freedesktop/GeoClue2/Client/1',
        'org.freedesktop.GeoClue2.Client', 'LocationUpdated', 'oo',
        ['/', '/org/freedesktop/GeoClue2/Location/1']),
    'request-response': signal('/org/freedesktop/portal/desktop/request/1_2/t1',
        'org.freedesktop.portal.Request', 'Response', 'ua{sv}', [0, [('handle', ('o', '/x'))]]),
    'property-double': reply('v', [('d', 52.5)]),
    'property-timestamp': reply('v', [('(tt)', (1700000000, 999))]),
    'property-path': reply('v', [('o', '/org/freedesktop/GeoClue2/Location/2')]),
    'property-byte-array': reply('v', [('ay', list(range(200)))]),
    'property-nested-variant': reply('v', [('v', ('b', 1))]),
}
out = sys.argv[1]
for name, data in seeds.items():
    open(os.path.join(out, name), 'wb').write(data)
    print(name, len(data))
# Two messages in one input: the fuzzer reads every message it gets.
open(os.path.join(out, 'two-messages'), 'wb').write(seeds['property-double'] + seeds['client-location-updated'])
