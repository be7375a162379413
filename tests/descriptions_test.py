#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The editors' descriptions against the modules they describe.

    descriptions_test.py FREI0R_DIR DESCRIPTIONS_DIR PLUGIN...

Each module is loaded with ctypes and asked for its texts, its parameters
(f0r_get_param_info) and the values a new instance starts at; every Kdenlive
XML file, MLT YAML file and Shotcut QML file must parse and name only
parameters the module has, with matching types and start values, and leave
out none that the editor can set. Exit status 77 (skipped) without PyYAML.
"""
import ctypes
import math
import os
import re
import sys
import xml.etree.ElementTree as ET

try:
    import yaml
except ImportError:
    print("PyYAML is not installed (Debian: python3-yaml): the description tests are skipped")
    sys.exit(77)

BOOL, DOUBLE, COLOR, POSITION = 0, 1, 2, 3


class PluginInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("author", ctypes.c_char_p), ("plugin_type", ctypes.c_int),
                ("color_model", ctypes.c_int), ("frei0r_version", ctypes.c_int), ("major_version", ctypes.c_int),
                ("minor_version", ctypes.c_int), ("num_params", ctypes.c_int), ("explanation", ctypes.c_char_p)]


class ParamInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_int), ("explanation", ctypes.c_char_p)]


class Module:
    """What a frei0r module tells a host: texts, parameters, start values."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        lib.f0r_init()
        info = PluginInfo()
        lib.f0r_get_plugin_info(ctypes.byref(info))
        self.name = info.name.decode()
        self.explanation = info.explanation.decode()
        lib.f0r_construct.restype = ctypes.c_void_p
        lib.f0r_get_param_value.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
        lib.f0r_destruct.argtypes = [ctypes.c_void_p]
        inst = lib.f0r_construct(8, 8)
        self.params = []  # (name, type, start value: float, (r, g, b) or (x, y))
        for i in range(info.num_params):
            p = ParamInfo()
            lib.f0r_get_param_info(ctypes.byref(p), i)
            if p.type == COLOR:
                v = (ctypes.c_float * 3)()
                lib.f0r_get_param_value(inst, v, i)
                start = tuple(v)
            elif p.type == POSITION:
                v = (ctypes.c_double * 2)()
                lib.f0r_get_param_value(inst, v, i)
                start = tuple(v)
            else:
                v = ctypes.c_double()
                lib.f0r_get_param_value(inst, ctypes.byref(v), i)
                start = v.value
            self.params.append((p.name.decode(), p.type, start))
        lib.f0r_destruct(inst)

    def index(self, name):
        for i, p in enumerate(self.params):
            if p[0] == name:
                return i
        return None


failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def close(a, b):
    return math.isclose(float(a), float(b), rel_tol=0, abs_tol=1e-6)


def colour_bytes(rgb):
    return tuple(round(min(max(c, 0.0), 1.0) * 255) for c in rgb)


def parse_hex(text):
    """'#rrggbb' or '0xrrggbbaa' as (r, g, b)."""
    m = re.fullmatch(r"(?:#|0x)([0-9a-fA-F]{6})([0-9a-fA-F]{2})?", text)
    if not m:
        return None
    h = m.group(1)
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def check_kdenlive(path, module, service, mixer):
    where = os.path.basename(path)
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        check(False, f"{where}: does not parse: {e}")
        return
    check(root.tag == ("transition" if mixer else "effect"), f"{where}: root element {root.tag}")
    check(root.get("tag") == service and root.get("id") == service, f"{where}: tag/id {root.get('tag')}")
    check(root.findtext("name") == module.name, f"{where}: name {root.findtext('name')!r}, module {module.name!r}")
    check(root.findtext("description") == module.explanation, f"{where}: description differs from the module's")
    described = set()
    for p in root.findall("parameter"):
        name = p.get("name")
        i = module.index(name)
        if not check(i is not None, f"{where}: parameter {name!r} is not one of the module's"):
            continue
        check(name not in described, f"{where}: {name!r} twice")
        described.add(name)
        _, ptype, start = module.params[i]
        kind = p.get("type")
        default = p.get("default")
        if ptype == COLOR:
            check(kind == "color", f"{where}: {name!r} is a colour, described as {kind}")
            check(parse_hex(default) == colour_bytes(start), f"{where}: {name!r} default {default}, module {start}")
        elif ptype == BOOL:
            check(kind == "bool", f"{where}: {name!r} is a boolean, described as {kind}")
            check(close(default, start), f"{where}: {name!r} default {default}, module {start}")
        elif ptype == DOUBLE:
            check(kind in ("animated", "list"), f"{where}: {name!r} is a number, described as {kind}")
            check(close(default, start), f"{where}: {name!r} default {default}, module {start}")
            if kind == "list":
                values = p.get("paramlist").split(";")
                names = p.findtext("paramlistdisplay").split(",")
                check(len(values) == len(names) >= 2, f"{where}: {name!r} list of {len(values)} values, {len(names)} names")
                check(any(close(v, start) for v in values), f"{where}: {name!r} default is not in its list")
                check(all(0 <= float(v) <= 1 for v in values), f"{where}: {name!r} list outside 0..1")
            else:
                factor, top = float(p.get("factor")), float(p.get("max"))
                check(factor > 0 and close(top, factor) and close(p.get("min"), 0),
                      f"{where}: {name!r} must show 0..1 as 0..factor")
        else:
            check(False, f"{where}: {name!r} is a position, which Kdenlive cannot set")
        check(p.findtext("name"), f"{where}: {name!r} has no shown name")
    for name, ptype, _ in module.params:
        if ptype != POSITION:
            check(name in described, f"{where}: the module's {name!r} is not described")


def check_mlt(path, module, service, mixer):
    where = os.path.basename(path)
    try:
        with open(path) as f:
            doc = yaml.safe_load(f)
    except yaml.YAMLError as e:
        check(False, f"{where}: does not parse: {e}")
        return
    check(doc.get("identifier") == service, f"{where}: identifier {doc.get('identifier')}")
    check(doc.get("type") == ("transition" if mixer else "filter"), f"{where}: type {doc.get('type')}")
    check(doc.get("title") == module.name, f"{where}: title {doc.get('title')!r}, module {module.name!r}")
    check(doc.get("description") == module.explanation, f"{where}: description differs from the module's")
    check(doc.get("language") == "en" and doc.get("schema_version"), f"{where}: language or schema_version missing")
    seen = set()
    for p in doc.get("parameters") or []:
        ident = str(p.get("identifier"))
        if not check(ident.isdigit() and int(ident) < len(module.params), f"{where}: identifier {ident!r}"):
            continue
        i = int(ident)
        check(i not in seen, f"{where}: identifier {i} twice")
        seen.add(i)
        name, ptype, start = module.params[i]
        check(p.get("title") == name, f"{where}: parameter {i} titled {p.get('title')!r}, module {name!r}")
        kind, default = p.get("type"), p.get("default")
        if ptype == COLOR:
            check(kind == "color" and parse_hex(str(default)) == colour_bytes(start),
                  f"{where}: {name!r} as {kind} {default}, module colour {start}")
        elif ptype == BOOL:
            check(kind == "boolean" and close(default, start), f"{where}: {name!r} as {kind} {default}, module {start}")
        elif ptype == DOUBLE:
            check(kind == "float" and close(default, start), f"{where}: {name!r} as {kind} {default}, module {start}")
            check(p.get("minimum") == 0 and p.get("maximum") == 1, f"{where}: {name!r} range")
        else:
            check(kind == "string" and p.get("readonly") is True, f"{where}: position {name!r} as {kind}")
    check(seen == set(range(len(module.params))), f"{where}: describes {sorted(seen)} of {len(module.params)}")


def strip_strings(qml):
    """The QML text with string literals and comments blanked."""
    qml = re.sub(r"//[^\n]*", "", qml)
    return re.sub(r"'(?:\\.|[^'\\])*'", "''", qml)


def balanced(text):
    pairs = {")": "(", "]": "[", "}": "{"}
    stack = []
    for c in text:
        if c in "([{":
            stack.append(c)
        elif c in pairs:
            if not stack or stack.pop() != pairs[c]:
                return False
    return not stack


def check_shotcut(folder, module, service):
    where = os.path.basename(folder)
    meta = open(os.path.join(folder, "meta.qml")).read()
    ui = open(os.path.join(folder, "ui.qml")).read()
    for name, text in (("meta.qml", meta), ("ui.qml", ui)):
        check(balanced(strip_strings(text)), f"{where}/{name}: brackets do not balance")
    check(re.search(r"mlt_service:\s*'%s'" % re.escape(service), meta), f"{where}/meta.qml: mlt_service")
    check(re.search(r"type:\s*Metadata\.Filter", meta) and "qml: 'ui.qml'" in meta, f"{where}/meta.qml: type or qml")
    check("name: qsTr('%s')" % module.name in meta, f"{where}/meta.qml: name is not {module.name!r}")
    # Every property the UI reads or writes is one of the module's parameters
    # (or the filter's own 'disable'), and is set to a value of its type.
    used = set()
    for m in re.finditer(r"filter\.(set|get|getDouble)\('([^']*)'(?:,\s*([^)\n]*))?\)", ui):
        key, value = m.group(2), m.group(3)
        if key == "disable":
            continue
        if not check(key.isdigit() and int(key) < len(module.params), f"{where}/ui.qml: property {key!r}"):
            continue
        used.add(int(key))
        name, ptype, start = module.params[int(key)]
        check(ptype != POSITION, f"{where}/ui.qml: sets the position {name!r}, which MLT ignores")
        if m.group(1) == "set" and value and value[0] == "'":
            check(ptype == COLOR and parse_hex(value.strip("'")) is not None, f"{where}/ui.qml: {name!r} set to {value}")
    settable = {i for i, p in enumerate(module.params) if p[1] != POSITION}
    check(used == settable, f"{where}/ui.qml: uses {sorted(used)}, the module has {sorted(settable)}")
    # New filters start at the module's own values.
    for m in re.finditer(r"filter\.set\('(\d+)',\s*([^)\n]*)\);", ui.split("filter.savePreset")[0]):
        name, ptype, start = module.params[int(m.group(1))]
        value = m.group(2)
        if ptype == COLOR:
            check(parse_hex(value.strip("'")) == colour_bytes(start), f"{where}/ui.qml: {name!r} starts at {value}")
        else:
            check(close(value, start), f"{where}/ui.qml: {name!r} starts at {value}, module {start}")


def main():
    frei0r_dir, desc_dir, plugins = sys.argv[1], sys.argv[2], sys.argv[3:]
    for plugin in plugins:
        for kind, mixer in (("filter", False), ("mixer", True)):
            module = Module(os.path.join(frei0r_dir, f"{plugin}_{kind}.so"))
            service = f"frei0r.{plugin}_{kind}"
            folder = "transitions" if mixer else "effects"
            check_kdenlive(os.path.join(desc_dir, "kdenlive", folder, f"frei0r_{plugin}_{kind}.xml"), module, service,
                           mixer)
            check_mlt(os.path.join(desc_dir, "mlt", "frei0r", f"{'transition' if mixer else 'filter'}_{service}.yml"),
                      module, service, mixer)
            if not mixer:
                check_shotcut(os.path.join(desc_dir, "shotcut", plugin), module, service)
    for f in failures:
        print("FAIL:", f)
    print(f"{len(plugins) * 2} modules described, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
